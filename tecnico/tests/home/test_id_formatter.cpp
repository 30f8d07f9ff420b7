// Peer ids in display form, their inverse, the formatter that keeps a field in display form, and
// a field bound to its controller.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "common/formatter/id_formatter.h"
#include "common/widgets/text_field_binding.h"
#include "qt_printers.h"

// Checks formatID, which splits a run of digits into groups of three counted from the right and
// returns any input it cannot read as a number unchanged. It also checks trimID, which drops every
// whitespace character. The last tests check how IDTextEditingController, IDTextInputFormatter and
// bindTextField use both functions, so that a field shows the display form while the bare id stays
// readable. The table expects whitespace to be joined before grouping, a sign or 0x prefix to sit
// in the first group, and a one-character suffix after a slash or backslash to survive.
TEST(FormatID, GroupsOfThreeFromTheRight)
{
    // Each row has a label that SCOPED_TRACE attaches to any failure, the raw input, and the
    // expected display form.
    struct Case {
        const char* name;
        QString in;
        QString out;
    };
    // Worked case: "1234567" has seven digits, so the first group takes 7 mod 3 = 1 digit and the
    // rest split into "234" and "567". The two signed-range rows pin the boundary:
    // 9223372036854775807 is grouped, while one more comes back as typed.
    const Case cases[] = {
        {"nine digits", "123456789", "123 456 789"},
        {"seven digits", "1234567", "1 234 567"},
        {"six digits", "123456", "123 456"},
        {"three stay", "123", "123"},
        {"two stay", "12", "12"},
        {"blanks joined first", "1 23 4567", "1 234 567"},
        {"tabs and line breaks joined", "12\t34\n567", "1 234 567"},
        {"other unicode spaces joined", QString::fromUtf8("123\u00a0456"), "123 456"},
        {"relay suffix kept", "1234567/r", "1 234 567/r"},
        {"backslash suffix kept", "1234567\\r", "1 234 567\\r"},
        {"short id with suffix", "123/r", "123/r"},
        {"letters unchanged with blanks", "ab c123", "ab c123"},
        {"suffix alone unchanged", "/r", "/r"},
        {"one character has no suffix", "r", "r"},
        {"empty unchanged", "", ""},
        {"twenty digits unchanged", "12345678901234567890", "12345678901234567890"},
        {"above the signed range unchanged", "9223372036854775808", "9223372036854775808"},
        {"the signed maximum groups", "9223372036854775807", "9 223 372 036 854 775 807"},
        {"the sign counts in the first group", "-123456", "- 123 456"},
        {"a plus sign counts too", "+12345", "+12 345"},
        {"hexadecimal groups", "0x1234", "0x1 234"},
        {"broken hexadecimal unchanged", "0x12g4", "0x12g4"},
        {"sign alone unchanged", "-", "-"},
        {"not a number keeps its blanks", " 12 a ", " 12 a "},
    };
    for (const Case& c : cases) {
        // Tags every failure in this iteration with the row's name, so a failing table entry
        // identifies itself.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatID(c.in), c.out);
    }
}

// ASCII whitespace and Unicode spaces such as the hair space and the ideographic space are all
// removed, and text with no whitespace comes back unchanged.
TEST(FormatID, TrimRemovesEveryWhiteSpace)
{
    EXPECT_EQ(trimID("1 234 567"), "1234567");
    EXPECT_EQ(trimID(" 1\t2\n3\r4 "), "1234");
    EXPECT_EQ(trimID(QString::fromUtf8("12\u200a3\u30004")), "1234");
    EXPECT_EQ(trimID("abc"), "abc");
}

TEST(FormatID, TheControllerHoldsTheDisplayForm)
{
    IDTextEditingController c;
    // setId stores the grouped display form as text, while id() reads it back joined. Below,
    // setText with irregular spacing still yields the joined id.
    c.setId("987654321");
    EXPECT_EQ(c.text(), "987 654 321");
    EXPECT_EQ(c.id(), "987654321");
    c.setText("12 3");
    EXPECT_EQ(c.id(), "123");
}

TEST(FormatID, TheFormatterKeepsTheCaretsDistanceFromTheEnd)
{
    // Each row holds the value before one edit and the value right after it, and expects the
    // reformatted text with a collapsed caret that keeps its distance from the end. In "typing in
    // the middle", the caret is 4 from the end of "1239 456" (length 8), so it lands at 9 - 4 = 5
    // in "1 239 456".
    struct Case {
        const char* name;
        TextEditingValue oldValue;
        TextEditingValue newValue;
        QString text;
        int caret;
    };
    const Case cases[] = {
        {"typing 4 after 123", {"123", 3, 3}, {"1234", 4, 4}, "1 234", 5},
        {"deleting the last digit", {"1 234 567", 9, 9}, {"1 234 56", 8, 8}, "123 456", 7},
        {"typing in the middle", {"123 456", 3, 3}, {"1239 456", 4, 4}, "1 239 456", 5},
        {"pasting a spaced id", {"", 0, 0}, {"1 23 456 789", 12, 12}, "123 456 789", 11},
        {"letters stay as typed", {"ab", 2, 2}, {"abc", 3, 3}, "abc", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextEditingValue out = IDTextInputFormatter::formatEditUpdate(c.oldValue, c.newValue);
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(out.selectionBase, c.caret);
        EXPECT_EQ(out.selectionExtent, c.caret);
    }
    // This value has a selection that is not collapsed. Passing the same value as both old and new
    // must return it equal, selection included.
    const TextEditingValue same{"123 456", 2, 5, 1, 2};
    EXPECT_EQ(IDTextInputFormatter::formatEditUpdate(same, same), same) << "an unchanged text keeps its selection";
    // Deleting the only character must give empty text.
    EXPECT_TRUE(IDTextInputFormatter::formatEditUpdate({"1", 1, 1}, {"", 0, 0}).text.isEmpty());
}

TEST(FormatID, ABoundFieldFormatsWhatIsTypedAndFollowsItsController)
{
    QLineEdit field;
    IDTextEditingController c;
    // Binds the field to the controller through the formatter. Typed keys are reformatted inside
    // the field, the controller follows the field, and a change made on the controller is pushed
    // back into the field.
    bindTextField(&field, &c, &IDTextInputFormatter::formatEditUpdate);
    field.show();
    QTest::keyClicks(&field, "1234");
    EXPECT_EQ(field.text(), "1 234");
    // After "1234" is typed, the display form "1 234" has length 5 and the caret stays at the end.
    EXPECT_EQ(field.cursorPosition(), 5);
    EXPECT_EQ(c.id(), "1234");
    // Backspace removes the 4. The remaining "123" needs no separator, and the controller holds
    // the same text.
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), "123");
    EXPECT_EQ(c.text(), "123");

    // Tests the reverse direction: setting the id on the controller updates the field's text.
    c.setId("555666777");
    EXPECT_EQ(field.text(), "555 666 777");
}
