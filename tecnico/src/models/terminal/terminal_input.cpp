/*
 * Turns typed or pasted text into the bytes a remote terminal gets, and decides which key
 * combinations the view keeps for itself. Pasted text goes through terminalPastePayload and
 * ignores modifiers. Typed text gets Ctrl and Alt applied only when it is a single printable
 * grapheme: Ctrl maps it to its control code and Alt puts ESC in front. The shortcut helpers only
 * test key, modifier and event-kind values, and platformTerminalShortcuts filters the default
 * bindings by their key combination.
 */
#include "models/terminal/terminal_input.h"

#include <QTextBoundaryFinder>

namespace {

// The number of grapheme clusters, stopping once it passes two.
int graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // Counting stops at two because callers only ask whether there is exactly one cluster, so long
    // text is not walked to its end.
    while (finder.toNextBoundary() != -1 && count < 2) {
        ++count;
    }
    return count;
}

char32_t ctrlCode(char32_t c)
{
    // Letters give the ASCII control codes, in either case: 'c' (99) - 96 = 3 and 'C' (67) - 64 =
    // 3, so Ctrl+C sends 3. Characters with no mapping, such as '1', come back unchanged.
    if (c >= U'a' && c <= U'z') {
        return c - 96;
    }
    if (c >= U'A' && c <= U'Z') {
        return c - 64;
    }
    switch (c) {
    case U' ':
        return 0;
    case U'[':
        return 27;
    case U'\\':
        return 28;
    case U']':
        return 29;
    case U'^':
        return 30;
    case U'/':
    case U'_':
        return 31;
    default:
        return c;
    }
}

QString applyCtrl(const QString& text)
{
    // Both checks are needed: 'e' followed by a combining accent is one grapheme but two code
    // points, so it is returned as it is and not half mapped.
    if (graphemeCount(text) != 1) {
        return text;
    }
    const QList<uint> points = text.toUcs4();
    if (points.size() != 1) {
        return text;
    }
    const char32_t mapped = ctrlCode(points.front());
    return QString::fromUcs4(&mapped, 1);
}

bool onlyCtrl(Qt::KeyboardModifiers m)
{
    return m.testFlag(Qt::ControlModifier) && !m.testFlag(Qt::ShiftModifier) && !m.testFlag(Qt::AltModifier)
        && !m.testFlag(Qt::MetaModifier);
}

} // namespace

QString prepareTerminalInputPayload(const QString& data, bool alt, bool bracketedPaste, bool ctrl,
                                    TerminalInputSource source)
{
    if (source == TerminalInputSource::paste) {
        return terminalPastePayload(data, bracketedPaste);
    }
    // Alt or Ctrl with text such as "\r" or a multi-character string leaves the data untouched.
    if ((ctrl || alt) && shouldApplyTerminalInputModifiers(data)) {
        return applyTerminalInputModifiers(data, alt, ctrl);
    }
    return data;
}

QString terminalPastePayload(const QString& text, bool bracketedPaste)
{
    if (!bracketedPaste) {
        return text;
    }
    QString inner = text;
    // Removing one marker can join the pieces of another around it.
    for (qsizetype before = -1; before != inner.size();) {
        before = inner.size();
        inner.remove(kBracketedPasteStart);
        inner.remove(kBracketedPasteEnd);
    }
    return QString(kBracketedPasteStart) + inner + kBracketedPasteEnd;
}

bool shouldApplyTerminalInputModifiers(const QString& data)
{
    if (data.isEmpty() || graphemeCount(data) != 1) {
        return false;
    }
    const char16_t first = data.front().unicode();
    // This rejects text that is already a control character or DEL, so Enter or Backspace with a
    // one-shot modifier pass through unchanged.
    return first >= 32 && first != 127;
}

QString applyTerminalInputModifiers(const QString& data, bool alt, bool ctrl)
{
    QString out = ctrl ? applyCtrl(data) : data;
    if (alt) {
        // Ctrl is applied before the ESC prefix: Ctrl+Alt+'a' gives ESC followed by 1.
        out.prepend(QChar(27));
    }
    return out;
}

bool shouldHandleTerminalPasteShortcut(bool alt, bool ctrl, bool keyDown, bool keyRepeat, Qt::Key key,
                                       bool meta, bool enabled, bool shift)
{
    return enabled && (keyDown || keyRepeat) && key == Qt::Key_V && ctrl && !alt && !meta && !shift;
}

bool isTerminalSelectionCopyShortcut(const TerminalKeyEvent& event)
{
    // Requiring Ctrl alone keeps Ctrl+Shift+C out; that combination is the default copy binding.
    return event.kind != TerminalKeyEvent::Kind::up && event.key == Qt::Key_C && onlyCtrl(event.modifiers);
}

TerminalShortcuts defaultTerminalShortcuts()
{
    return {
        {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_C), TerminalViewAction::copy},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_V), TerminalViewAction::paste},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_A), TerminalViewAction::selectAll},
    };
}

TerminalShortcuts platformTerminalShortcuts()
{
    TerminalShortcuts kept;
    for (const auto& binding : defaultTerminalShortcuts()) {
        const QKeyCombination k = binding.first;
        const Qt::KeyboardModifiers m = k.keyboardModifiers();
        // The copy binding is found by its key combination, not by its action, so any binding on
        // Ctrl+Shift+C without Alt is dropped. With the defaults, this leaves paste and select
        // all.
        const bool copyBinding = k.key() == Qt::Key_C && m.testFlag(Qt::ControlModifier)
            && m.testFlag(Qt::ShiftModifier) && !m.testFlag(Qt::AltModifier);
        if (!copyBinding) {
            kept << binding;
        }
    }
    return kept;
}
