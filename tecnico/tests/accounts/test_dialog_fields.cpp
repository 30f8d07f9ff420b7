// The shared dialog fields and the ID rules: code entry, errors, masking, as a user types.
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "../dialogs/dialog_fixture.h"
#include "common/password_rules.h"
#include "common/text_editing_controller.h"
#include "common/widgets/dialog_fields.h"
#include "qt_printers.h"

using testsupport::spinUntil;

namespace {

// Reads the error only while its label is visible, so a hidden label that still holds old text
// counts as no error; a field without such a label also gives an empty string.
QString shownError(QWidget* field)
{
    auto* error = field->findChild<QLabel*>("dialogFieldError");
    return error && !error->isHidden() ? error->text() : QString();
}

// The tests type into this inner edit through QTest, so the field's own key handling and filtering
// run as they would for a user.
QLineEdit* edit(QWidget* field)
{
    return field->findChild<QLineEdit*>("dialogFieldEdit");
}

// Each test builds its field as a child of w.page, bound to the fresh controller code, whose
// text() is what the field accepted rather than what the edit displays.
class DialogFields : public ::testing::Test {
protected:
    dialogtest::DialogWindow w;
    TextEditingController code;
};

// At five digits nothing fires; the sixth fires ready once, and each of the six accepted digits
// fires changed, so changed reaches 6.
TEST_F(DialogFields, TwoFactorCodeIsReadyOnceAtSixDigitsAndSaysSoPastIt)
{
    auto* field = new Dialog2FaField(w.ctx(), &code, std::nullopt, std::nullopt, w.page);
    field->show();
    int ready = 0;
    int changed = 0;
    QObject::connect(field, &Dialog2FaField::ready, [&] { ++ready; });
    QObject::connect(field, &Dialog2FaField::changed, [&] { ++changed; });
    QTest::keyClicks(edit(field), "12345");
    EXPECT_FALSE(field->isReady());
    EXPECT_EQ(ready, 0);
    QTest::keyClicks(edit(field), "6");
    EXPECT_TRUE(field->isReady());
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(changed, 6);
    // The seventh digit is kept, since two Backspaces later leave 12345: the field reports the
    // wrong length as an error instead of refusing the digit, and ready does not fire again.
    QTest::keyClicks(edit(field), "7");
    EXPECT_EQ(shownError(field), "2FA code must be 6 digits.");
    EXPECT_EQ(ready, 1);
    QTest::keyClick(edit(field), Qt::Key_Backspace);
    QTest::keyClick(edit(field), Qt::Key_Backspace);
    EXPECT_EQ(code.text(), "12345");
    EXPECT_TRUE(shownError(field).isEmpty()) << "back to five digits removes the error";
}

TEST_F(DialogFields, TwoFactorCodeTakesOnlyDigitsTypedOrPasted)
{
    // A text given as the fourth argument becomes the title in place of the default one.
    auto* field = new Dialog2FaField(w.ctx(), &code, std::nullopt, QStringLiteral("PIN"), w.page);
    field->show();
    EXPECT_EQ(field->findChild<QLabel*>("dialogFieldTitle")->text(), "PIN");
    QTest::keyClicks(edit(field), "ab");
    EXPECT_TRUE(code.text().isEmpty()) << "letters change nothing";
    // insert() takes the same path as a paste: the letter and the blank are dropped and the digits
    // keep their order, so "12a3 45" becomes 12345.
    edit(field)->insert(QStringLiteral("12a3 45"));
    EXPECT_EQ(code.text(), "12345");
    EXPECT_TRUE(field->isAllDigits());
    EXPECT_TRUE(shownError(field).isEmpty());
}

// The controller's text never takes the blank, but the edit does: the Backspace removes that
// blank, not the c, so D makes ab12cD, six characters; had it removed the c, the text would be
// ab12D and not ready.
TEST_F(DialogFields, CodeFieldsIgnoreBlanksAndShowTheCallersErrorFirst)
{
    auto* field = new DialogEmailCodeField(w.ctx(), &code, std::nullopt, w.page);
    field->show();
    int changed = 0;
    int ready = 0;
    QObject::connect(field, &DialogEmailCodeField::changed, [&] { ++changed; });
    QObject::connect(field, &DialogEmailCodeField::ready, [&] { ++ready; });
    QTest::keyClicks(edit(field), "ab12c");
    EXPECT_EQ(changed, 5);
    QTest::keyClicks(edit(field), " ");
    EXPECT_EQ(changed, 5) << "a trailing blank is no change";
    QTest::keyClick(edit(field), Qt::Key_Backspace);
    QTest::keyClicks(edit(field), "D");
    EXPECT_TRUE(field->isReady()) << "any six characters, letters included";
    EXPECT_EQ(ready, 1);
    QTest::keyClicks(edit(field), "x");
    EXPECT_EQ(shownError(field), "Email verification code must be 6 characters.");
    // An error set by the caller takes the place of the field's own length error, and clearing it
    // with std::nullopt brings the length error back, since the text is still seven characters.
    field->setErrorText(QStringLiteral("Wrong code"));
    EXPECT_EQ(shownError(field), "Wrong code");
    field->setErrorText(std::nullopt);
    EXPECT_EQ(shownError(field), "Email verification code must be 6 characters.");
    EXPECT_EQ(field->findChild<QLabel*>("dialogFieldHelper")->text(), "A verification code was sent to your registered e-mail address. Enter it to continue.");
}

TEST_F(DialogFields, PasswordStartsMaskedAndTheEyeShowsIt)
{
    TextEditingController password;
    // The field writes to its own controller, and the fifth constructor argument is shown at once
    // as the error text.
    auto* field = new PasswordWidget(w.ctx(), &password, true, std::nullopt, QStringLiteral("bad"), std::nullopt, w.page);
    field->show();
    QLineEdit* line = edit(field);
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    EXPECT_EQ(line->placeholderText(), "Enter your password");
    EXPECT_EQ(field->findChild<QLabel*>("dialogFieldTitle")->text(), "Password");
    EXPECT_EQ(shownError(field), "bad");
    field->visibilityToggle()->click();
    EXPECT_EQ(line->echoMode(), QLineEdit::Normal);
    field->visibilityToggle()->click();
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    // Focus is given shortly after show() rather than at once, so the check polls the event loop
    // until it holds.
    EXPECT_TRUE(spinUntil([&] { return line->hasFocus(); })) << "auto focus follows shortly after showing";
    QTest::keyClicks(line, "s3cret");
    EXPECT_EQ(password.text(), "s3cret");
}

// Each rule answers yes or no per text; the table shows the length range is inclusive at both ends
// (six-character abcdéf and sixteen-character abcdefghijklmnop pass, five and seventeen fail) and
// that é fails the allowed-characters pattern, so \w matches no accented letter here.
TEST(IdRules, RegexAndLengthRulesByTheChangeIdDialogsPatterns)
{
    testsupport::StandInWindow w;
    const RegexValidationRule startsWithLetter("starts with a letter", "^[a-zA-Z]");
    const RegexValidationRule allowed("allowed characters", "^[\\w-]*$");
    const LengthRangeValidationRule length(6, 16);
    struct Case {
        const char* text;
        bool letter;
        bool chars;
        bool sized;
    };
    const Case cases[] = {
        {"", false, false, false},           {"abc_de-1", true, true, true},   {"1abcdef", false, true, true},
        {"abcde", true, true, false},        {"abcdefghijklmnop", true, true, true},
        {"abcdefghijklmnopq", true, true, false}, {"abcdéf", true, false, true}, {"abc def", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(startsWithLetter.validate(c.text), c.letter);
        EXPECT_EQ(allowed.validate(c.text), c.chars);
        EXPECT_EQ(length.validate(c.text), c.sized);
    }
    EXPECT_EQ(length.translatedName(w.ctx), "length 6 to 16");
    EXPECT_EQ(allowed.translatedName(w.ctx), "allowed characters");
    EXPECT_FALSE(RegexValidationRule("any", ".*").validate("")) << "the empty text fails even a rule that matches it";

    // A text passes a case rule if it holds at least one letter of that case, Unicode letters
    // included: Äb passes both, digits and signs pass neither. fromUtf8 is needed because these
    // literals carry non-ASCII letters.
    const UppercaseValidationRule upper;
    const LowercaseValidationRule lower;
    for (const auto& [text, isUpper, isLower] : std::initializer_list<std::tuple<const char*, bool, bool>>{
             {"123!?", false, false}, {"Ω", true, false}, {"ω", false, true}, {"Äb", true, true}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(upper.validate(QString::fromUtf8(text)), isUpper);
        EXPECT_EQ(lower.validate(QString::fromUtf8(text)), isLower);
    }
}

} // namespace
