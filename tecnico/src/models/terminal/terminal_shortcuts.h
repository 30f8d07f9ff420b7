// The copy shortcut of the terminal view: plain Ctrl+C copies a non-empty selection instead of
// reaching the remote program as the interrupt character.
#pragma once

#include "models/terminal/terminal_input.h"

class WindowContext;
class TerminalEmulator;
class TerminalController;

// Puts the selected text on the window's clipboard (not waited for); false without a selection.
bool copyTerminalSelection(WindowContext& ctx, const TerminalEmulator& terminal, const TerminalController& controller);

TerminalKeyHandler terminalCopyHandler(WindowContext& ctx, TerminalEmulator& terminal, TerminalController& controller,
                                       TerminalKeyHandler fallback = {});
