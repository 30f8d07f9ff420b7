// The permanent password's rules, its strength meter and the dialog that sets or removes it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "../dialogs/dialog_fixture.h"
#include "common/observable.h"
#include "common/password_rules.h"
#include "common/translate.h"
#include "common/widgets/password_strength_indicator.h"
#include "desktop/pages/set_password_dialog.h"
#include "qt_printers.h"

using dialogtest::DialogWindow;
using testsupport::EngineOverrides;
using testsupport::spinUntil;
using testsupport::waitForTask;

// Tests the four permanent-password rules, the strength score and its label thresholds, and the
// three-bar meter bound to an ObservableText. It also tests the dialog opened by
// setPasswordDialog. The dialog keeps OK disabled while both fields are empty, reports rule
// failures ahead of a confirmation mismatch, and stores the password without its trailing blank.
// It stays open when the engine refuses and offers removal only for a locally set password.
// PasswordWindow scripts the engine's answers on whether a password is set and whether storing
// succeeds, and records every value stored.
TEST(PasswordRules, EachRuleOnItsOwnCases)
{
    const DigitValidationRule digit;
    const UppercaseValidationRule upper;
    const LowercaseValidationRule lower;
    const MinCharactersValidationRule eight(8);
    struct Case {
        const char* name;
        QString text;
        bool digit, upper, lower, eight;
    };
    // Rows check Unicode handling. Greek, Cyrillic and accented letters count by their case, Han
    // text has no case, and Arabic-Indic digits do not satisfy the digit rule. The length rule
    // passes at eight characters and fails at seven.
    const Case cases[] = {
        {"empty", "", false, false, false, false},
        {"ascii mix", "Abcdefg1", true, true, true, true},
        {"only digits and signs", "1234-5678", true, false, false, true},
        {"greek upper", QString::fromUtf8("ΩΨ"), false, true, false, false},
        {"cyrillic lower", QString::fromUtf8("жизнь"), false, false, true, false},
        {"accented both", QString::fromUtf8("Éé"), false, true, true, false},
        {"no case in han", QString::fromUtf8("密码密码密码密码"), false, false, false, true},
        {"other digits are no digit", QString::fromUtf8("٣٣٣"), false, false, false, false},
        {"emoji count as one each", QString::fromUtf8("😀😀😀😀😀😀😀😀"), false, false, false, true},
        {"seven characters", "abcdefg", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(digit.validate(c.text), c.digit);
        EXPECT_EQ(upper.validate(c.text), c.upper);
        EXPECT_EQ(lower.validate(c.text), c.lower);
        EXPECT_EQ(eight.validate(c.text), c.eight);
    }
    EXPECT_EQ(eight.name(), "length>=8");
    QStringList names;
    // The rules come in this order, the same order in which the dialog's error below lists the
    // failed ones.
    for (const auto& r : permanentPasswordRules()) {
        names << r->name();
    }
    EXPECT_EQ(names, QStringList({"digit", "uppercase", "lowercase", "length>=8"}));
}

TEST(PasswordRules, StrengthThresholdsAndTheEstimator)
{
    struct Case {
        bool empty;
        double strength;
        const char* label;
    };
    // Empty text gives no label. Otherwise a strength below 0.33 is Weak, from 0.33 up to below
    // 0.67 is Medium, and from 0.67 on is Strong. The values 0.3299 and 0.6699 pin each boundary
    // from below.
    const Case cases[] = {{true, 0, ""},          {false, 0, "Weak"},     {false, 0.3299, "Weak"},
                          {false, 0.33, "Medium"}, {false, 0.6699, "Medium"}, {false, 0.67, "Strong"},
                          {false, 1, "Strong"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        EXPECT_EQ(PasswordStrengthIndicator::labelKey(c.empty, c.strength, 0.33, 0.67), c.label);
    }
    // The score is 0 for empty text, stays low for a common word or a run of digits, rises when
    // character classes are mixed, and stays at most 1 even for a 4003-character input.
    EXPECT_EQ(passwordStrength(""), 0.0);
    EXPECT_LT(passwordStrength("password"), 0.33);
    EXPECT_LT(passwordStrength("12345678"), 0.33);
    EXPECT_GE(passwordStrength("v7#Qm!2xLp@9zR"), 0.67);
    EXPECT_LT(passwordStrength("abc"), passwordStrength("abcQ7#"));
    EXPECT_LE(passwordStrength(QString(4000, QLatin1Char('x')) + "Q7#"), 1.0);
}

TEST(PasswordRules, TheMeterFollowsTheText)
{
    DialogWindow w;
    ObservableText text;
    PasswordStrengthIndicator meter(w.ctx(), &text);
    const QColor grey(0xBD, 0xBD, 0xBD);
    // With empty text all three bars are grey and no label shows.
    EXPECT_EQ(meter.barColors(), QList<QColor>({grey, grey, grey}));
    EXPECT_TRUE(meter.label().isEmpty());
    text.setValue("a");
    EXPECT_EQ(meter.label(), translate(w.ctx(), "Weak"));
    // A weak password colours only the first bar, while a strong one colours the first and last
    // bars alike.
    EXPECT_NE(meter.barColors()[0], grey);
    EXPECT_EQ(meter.barColors()[1], grey);
    text.setValue("v7#Qm!2xLp@9zR");
    EXPECT_EQ(meter.label(), translate(w.ctx(), "Strong"));
    EXPECT_EQ(meter.barColors()[0], meter.barColors()[2]);
}

namespace {

// The dialog's window: the engine's answers to the two "set" questions and to storing come from
// the test, and every stored password is recorded.
struct PasswordWindow {
    explicit PasswordWindow(QString local = "false", QString permanent = "false")
        : w("{}", [this, local, permanent](EngineOverrides& o) {
            // main_get_common answers the local and permanent questions with the constructor's
            // strings and any other key with an empty string.
            o.answer("main_get_common", [local, permanent](const std::vector<std::string>& a) {
                if (a[0] == "local-permanent-password-set") {
                    return dz::Value(local.toStdString());
                }
                return dz::Value(a[0] == "permanent-password-set" ? permanent.toStdString() : std::string());
            });
            // The store answer reads *accept at call time, so a test can switch between refusal
            // and success without rebuilding the window.
            o.answer("main_set_permanent_password_with_result",
                     [this](const std::vector<std::string>&) { return dz::Value(*accept); });
        })
    {
    }

    // Awaits setPasswordDialog, then returns the view of the last dialog the manager holds, or
    // null if none opened. The callback only counts how often it is called.
    QWidget* open()
    {
        waitForTask(setPasswordDialog(w.ctx(), [this] { ++callbacks; }));
        const QList<QString> tags = w.dm().tags();
        return tags.isEmpty() ? nullptr : w.dm().viewOf(tags.last());
    }
    const std::vector<std::vector<std::string>>& stored()
    {
        return w.standIn.overrides.calls("main_set_permanent_password_with_result");
    }
    QString prompt(const QString& text) { return translate(w.ctx(), "Prompt") + ": " + text; }

    std::shared_ptr<bool> accept = std::make_shared<bool>(true);
    DialogWindow w;
    int callbacks = 0;
};

void type(QWidget* view, const char* field, const QString& text)
{
    auto* edit = view->findChild<QLineEdit*>(field);
    ASSERT_NE(edit, nullptr) << field;
    edit->setFocus();
    // Selecting all first makes the keystrokes replace the field's text instead of appending to
    // it.
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

QString errorOf(QWidget* view, const char* name)
{
    auto* label = view->findChild<QLabel*>(name);
    // Returns the label's text only while it is visible inside the dialog, so a hidden error reads
    // as empty.
    return label && label->isVisibleTo(view) ? label->text() : QString();
}

} // namespace

TEST(PasswordDialog, ChecksTheRulesThenTheConfirmationAndStoresTheTrimmedPassword)
{
    PasswordWindow p;
    QWidget* view = p.open();
    ASSERT_NE(view, nullptr);
    auto* ok = view->findChild<QPushButton*>("okButton");
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(ok->isEnabled()) << "both fields empty";
    EXPECT_EQ(view->findChild<QPushButton*>("removePassword"), nullptr);
    // With no password set, neither the remove button nor the tip exists.
    EXPECT_EQ(view->findChild<QWidget*>("passwordTip"), nullptr);
    EXPECT_GE(view->findChild<QWidget*>("setPasswordContent")->minimumWidth(), 500);
    QTest::keyClick(view->findChild<QLineEdit*>("password"), Qt::Key_Return);
    EXPECT_TRUE(p.stored().empty()) << "Enter does nothing while OK is disabled";

    type(view, "confirmation", "x");
    // A confirmation of "x" alone enables OK. With the password still empty, the click reports
    // only the mismatch.
    EXPECT_TRUE(ok->isEnabled());
    ok->click();
    EXPECT_EQ(errorOf(view, "confirmationError"), p.prompt(translate(p.w.ctx(), "The confirmation is not identical.")));

    type(view, "password", "abcdefgh");
    // Typing in the password field leaves the confirmation's error in place.
    EXPECT_FALSE(errorOf(view, "confirmationError").isEmpty()) << "typing clears nothing of the other field";
    ok->click();
    // "abcdefgh" fails digit and uppercase, and the error names them in rule order. The same click
    // clears the confirmation error, and exactly two chips carry met=true.
    EXPECT_EQ(errorOf(view, "passwordError"),
              p.prompt(translate(p.w.ctx(), "digit") + ", " + translate(p.w.ctx(), "uppercase")));
    EXPECT_TRUE(errorOf(view, "confirmationError").isEmpty());
    int met = 0;
    for (auto* chip : view->findChildren<QLabel*>("ruleChip")) {
        met += chip->property("met").toBool();
    }
    EXPECT_EQ(met, 2) << "lower case and length";

    type(view, "password", "Abcdefg1");
    // Any edit to the password clears its error. A valid password with a different confirmation
    // then yields only the confirmation error and stores nothing.
    EXPECT_TRUE(errorOf(view, "passwordError").isEmpty()) << "a change clears the password error";
    type(view, "confirmation", "Abcdefg2");
    ok->click();
    EXPECT_TRUE(errorOf(view, "passwordError").isEmpty());
    EXPECT_FALSE(errorOf(view, "confirmationError").isEmpty());
    EXPECT_TRUE(p.stored().empty());

    *p.accept = false;
    // The password has a trailing blank that the confirmation lacks, yet the rules pass and the
    // value is sent. The engine's refusal shows as Failed, the dialog stays open, and no callback
    // fires.
    type(view, "password", "Abcdefg1 ");
    type(view, "confirmation", "Abcdefg1");
    ok->click();
    ASSERT_TRUE(spinUntil([&] { return !errorOf(view, "passwordError").isEmpty(); }));
    EXPECT_EQ(errorOf(view, "passwordError"), p.prompt(translate(p.w.ctx(), "Failed")));
    EXPECT_EQ(p.w.dm().tags().size(), 1) << "a refusal keeps the dialog open";
    EXPECT_EQ(p.callbacks, 0);

    *p.accept = true;
    // Enter in the confirmation submits again. This time storing succeeds, the dialog closes and
    // the callback fires once. Both attempts are recorded, the second as "Abcdefg1" without the
    // blank.
    QTest::keyClick(view->findChild<QLineEdit*>("confirmation"), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return p.w.dm().tags().isEmpty(); }));
    ASSERT_EQ(p.stored().size(), 2u);
    EXPECT_EQ(p.stored()[1], std::vector<std::string>{"Abcdefg1"});
    EXPECT_EQ(p.callbacks, 1);
}

TEST(PasswordDialog, RemoveOnlyForALocalPasswordAndNeverTheCallback)
{
    {
        // With a password set locally, the dialog shows the hidden tip and a remove button. A
        // refused removal shows an error, and a successful one stores an empty password and closes
        // the dialog without the callback.
        PasswordWindow p("true", "true");
        QWidget* view = p.open();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->findChild<QLabel*>("passwordTipText")->text(), translate(p.w.ctx(), "password-hidden-tip"));
        auto* remove = view->findChild<QPushButton*>("removePassword");
        ASSERT_NE(remove, nullptr);
        *p.accept = false;
        remove->click();
        ASSERT_TRUE(spinUntil([&] { return !errorOf(view, "passwordError").isEmpty(); }));
        *p.accept = true;
        remove->click();
        ASSERT_TRUE(spinUntil([&] { return p.w.dm().tags().isEmpty(); }));
        EXPECT_EQ(p.stored().back(), std::vector<std::string>{""});
        EXPECT_EQ(p.callbacks, 0);
    }
    // A permanent password that is not set locally shows the preset tip and no remove button.
    PasswordWindow preset("false", "true");
    QWidget* view = preset.open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->findChild<QLabel*>("passwordTipText")->text(), translate(preset.w.ctx(), "preset-password-in-use-tip"));
    EXPECT_EQ(view->findChild<QPushButton*>("removePassword"), nullptr);
}
