/*
 * Copies the terminal selection to the clipboard and puts that copy in front of another key
 * handler. copyTerminalSelection reads the selected text through the controller and starts the
 * clipboard write as a detached task without waiting for it. terminalCopyHandler returns a closure
 * that holds guarded pointers to the emulator and controller. When the copy shortcut arrives with
 * a non-empty selection, the closure copies and reports the key handled; every other event goes to
 * the fallback, or is ignored when there is none.
 */
#include "models/terminal/terminal_shortcuts.h"

#include <QPointer>

#include "common/detached.h"
#include "models/terminal/terminal_clipboard.h"
#include "models/terminal/terminal_controller.h"
#include "models/terminal/terminal_emulator.h"

namespace {

QCoro::Task<void> copyText(WindowContext& ctx, QString text)
{
    co_await writeTerminalClipboardPlatform(ctx, std::move(text));
}

} // namespace

bool copyTerminalSelection(WindowContext& ctx, const TerminalEmulator& terminal, const TerminalController& controller)
{
    const auto text = controller.selectedText(terminal);
    if (!text) {
        return false;
    }
    runDetached(copyText(ctx, *text), QStringLiteral("Failed to copy the terminal selection: "));
    return true;
}

TerminalKeyHandler terminalCopyHandler(WindowContext& ctx, TerminalEmulator& terminal, TerminalController& controller,
                                       TerminalKeyHandler fallback)
{
    QPointer<TerminalEmulator> t(&terminal);
    QPointer<TerminalController> c(&controller);
    // ctx is captured by reference and is not guarded like t and c, so the window context must
    // outlive the returned handler.
    return [&ctx, t, c, fallback = std::move(fallback)](const TerminalKeyEvent& event) {
        // Both the down and the up event of the shortcut are consumed while a selection exists, so
        // neither reaches the fallback; only the down event copies.
        if (t && c && isTerminalSelectionCopyShortcut(event) && c->hasNonEmptySelection()) {
            if (event.kind == TerminalKeyEvent::Kind::down) {
                copyTerminalSelection(ctx, *t, *c);
            }
            return TerminalKeyResult::handled;
        }
        if (fallback) {
            return fallback(event);
        }
        return TerminalKeyResult::ignored;
    };
}
