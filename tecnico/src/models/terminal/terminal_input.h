// What keys and pasted text become before they reach a remote terminal, and which key
// combinations the terminal view keeps for itself. No widgets: the view and the terminal model
// both use these rules.
#pragma once

#include <QKeyCombination>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

enum class TerminalInputSource { keyboard, paste };

// Markers a program asks for with DEC private mode 2004.
inline constexpr QLatin1String kBracketedPasteStart("\x1b[200~");
inline constexpr QLatin1String kBracketedPasteEnd("\x1b[201~");

QString prepareTerminalInputPayload(const QString& data, bool alt, bool bracketedPaste, bool ctrl,
                                    TerminalInputSource source);
// With bracketed paste on, the text loses every start and end marker before it is wrapped, so a
// clipboard holding an end marker cannot end the paste early and run the rest as typed input.
QString terminalPastePayload(const QString& text, bool bracketedPaste);
bool shouldApplyTerminalInputModifiers(const QString& data);
QString applyTerminalInputModifiers(const QString& data, bool alt, bool ctrl);

// One key event as the terminal's key handlers see it.
struct TerminalKeyEvent {
    enum class Kind { down, repeat, up };
    Kind kind = Kind::down;
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

enum class TerminalKeyResult { handled, ignored, skipped };
using TerminalKeyHandler = std::function<TerminalKeyResult(const TerminalKeyEvent&)>;

bool shouldHandleTerminalPasteShortcut(bool alt, bool ctrl, bool keyDown, bool keyRepeat, Qt::Key key,
                                       bool meta, bool enabled, bool shift);
// Plain Ctrl+C, pressed or repeated: the copy shortcut while something is selected.
bool isTerminalSelectionCopyShortcut(const TerminalKeyEvent& event);

enum class TerminalViewAction { copy, paste, selectAll };
using TerminalShortcuts = QList<std::pair<QKeyCombination, TerminalViewAction>>;

// The view's own bindings: Ctrl+Shift+C copy, Ctrl+V paste, Ctrl+A select all.
TerminalShortcuts defaultTerminalShortcuts();
// The defaults without Ctrl+Shift+C, which the terminal leaves to the remote program.
TerminalShortcuts platformTerminalShortcuts();
