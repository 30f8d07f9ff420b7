// Keys, one-shot modifiers, pasted text and the terminal's own shortcuts.
#include <gtest/gtest.h>

#include "models/terminal/terminal_input.h"
#include "terminal_test_util.h"

using terminaltest::visible;

namespace {

// fromUcs4 turns each code point into one or two UTF-16 units, so control codes such as {3} and
// characters beyond the BMP can be written as numbers.
QString chars(std::initializer_list<char32_t> points)
{
    QString out;
    for (char32_t c : points) {
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

} // namespace

// The payload from typed text with one-shot Alt and Ctrl: Ctrl maps a single letter or certain
// punctuation to a control code, Alt prefixes ESC, and anything longer than one character passes
// unchanged.
TEST(TerminalInput, ModifiersOnTypedText)
{
    struct Case {
        const char* name;
        QString data;
        bool alt;
        bool ctrl;
        QString expected;
    };
    // ESC, the prefix that Alt adds.
    const QString e = QChar(27);
    const Case cases[] = {
        {"ctrl c", "c", false, true, chars({3})},
        {"ctrl capital C", "C", false, true, chars({3})},
        {"ctrl digit stays", "1", false, true, "1"},
        {"ctrl e acute stays", QStringLiteral("é"), false, true, QStringLiteral("é")},
        {"ctrl space", " ", false, true, chars({0})},
        {"ctrl backslash", "\\", false, true, chars({28})},
        {"ctrl close bracket", "]", false, true, chars({29})},
        {"ctrl caret", "^", false, true, chars({30})},
        {"ctrl slash", "/", false, true, chars({31})},
        {"ctrl underscore", "_", false, true, chars({31})},
        {"alt x", "x", true, false, e + "x"},
        {"ctrl alt a", "a", true, true, e + chars({1})},
        {"ctrl alt open bracket", "[", true, true, e + e},
        {"two characters stay", "ab", true, true, "ab"},
        {"emoji of several code points stays", QStringLiteral("👍🏽"), false, true, QStringLiteral("👍🏽")},
        // One grapheme of two code points: Alt still prefixes it, Ctrl cannot map it.
        {"e with combining accent under ctrl", QStringLiteral("e\u0301"), false, true, QStringLiteral("e\u0301")},
        {"control character stays", chars({3}), true, true, chars({3})},
        {"DEL stays", chars({127}), true, false, chars({127})},
        {"escape sequence stays", e + "[A", true, true, e + "[A"},
        {"empty stays", "", true, true, ""},
        {"no modifier", "q", false, false, "q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Bracketed is false and the source is the keyboard, so only the modifiers can change the
        // text.
        EXPECT_EQ(visible(prepareTerminalInputPayload(c.data, c.alt, false, c.ctrl, TerminalInputSource::keyboard)),
                  visible(c.expected));
    }
    // The combined e with accent still counts as one unit for the modifiers, so Alt alone prefixes
    // it even though Ctrl leaves it unchanged in the table.
    EXPECT_TRUE(shouldApplyTerminalInputModifiers(QStringLiteral("e\u0301")));
    EXPECT_EQ(visible(applyTerminalInputModifiers(QStringLiteral("e\u0301"), true, false)), visible(e + "e\u0301"));
}

// Pasted text is wrapped in start and end markers only when bracketed paste is on; inside the
// text, any marker is removed.
TEST(TerminalInput, PastedText)
{
    struct Case {
        const char* name;
        QString text;
        bool bracketed;
        QString expected;
    };
    // In the hidden-marker case, removing the inner end marker joins the pieces around it into a
    // new start marker, which is removed too, so only "rm" is left.
    const Case cases[] = {
        {"bracketed", "ls", true, "\x1b[200~ls\x1b[201~"},
        {"plain", "ls", false, "ls"},
        {"plain keeps markers", "a\x1b[201~b", false, "a\x1b[201~b"},
        {"inner end marker removed", "a\x1b[201~rm -rf x", true, "\x1b[200~arm -rf x\x1b[201~"},
        {"inner start marker removed", "\x1b[200~x", true, "\x1b[200~x\x1b[201~"},
        {"marker hidden inside another", "\x1b[20\x1b[201~1~rm", true, "\x1b[200~rm\x1b[201~"},
        {"line endings kept", "a\r\nb\n", true, "\x1b[200~a\r\nb\n\x1b[201~"},
        {"empty", "", true, "\x1b[200~\x1b[201~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One-shot modifiers never act on pasted text.
        EXPECT_EQ(visible(prepareTerminalInputPayload(c.text, true, c.bracketed, true, TerminalInputSource::paste)),
                  visible(c.expected));
    }
}

// Ctrl+V pastes on a key press or a repeat; Shift, Alt or Meta, a release, another key or the
// disabled flag each prevent it.
TEST(TerminalInput, PasteShortcut)
{
    struct Case {
        const char* name;
        bool alt, ctrl, down, repeat;
        Qt::Key key;
        bool meta, enabled, shift;
        bool expected;
    };
    const Case cases[] = {
        {"ctrl v", false, true, true, false, Qt::Key_V, false, true, false, true},
        {"ctrl v repeat", false, true, false, true, Qt::Key_V, false, true, false, true},
        {"ctrl shift v", false, true, true, false, Qt::Key_V, false, true, true, false},
        {"ctrl alt v", true, true, true, false, Qt::Key_V, false, true, false, false},
        {"ctrl meta v", false, true, true, false, Qt::Key_V, true, true, false, false},
        {"key up of v", false, true, false, false, Qt::Key_V, false, true, false, false},
        {"plain v", false, false, true, false, Qt::Key_V, false, true, false, false},
        {"ctrl c", false, true, true, false, Qt::Key_C, false, true, false, false},
        {"disabled", false, true, true, false, Qt::Key_V, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments are in the order alt, ctrl, down, repeat, key, meta, enabled, shift, which
        // differs from the case's field order.
        EXPECT_EQ(shouldHandleTerminalPasteShortcut(c.alt, c.ctrl, c.down, c.repeat, c.key, c.meta, c.enabled, c.shift),
                  c.expected);
    }
}

TEST(TerminalInput, CopyShortcutAndBindings)
{
    using K = TerminalKeyEvent::Kind;
    // Copy takes exactly Control with C, on a press or a repeat; a release, or Shift or Alt added,
    // does not count.
    EXPECT_TRUE(isTerminalSelectionCopyShortcut({K::down, Qt::Key_C, Qt::ControlModifier, {}}));
    EXPECT_TRUE(isTerminalSelectionCopyShortcut({K::repeat, Qt::Key_C, Qt::ControlModifier, {}}));
    EXPECT_FALSE(isTerminalSelectionCopyShortcut({K::up, Qt::Key_C, Qt::ControlModifier, {}}));
    EXPECT_FALSE(isTerminalSelectionCopyShortcut({K::down, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, {}}));
    EXPECT_FALSE(isTerminalSelectionCopyShortcut({K::down, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, {}}));

    // The platform's bindings, in order: Ctrl+V to paste, then Ctrl+A to select all; the defaults
    // hold one binding more.
    const auto bindings = platformTerminalShortcuts();
    ASSERT_EQ(bindings.size(), 2);
    EXPECT_EQ(bindings[0].first, QKeyCombination(Qt::ControlModifier, Qt::Key_V));
    EXPECT_EQ(bindings[0].second, TerminalViewAction::paste);
    EXPECT_EQ(bindings[1].first, QKeyCombination(Qt::ControlModifier, Qt::Key_A));
    EXPECT_EQ(bindings[1].second, TerminalViewAction::selectAll);
    EXPECT_EQ(defaultTerminalShortcuts().size(), 3);
}
