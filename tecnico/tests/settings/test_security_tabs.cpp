// The Security and Network tabs on the stand-in: the lock, the permission, password, two-factor,
// ID and security cards, the network card and the proxy dialog, and the trusted-device record.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "../dialogs/dialog_fixture.h"
#include "common/translate.h"
#include "common/trusted_device.h"
#include "common/widgets/dialog_fields.h"
#include "desktop/pages/desktop_setting_rows.h"
#include "desktop/pages/desktop_setting_security.h"
#include "desktop/widgets/setting_controls.h"
#include "log_capture.h"
#include "qt_printers.h"

using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// Tests the Security tab (SafetyTab), the Network tab and the TrustedDevice helpers by driving
// real widgets against an engine whose answers a scenario JSON and EngineOverrides script. Each
// test builds a TabWindow, which resets the stores, records the watched engine calls and gives the
// page a layout. The test then places a tab, clicks and types with QTest, and polls with
// spinUntil, because option writes, engine answers and tab rebuilds land on later event-loop
// turns. Widgets are looked up by object name each time because a rebuild replaces them. Tests
// that handle a PIN or password also capture the log and check that the secret never shows up in
// it.
const QByteArray kInstalled = R"({"flags": {"outgoing_only": false}, "installed": true})";
// Same flags as kInstalled but "installed" is false; the locked-tab test shows that only installed
// scenarios get a lock, so portable tabs start editable.
const QByteArray kPortable = R"({"flags": {"outgoing_only": false}, "installed": false})";

// Each test starts from empty stores: a PIN or a list another test stored changes what the tabs do.
const QByteArray& emptyStores(const QByteArray& scenario)
{
    // Runs inside the argument of w's constructor, so the stores are emptied before DialogWindow
    // is built and reads them; returning the scenario by reference lets the call sit inline in the
    // member initializer.
    testsupport::StandIn::resetWithEmptyStores();
    return scenario;
}

// Owns one DialogWindow for a test and wraps the lookups the tests repeat: placing a tab, counting
// recorded engine calls, reading and writing options, and finding the newest dialog.
struct TabWindow {
    explicit TabWindow(const QByteArray& scenario, const std::function<void(testsupport::EngineOverrides&)>& setUp = {})
        : w(emptyStores(scenario), [setUp](testsupport::EngineOverrides& o) {
            // Only these engine functions are watched, so calls() and callsOf() return recorded
            // calls just for them; a count on any other name stays empty.
            for (const char* f : {"main_check_super_user_permission", "main_set_option", "main_test_if_valid_server",
                                  "main_set_socks", "main_get_unlock_pin"}) {
                o.watch(f);
            }
            // The test's own setUp runs after the watches, so it can add answers on top of them;
            // an empty std::function is skipped because calling one would throw
            // std::bad_function_call.
            if (setUp) {
                setUp(o);
            }
        })
    {
        // The page takes ownership of the layout; place() goes through page->layout(), which would
        // be null without this line.
        new QVBoxLayout(w.page);
    }
    WindowContext& ctx() { return w.ctx(); }
    template <typename T>
    T* place(T* widget)
    {
        w.page->layout()->addWidget(widget);
        widget->show();
        // Lets show and layout events run so the widget has its real size before a test clicks at
        // coordinates computed from width() and height().
        QCoreApplication::processEvents();
        return widget;
    }
    size_t calls(const char* fn) { return w.standIn.overrides.calls(fn).size(); }
    // One entry per recorded call, each holding that call's arguments as strings, in call order;
    // back() is the newest call.
    const std::vector<std::vector<std::string>>& callsOf(const char* fn) { return w.standIn.overrides.calls(fn); }
    QString option(const char* key) { return ctx().engine().mainGetOptionSync(QString::fromLatin1(key)); }
    void setOption(const char* key, const char* value)
    {
        // Blocks until the engine has stored the value, so a tab built afterwards reads it during
        // construction.
        waitForTask(ctx().engine().mainSetOption(QString::fromLatin1(key), QString::fromLatin1(value)));
    }
    // The newest open dialog's view, or null.
    QWidget* dialog()
    {
        const QList<QString> tags = w.dm().tags();
        return tags.isEmpty() ? nullptr : w.dm().viewOf(tags.last());
    }
    // Counts the tags the dialog manager still holds; 0 means every dialog has closed.
    int dialogs() { return int(w.dm().tags().size()); }

    dialogtest::DialogWindow w;
};

void clickRow(QWidget* row)
{
    // A failed ASSERT in a void helper returns only from clickRow, so the calling test carries on
    // and its next expectation reports the follow-up failure.
    ASSERT_NE(row, nullptr);
    // Clicks 4 px in from the right edge at half height; for a 300x40 row the click lands at (296,
    // 20).
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 4, row->height() / 2));
}

QWidget* lockOf(QWidget* tab)
{
    // Null once the tab is unlocked or was never locked, which lets tests use the pointer as the
    // lock's visible state.
    return tab->findChild<QPushButton*>("settingsLock");
}

template <typename T = QWidget>
T* named(QWidget* root, const QString& name)
{
    // A null root gives null instead of crashing, so polls like named(t.dialog(), ...) just stay
    // false until a dialog opens.
    return root ? root->findChild<T*>(name) : nullptr;
}

// Widgets of a tab are rebuilt: look them up again after each change.
QCheckBox* optionBox(QWidget* tab, const QString& key)
{
    // Finds the OptionCheckBox row by the "optionCheckBox_" prefix plus the option key and returns
    // its inner QCheckBox, or null when the tab did not build that row.
    auto* row = named<OptionCheckBox>(tab, QStringLiteral("optionCheckBox_") + key);
    return row ? row->checkBox() : nullptr;
}

} // namespace

TEST(TrustedDevice, DaysRemainingRoundsHalfUpAndNamesTheEndlessTrust)
{
    // Times are in milliseconds, so one hour is 3,600,000 and one day is 24 of them.
    constexpr qint64 hour = 3'600'000;
    const qint64 now = 1'700'000'000'000;
    struct Case {
        const char* name;
        qint64 expiresAt;
        const char* shown;
    };
    // Days are (expiresAt - now) / one day, rounded half up: 12 h is 0.5 day and gives 1, 11 h
    // gives 0, 36 h is 1.5 and gives 2, 35 h minus 1 ms gives 1. A past expiry shows 0 rather than
    // a negative count, and expiresAt 0 means trust that never ends.
    const Case cases[] = {
        {"never ends", 0, "Forever"},        {"ended", now - 1, "0"},          {"ends now", now, "0"},
        {"40 hours", now + 40 * hour, "2"},  {"11 hours", now + 11 * hour, "0"}, {"12 hours: half up", now + 12 * hour, "1"},
        {"36 hours", now + 36 * hour, "2"},  {"35 hours", now + 35 * hour - 1, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The never-ending label is passed in by the caller, so the helper returns that text
        // unchanged for expiresAt 0.
        EXPECT_EQ(TrustedDevice::daysRemainingAt(c.expiresAt, now, QStringLiteral("Forever")), QString::fromLatin1(c.shown));
    }
}

TEST(TrustedDevice, ListsNewestFirstAndOneBadRecordFailsTheLoad)
{
    const QByteArray good =
        R"({"devices": [{"record_id": [1, 2], "time": 10, "expires_at": 0, "id": "a", "name": "n", "platform": "Windows"},
                        {"record_id": [255], "time": 30, "expires_at": 5, "id": "b", "name": "m", "platform": "Linux"}]})";
    // Records are sorted by "time", newest first: the record with time 30 ("b") comes before the
    // one with time 10 ("a").
    const auto list = TrustedDevice::parseList(good);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, "b");
    // record_id is a JSON array of byte values that becomes a raw QByteArray; [255] becomes the
    // single byte 0xff.
    EXPECT_EQ(list[0].recordId, QByteArray("\xff", 1));
    EXPECT_EQ(list[1].recordId, QByteArray("\x01\x02", 2));
    // Serializes the ids in the order given, without spaces, as arrays of byte values, so the byte
    // arrays round-trip to the stored JSON form.
    EXPECT_EQ(trustedDeviceIdsJson({list[1].recordId, list[0].recordId}), "[[1,2],[255]]");

    struct Case {
        const char* name;
        QByteArray text;
    };
    // Every case holds one flawed record or no usable list; parseList throws on each rather than
    // dropping the bad entry, so one bad record fails the whole load.
    const Case bad[] = {
        {"no record id", R"({"devices": [{"time": 1, "expires_at": 0, "id": "a", "name": "n", "platform": "p"}]})"},
        {"time as text", R"({"devices": [{"record_id": [1], "time": "1", "expires_at": 0, "id": "a", "name": "n", "platform": "p"}]})"},
        {"byte out of range", R"({"devices": [{"record_id": [256], "time": 1, "expires_at": 0, "id": "a", "name": "n", "platform": "p"}]})"},
        {"name as number", R"({"devices": [{"record_id": [1], "time": 1, "expires_at": 0, "id": "a", "name": 3, "platform": "p"}]})"},
        {"not json", "{devices"},
        {"no list", R"({"items": []})"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_ANY_THROW(TrustedDevice::parseList(c.text));
    }
}

TEST(SettingsLock, PinOrAdministratorDecidesForBothTabs)
{
    struct Case {
        const char* name;
        bool installed;
        bool pinSet;
        bool pinDisabled;
        bool adminAnswer;
        // What the lock press does.
        bool asksPin;
        bool asksAdmin;
        bool unlocked;
    };
    const Case cases[] = {
        {"not installed: no lock", false, true, false, true, false, false, true},
        {"installed, PIN: PIN dialog, never elevation", true, true, false, true, true, false, false},
        {"installed, PIN disabled by the build: elevation", true, true, true, true, false, true, true},
        {"installed, no PIN, administrator", true, false, false, true, false, true, true},
        {"installed, no PIN, refused", true, false, false, false, false, true, false},
    };
    for (const auto& c : cases) {
        // Each case runs once per tab type, because both tabs share the LockedSettingsTab lock
        // logic.
        for (int network = 0; network < 2; ++network) {
            SCOPED_TRACE(std::string(c.name) + (network ? " (Network)" : " (Security)"));
            // The closing brace goes with the buildin_options branch, so the PIN-disabled cases
            // add "disable-unlock-pin": "Y" and the rest close the flags object plainly.
            QByteArray scenario = QByteArray(R"({"flags": {"outgoing_only": false}, "installed": )") +
                                  (c.installed ? "true" : "false") +
                                  (c.pinDisabled ? R"(, "buildin_options": {"disable-unlock-pin": "Y"}})" : "}");
            const bool admin = c.adminAnswer;
            TabWindow t(scenario, [admin](testsupport::EngineOverrides& o) {
                // Answers the administrator check with the case's value; the lambda captures a
                // copy because the override outlives this statement.
                o.answer("main_check_super_user_permission", [admin](const auto&) { return dz::Value(admin); });
            });
            if (c.pinSet) {
                // An empty returned string means the engine accepted the PIN.
                ASSERT_EQ(t.ctx().engine().mainSetUnlockPin(QStringLiteral("2468")), QString());
            }
            // Both tab types derive from LockedSettingsTab, so one pointer covers locked(), the
            // lock button and the unlock flow.
            LockedSettingsTab* tab = network ? static_cast<LockedSettingsTab*>(t.place(new NetworkTab(t.ctx())))
                                             : static_cast<LockedSettingsTab*>(t.place(new SafetyTab(t.ctx())));
            EXPECT_EQ(tab->locked(), c.installed);
            EXPECT_EQ(lockOf(tab) != nullptr, c.installed);
            if (!c.installed) {
                continue;
            }
            QTest::mouseClick(lockOf(tab), Qt::LeftButton);
            if (c.asksAdmin) {
                // The administrator check is asynchronous, so the poll waits for its single
                // recorded call before the outcome is checked.
                ASSERT_TRUE(spinUntil([&] { return t.calls("main_check_super_user_permission") == 1; }));
            }
            if (c.asksPin) {
                ASSERT_TRUE(spinUntil([&] { return named(t.dialog(), "pinCheckField") != nullptr; }));
            }
            if (c.unlocked) {
                ASSERT_TRUE(spinUntil([&] { return !tab->locked(); }));
                EXPECT_EQ(lockOf(tab), nullptr);
            } else {
                // One event pass lets a refused answer arrive; the tab must still be locked after
                // it.
                QCoreApplication::processEvents();
                EXPECT_TRUE(tab->locked());
            }
            // The PIN path never asks for elevation, and elevation is asked exactly once per
            // press.
            EXPECT_EQ(t.calls("main_check_super_user_permission"), c.asksAdmin ? 1u : 0u);
            // Only checked when no PIN dialog is expected: in the PIN case the dialog is
            // deliberately left open.
            if (!c.asksPin) {
                EXPECT_EQ(t.dialogs(), 0);
            }
        }
    }
}

TEST(SettingsLock, ThePinDialogIgnoresSpacesRefusesAWrongPinAndNeverLogsIt)
{
    // Capturing starts before the PIN is set, so any log line that mentions it during setup or
    // entry is caught too.
    testsupport::LogCapture log;
    TabWindow t(kInstalled);
    ASSERT_EQ(t.ctx().engine().mainSetUnlockPin(QStringLiteral("2468")), QString());
    auto* tab = t.place(new SafetyTab(t.ctx()));
    // While locked the cards take no click.
    clickRow(named(tab, "ipWhitelistRow"));
    QCoreApplication::processEvents();
    EXPECT_EQ(t.dialogs(), 0);

    QTest::mouseClick(lockOf(tab), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return named(t.dialog(), "pinCheckField") != nullptr; }));
    auto* field = named<PasswordWidget>(t.dialog(), "pinCheckField");
    // The PIN field hides its show-password toggle, so the entry cannot be revealed.
    EXPECT_FALSE(field->visibilityToggle()->isVisibleTo(field));
    QLineEdit* edit = field->field()->lineEdit();
    // A wrong PIN leaves the field's error text and the lock in place; the dialog stays open for a
    // retry.
    QTest::keyClicks(edit, "1357");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(field->field()->errorText(), QStringLiteral("Wrong PIN"));
    EXPECT_TRUE(tab->locked());
    // Spaces around the PIN are trimmed before the compare, so " 2468  " unlocks just as "2468"
    // would.
    dialogtest::retype(edit, QStringLiteral(" 2468  "));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !tab->locked(); }));
    EXPECT_EQ(t.dialogs(), 0);
    // Every captured line is scanned, so the PIN must not appear in any log output from setup to
    // unlock.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("2468"))) << line.toStdString();
    }
}

TEST(SettingsLock, UnlockingOneTabLeavesTheOtherLocked)
{
    TabWindow t(kInstalled);
    auto* safety = t.place(new SafetyTab(t.ctx()));
    auto* network = t.place(new NetworkTab(t.ctx()));
    // No PIN is set and no override is given, so the press goes to the administrator check, whose
    // answer here unlocks.
    QTest::mouseClick(lockOf(network), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !network->locked(); }));
    EXPECT_TRUE(safety->locked());
    // A new tab state (a new settings page) starts locked again.
    auto* again = t.place(new NetworkTab(t.ctx()));
    EXPECT_TRUE(again->locked());
}

TEST(SecurityPermissions, AccessModeForcesTheBoxesWithoutWritingAndCustomShowsTheStoredValues)
{
    TabWindow t(kPortable);
    // Stored before the tab is built, so the Custom view must show it unchecked.
    t.setOption("enable-clipboard", "N");
    auto* tab = t.place(new SafetyTab(t.ctx()));
    auto* mode = named<ComboBox>(tab, "accessMode");
    ASSERT_NE(mode, nullptr);
    // An empty access-mode shows as Custom, and the boxes show their stored options or their
    // defaults (keyboard on, remote config off).
    EXPECT_EQ(mode->shownValue(), "Custom");
    EXPECT_FALSE(optionBox(tab, "enable-clipboard")->isChecked());
    EXPECT_TRUE(optionBox(tab, "enable-keyboard")->isChecked());
    EXPECT_FALSE(optionBox(tab, "allow-remote-config-modification")->isChecked());
    // The stand-in offers no privacy mode.
    EXPECT_EQ(optionBox(tab, "enable-privacy-mode"), nullptr);

    // activated is emitted directly because Qt emits it only on user choice; setCurrentIndex would
    // not reach the tab's handler. Index 1 selects Full Access.
    Q_EMIT mode->comboBox()->activated(1);
    // The tab rebuilds after storing the mode, so the box is looked up again until the new one
    // shows disabled.
    ASSERT_TRUE(spinUntil([&] { return !optionBox(tab, "enable-clipboard")->isEnabled(); }));
    EXPECT_EQ(t.option("access-mode"), "full");
    EXPECT_EQ(named<ComboBox>(tab, "accessMode")->shownValue(), "Full Access");
    // Full Access forces these boxes checked and disabled without storing anything for them.
    const QStringList keys{"enable-keyboard", "enable-clipboard", "enable-remote-restart", "allow-remote-config-modification"};
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        QCheckBox* box = optionBox(tab, key);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isChecked());
        EXPECT_FALSE(box->isEnabled());
    }
    // Proof that forcing wrote nothing: the clipboard option keeps its stored "N".
    EXPECT_EQ(t.option("enable-clipboard"), "N");

    // Index 2 stores "view", and the rebuilt boxes show unchecked.
    Q_EMIT named<ComboBox>(tab, "accessMode")->comboBox()->activated(2);
    ASSERT_TRUE(spinUntil([&] { return t.option("access-mode") == "view"; }));
    ASSERT_TRUE(spinUntil([&] { return !optionBox(tab, "enable-keyboard")->isChecked(); }));

    // Index 0 goes back to Custom by storing an empty access-mode; the boxes then show their own
    // stored values again, so clipboard returns to unchecked.
    Q_EMIT named<ComboBox>(tab, "accessMode")->comboBox()->activated(0);
    ASSERT_TRUE(spinUntil([&] { return optionBox(tab, "enable-keyboard")->isEnabled(); }));
    EXPECT_EQ(named<ComboBox>(tab, "accessMode")->shownValue(), "Custom");
    EXPECT_EQ(t.option("access-mode"), "");
    EXPECT_FALSE(optionBox(tab, "enable-clipboard")->isChecked());
    EXPECT_TRUE(optionBox(tab, "enable-keyboard")->isChecked());
    EXPECT_TRUE(optionBox(tab, "enable-keyboard")->isEnabled());
}

TEST(SecurityPermissions, UnknownModesShowCustomAndPrivacyModeNeedsAnImplementation)
{
    // An explicit "custom", an empty value and an unknown word all fall back to showing Custom.
    for (const char* stored : {"custom", "", "everything"}) {
        SCOPED_TRACE(stored);
        TabWindow t(kPortable, [](testsupport::EngineOverrides& o) {
            // The privacy-mode box only appears when the engine reports at least one
            // implementation; this answer reports one pair.
            o.answer("main_supported_privacy_mode_impls", [](const auto&) { return dz::Value(std::string(R"([["a","b"]])")); });
        });
        t.setOption("access-mode", stored);
        auto* tab = t.place(new SafetyTab(t.ctx()));
        EXPECT_EQ(named<ComboBox>(tab, "accessMode")->shownValue(), "Custom");
        ASSERT_NE(optionBox(tab, "enable-privacy-mode"), nullptr);
        EXPECT_TRUE(optionBox(tab, "enable-privacy-mode")->isEnabled());
    }
}

TEST(SecurityPassword, ApproveModeMethodAndLengthFollowTheModel)
{
    TabWindow t(kPortable);
    t.setOption("approve-mode", "click");
    auto* tab = t.place(new SafetyTab(t.ctx()));
    auto card = [&] { return named(tab, "passwordCard"); };
    // With click-only approval the card shows no verification-method radios.
    ASSERT_TRUE(spinUntil([&] { return named<ComboBox>(card(), "approveMode")->shownValue() == "Accept sessions via click"; }));
    EXPECT_EQ(named(card(), "settingRadio_use-temporary-password"), nullptr);

    // An old value shows the default entry, with the rows.
    t.setOption("approve-mode", "old");
    // The option changed after the tab was built, so the password model is refreshed before the
    // card can show the new value.
    waitForTask(t.w.ffi->serverModel.updatePasswordModel());
    ASSERT_TRUE(spinUntil([&] { return named(card(), "settingRadio_use-both-passwords") != nullptr; }));
    // An unrecognized approve-mode shows the "both" entry, which brings back the method and length
    // rows.
    EXPECT_EQ(named<ComboBox>(card(), "approveMode")->shownValue(), "Accept sessions via both");

    // "Use one-time password" disables "Set permanent password".
    clickRow(named(card(), "settingRadio_use-temporary-password"));
    ASSERT_TRUE(spinUntil([&] { return t.option("verification-method") == "use-temporary-password"; }));
    ASSERT_TRUE(spinUntil([&] {
        auto* set = named<QPushButton>(card(), "setPermanentPassword");
        return set && !set->isEnabled();
    }));
    // "settingRadio_8" is the radio for length 8; the click stores "8" as
    // temporary-password-length.
    clickRow(named(card(), "settingRadio_8"));
    ASSERT_TRUE(spinUntil([&] { return t.option("temporary-password-length") == "8"; }));

    // Without a permanent password the method waits for the password dialog.
    clickRow(named(card(), "settingRadio_use-permanent-password"));
    ASSERT_TRUE(spinUntil([&] { return named(t.dialog(), "setPasswordContent") != nullptr; }));
    EXPECT_EQ(t.option("verification-method"), "use-temporary-password");
    auto* password = named<QLineEdit>(t.dialog(), "password");
    // Same text in both fields so the dialog accepts it and stores the password before switching
    // the method.
    QTest::keyClicks(password, "Abcdef12");
    QTest::keyClicks(named<QLineEdit>(t.dialog(), "confirmation"), "Abcdef12");
    QTest::mouseClick(named<QPushButton>(t.dialog(), "okButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return t.option("verification-method") == "use-permanent-password"; }));
    // Under the permanent password the length and the numeric box stay but cannot change.
    ASSERT_TRUE(spinUntil([&] {
        auto* r = named<SettingRadio>(card(), "settingRadio_8");
        return r && !r->button()->isEnabled() && r->button()->isChecked();
    }));
    EXPECT_FALSE(optionBox(card(), "allow-numeric-one-time-password")->isEnabled());

    // "Use both passwords" never opens the dialog.
    clickRow(named(card(), "settingRadio_use-both-passwords"));
    ASSERT_TRUE(spinUntil([&] { return t.option("verification-method") == "use-both-passwords"; }));
    EXPECT_EQ(t.dialogs(), 0);
}

TEST(SecurityPassword, AFixedOptionDisablesOnlyItsOwnControl)
{
    TabWindow t(R"({"flags": {"outgoing_only": false}, "installed": false,
                    "fixed_options": ["approve-mode", "allow-numeric-one-time-password"]})");
    // "use-both-passwords" makes the card build the temporary-password rows, so the check can show
    // they stay enabled.
    t.setOption("verification-method", "use-both-passwords");
    auto* tab = t.place(new SafetyTab(t.ctx()));
    auto card = [&] { return named(tab, "passwordCard"); };
    ASSERT_TRUE(spinUntil([&] { return named(card(), "settingRadio_use-both-passwords") != nullptr; }));
    EXPECT_FALSE(named<ComboBox>(card(), "approveMode")->findChild<QComboBox*>()->isEnabled());
    // Drawn disabled, not only deaf to clicks.
    EXPECT_FALSE(optionBox(card(), "allow-numeric-one-time-password")->isEnabled());
    // Records the write count first; a click on the fixed box's row must not add a write.
    const size_t writes = t.calls("main_set_option");
    clickRow(optionBox(card(), "allow-numeric-one-time-password")->parentWidget());
    QCoreApplication::processEvents();
    EXPECT_EQ(t.calls("main_set_option"), writes);
    // Only the two fixed keys are locked: the method radios and the length radios stay enabled.
    EXPECT_TRUE(named<SettingRadio>(card(), "settingRadio_use-temporary-password")->button()->isEnabled());
    EXPECT_TRUE(named<SettingRadio>(card(), "settingRadio_8")->button()->isEnabled());
}

TEST(SecurityTwoFactor, OnlyTheFirstRowUntilSetUpThenBotAndTrustedDevices)
{
    // two_factor_code is the code the engine accepts for setup; any other code is refused.
    TabWindow t(R"({"flags": {"outgoing_only": false}, "two_factor_code": "123456"})");
    auto* tab = t.place(new SafetyTab(t.ctx()));
    auto card = [&] { return named(tab, "twoFactorCard"); };
    // Until two-factor is set up, the card shows only its first row: no bot row and no
    // trusted-device box.
    EXPECT_EQ(named(card(), "botRow"), nullptr);
    EXPECT_EQ(optionBox(card(), "enable-trusted-devices"), nullptr);

    clickRow(named(card(), "twoFactorRow"));
    ASSERT_TRUE(spinUntil([&] { return named(t.dialog(), "twoFactorCode") != nullptr; }));
    auto* qr = named<QLabel>(t.dialog(), "twoFactorQr");
    // The QR code is drawn into a 160x160 pixmap.
    const QImage image = qr->pixmap().toImage();
    EXPECT_EQ(image.size(), QSize(160, 160));
    int dark = 0;
    // Samples every 4th pixel in each direction, 40 x 40 = 1600 points; a gray level below 128
    // counts as dark.
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    // Not blank and not solid: a code covers a good part of the square.
    EXPECT_GT(dark, 100);
    EXPECT_LT(dark, 1500);
    EXPECT_FALSE(named<QLabel>(t.dialog(), "twoFactorKey")->text().isEmpty());
    auto* code = named<Dialog2FaField>(t.dialog(), "twoFactorCode");
    QLineEdit* edit = code->codeField()->field()->lineEdit();
    // A wrong sixth digit checks at once; an edit clears the error.
    QTest::keyClicks(edit, "654321");
    ASSERT_TRUE(spinUntil([&] { return code->codeField()->field()->errorText() == translate(t.ctx(), QStringLiteral("wrong-2fa-code")); }));
    QTest::keyClick(edit, Qt::Key_Backspace);
    // An error-free field reports std::nullopt, not an empty string.
    EXPECT_EQ(code->codeField()->field()->errorText(), std::nullopt);
    // The right code closes the dialog and rebuilds the card with the bot row and the
    // trusted-device controls.
    dialogtest::retype(edit, QStringLiteral("123456"));
    ASSERT_TRUE(spinUntil([&] { return named(card(), "botRow") != nullptr; }));
    EXPECT_EQ(t.dialogs(), 0);
    ASSERT_NE(optionBox(card(), "enable-trusted-devices"), nullptr);
    // Trusted devices start switched on once two-factor is set up.
    EXPECT_TRUE(optionBox(card(), "enable-trusted-devices")->isChecked());
    EXPECT_NE(named(card(), "manageTrustedDevices"), nullptr);
    EXPECT_NE(named(card(), "trustedDeviceExpiration"), nullptr);

    // Turning trusted devices off hides the button and the duration.
    clickRow(named(card(), "optionCheckBox_enable-trusted-devices"));
    // The switch stores "N" and the card rebuilds without the management button and the expiration
    // row.
    ASSERT_TRUE(spinUntil([&] { return t.option("enable-trusted-devices") == "N"; }));
    ASSERT_TRUE(spinUntil([&] { return named(card(), "manageTrustedDevices") == nullptr; }));
    EXPECT_EQ(named(card(), "trustedDeviceExpiration"), nullptr);

    // Switching two-factor off asks first; declining changes nothing.
    clickRow(named(card(), "twoFactorRow"));
    ASSERT_TRUE(spinUntil([&] { return named(t.dialog(), "confirmText") != nullptr; }));
    EXPECT_EQ(named<QLabel>(t.dialog(), "confirmText")->text(), translate(t.ctx(), QStringLiteral("cancel-2fa-confirm-tip")));
    QTest::mouseClick(dialogtest::buttonText(t.dialog(), "Cancel"), Qt::LeftButton);
    // Cancelling the confirmation keeps two-factor valid in the engine.
    EXPECT_TRUE(t.ctx().engine().mainHasValid2FaSync());
    clickRow(named(card(), "twoFactorRow"));
    ASSERT_TRUE(spinUntil([&] { return named(t.dialog(), "confirmText") != nullptr; }));
    QTest::mouseClick(dialogtest::buttonText(t.dialog(), "OK"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return named(card(), "botRow") == nullptr; }));
    // Confirming clears the stored "2fa" option and the card returns to its single row.
    EXPECT_EQ(t.option("2fa"), "");
}

TEST(SecurityTwoFactor, AFailedTrustedDevicesWriteToastsItsError)
{
    TabWindow t(R"({"flags": {"outgoing_only": false}, "two_factor_code": "123456"})", [](testsupport::EngineOverrides& o) {
        // Answering true builds the card as already set up, so the trusted-device box exists from
        // the start.
        o.answer("main_has_valid_2fa_sync", [](const auto&) { return dz::Value(true); });
    });
    auto* tab = t.place(new SafetyTab(t.ctx()));
    // Clears the calls from building the tab so only the failing write is recorded.
    t.w.standIn.overrides.clearCalls();
    // Every following main_set_option fails with an IO error whose message is "disk full".
    testsupport::StandIn::failFunction("main_set_option", "IO", "disk full");
    clickRow(named(tab, "optionCheckBox_enable-trusted-devices"));
    ASSERT_TRUE(spinUntil([&] {
        // The toast is found as any visible label in the window with the error's message text.
        for (auto* l : t.w.window->findChildren<QLabel*>()) {
            if (l->isVisible() && l->text() == QStringLiteral("disk full")) {
                return true;
            }
        }
        return false;
    }));
    // A failed write leaves the box at its old state, checked.
    EXPECT_TRUE(optionBox(tab, "enable-trusted-devices")->isChecked());
}

TEST(SecurityIdCard, ChangeIdFollowsTheServiceAndTheBuild)
{
    {
        // status_num 0 makes the change-ID button show but stay disabled.
        TabWindow t(kPortable, [](testsupport::EngineOverrides& o) {
            o.answer("main_get_connect_status", [](const auto&) { return dz::Value(std::string(R"({"status_num": 0})")); });
        });
        auto* tab = t.place(new SafetyTab(t.ctx()));
        QCoreApplication::processEvents();
        ASSERT_NE(named<QPushButton>(tab, "changeId"), nullptr);
        EXPECT_FALSE(named<QPushButton>(tab, "changeId")->isEnabled());
    }
    {
        TabWindow t(kPortable);
        auto* tab = t.place(new SafetyTab(t.ctx()));
        // With the default connect status, the button turns enabled on a later turn and opens the
        // change-ID dialog.
        ASSERT_TRUE(spinUntil([&] { return named<QPushButton>(tab, "changeId") && named<QPushButton>(tab, "changeId")->isEnabled(); }));
        QTest::mouseClick(named<QPushButton>(tab, "changeId"), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return named(t.dialog(), "changeIdContent") != nullptr; }));
    }
    {
        // The build option "disable-change-id" removes the whole ID card, not just its button.
        TabWindow t(R"({"flags": {"outgoing_only": false}, "buildin_options": {"disable-change-id": "Y"}})");
        auto* tab = t.place(new SafetyTab(t.ctx()));
        EXPECT_EQ(named(tab, "idCard"), nullptr);
    }
}

TEST(SecurityCard, RowsFollowTheInstallationAndTheBuild)
{
    struct Case {
        const char* name;
        QByteArray scenario;
        bool rdp;
        bool connWindow;
        bool pin;
    };
    // The RDP row, the connection-window box and the unlock-PIN row appear only when installed;
    // the PIN row also needs the build not to disable it. LAN discovery and the IP whitelist rows
    // appear in every case.
    const Case cases[] = {
        {"portable", kPortable, false, false, false},
        {"installed", kInstalled, true, true, true},
        {"installed, PIN disabled",
         R"({"flags": {"outgoing_only": false}, "installed": true, "buildin_options": {"disable-unlock-pin": "Y"}})", true,
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TabWindow t(c.scenario);
        auto* tab = t.place(new SafetyTab(t.ctx()));
        EXPECT_EQ(named(tab, "rdpRow") != nullptr, c.rdp);
        EXPECT_EQ(optionBox(tab, "allow-only-conn-window-open") != nullptr, c.connWindow);
        EXPECT_EQ(named(tab, "unlockPinRow") != nullptr, c.pin);
        EXPECT_NE(optionBox(tab, "enable-lan-discovery"), nullptr);
        EXPECT_NE(named(tab, "ipWhitelistRow"), nullptr);
    }
}

TEST(SecurityCard, DenyLanDiscoveryIsTheReverseOfItsOption)
{
    TabWindow t(kPortable);
    auto* tab = t.place(new SafetyTab(t.ctx()));
    // The box shows "deny", so it is unchecked while LAN discovery is on (the default) and checked
    // when the option is "N".
    EXPECT_FALSE(optionBox(tab, "enable-lan-discovery")->isChecked());
    clickRow(named(tab, "optionCheckBox_enable-lan-discovery"));
    ASSERT_TRUE(spinUntil([&] { return optionBox(tab, "enable-lan-discovery")->isChecked(); }));
    EXPECT_EQ(t.option("enable-lan-discovery"), "N");
}

TEST(SecurityCard, WhitelistRowsOpenTheirDialogAndFollowWhatItStored)
{
    TabWindow t(kPortable);
    t.setOption("whitelist", "10.0.0.1");
    auto* tab = t.place(new SafetyTab(t.ctx()));
    auto* row = named<SettingCheckRow>(tab, "ipWhitelistRow");
    // A non-empty whitelist shows the row checked and its in-use warning visible.
    EXPECT_TRUE(row->checkBox()->isChecked());
    EXPECT_TRUE(named<QLabel>(row, "inUseWarning")->isVisible());
    // Unchecking opens the dialog instead of clearing the list.
    clickRow(row);
    ASSERT_TRUE(spinUntil([&] { return named(t.dialog(), "whitelistBox") != nullptr; }));
    EXPECT_EQ(t.option("whitelist"), "10.0.0.1");
    EXPECT_TRUE(row->checkBox()->isChecked());
    // Clear stores an empty whitelist, closes the dialog and turns the row unchecked with the
    // warning hidden.
    QTest::mouseClick(dialogtest::buttonText(t.dialog(), "Clear"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return t.dialogs() == 0; }));
    EXPECT_EQ(t.option("whitelist"), "");
    EXPECT_FALSE(row->checkBox()->isChecked());
    EXPECT_FALSE(named<QLabel>(row, "inUseWarning")->isVisible());

    clickRow(named(tab, "idWhitelistRow"));
    ASSERT_TRUE(spinUntil([&] { return named(t.dialog(), "whitelistBox") != nullptr; }));
    QTest::keyClicks(named<QPlainTextEdit>(t.dialog(), "whitelistBox"), "abc");
    QTest::mouseClick(dialogtest::buttonText(t.dialog(), "OK"), Qt::LeftButton);
    // Storing a non-empty ID whitelist through OK checks its row after the rebuild.
    ASSERT_TRUE(spinUntil([&] { return named<SettingCheckRow>(tab, "idWhitelistRow")->checkBox()->isChecked(); }));
    EXPECT_EQ(t.option("id-whitelist"), "abc");
}

TEST(SecurityCard, AFixedWhitelistDrawsItsBoxDisabledAndOpensReadOnly)
{
    TabWindow t(R"({"flags": {"outgoing_only": false}, "fixed_options": ["whitelist"]})");
    auto* tab = t.place(new SafetyTab(t.ctx()));
    auto* row = named<SettingCheckRow>(tab, "ipWhitelistRow");
    // A fixed whitelist draws its box disabled, but the row still opens the dialog to show the
    // list.
    EXPECT_FALSE(row->checkBox()->isEnabled());
    clickRow(row);
    ASSERT_TRUE(spinUntil([&] { return named(t.dialog(), "whitelistBox") != nullptr; }));
    EXPECT_FALSE(named<QPlainTextEdit>(t.dialog(), "whitelistBox")->isEnabled());
    // Read-only dialogs offer only Cancel: no OK and no Clear.
    EXPECT_EQ(dialogtest::buttonText(t.dialog(), "OK"), nullptr);
    EXPECT_EQ(dialogtest::buttonText(t.dialog(), "Clear"), nullptr);
    EXPECT_NE(dialogtest::buttonText(t.dialog(), "Cancel"), nullptr);
}

TEST(SecurityCard, PortAndTimeoutApplyAsTypedAndARebuildDiscardsAnEdit)
{
    TabWindow t(kPortable);
    // The port row appears only while direct-server is on.
    t.setOption("direct-server", "Y");
    t.setOption("direct-access-port", "21118");
    auto* tab = t.place(new SafetyTab(t.ctx()));
    // The timeout's switch is off: no sub-row.
    EXPECT_EQ(named<QLineEdit>(tab, "auto-disconnect-timeout"), nullptr);
    auto field = [&] { return named<QLineEdit>(tab, "direct-access-port"); };
    auto apply = [&] { return named<QPushButton>(tab, "direct-access-port-apply"); };
    ASSERT_NE(field(), nullptr);
    // The stored port "21118" is both the field text and its placeholder, and Apply starts
    // disabled.
    EXPECT_EQ(field()->placeholderText(), "21118");
    EXPECT_FALSE(apply()->isEnabled());
    // Any edit enables Apply, also one that restores the stored text; "0" does not.
    QTest::keyClick(field(), Qt::Key_Backspace);
    QTest::keyClicks(field(), "8");
    EXPECT_TRUE(apply()->isEnabled());
    field()->clear();
    QTest::keyClicks(field(), "0");
    // "0" is not a usable port, so Apply stays disabled for it.
    EXPECT_FALSE(apply()->isEnabled());
    // The filter refuses leading zeros and numbers above 65535.
    QTest::keyClicks(field(), "1");
    // With "0" in the field, typing "1" would make "01", which has a leading zero, so the filter
    // refuses it.
    EXPECT_EQ(field()->text(), "0");
    field()->clear();
    QTest::keyClicks(field(), "65536");
    // The final "6" would make 65536, above 65535, so it is refused and "6553" remains; "5" then
    // makes 65535, which is allowed.
    EXPECT_EQ(field()->text(), "6553");
    QTest::keyClicks(field(), "5");
    EXPECT_EQ(field()->text(), "65535");
    QTest::mouseClick(apply(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return t.option("direct-access-port") == "65535"; }));
    // After a successful apply, Apply turns disabled until the next edit.
    EXPECT_FALSE(apply()->isEnabled());

    // Typing, then switching off and on again, discards the typed port.
    field()->clear();
    QTest::keyClicks(field(), "2000");
    // Switching direct-server off removes the port row; switching it back on rebuilds the row from
    // the stored value, so the typed "2000" is lost.
    clickRow(named(tab, "optionCheckBox_direct-server"));
    ASSERT_TRUE(spinUntil([&] { return field() == nullptr; }));
    clickRow(named(tab, "optionCheckBox_direct-server"));
    ASSERT_TRUE(spinUntil([&] { return field() != nullptr; }));
    EXPECT_EQ(field()->text(), "65535");
    EXPECT_FALSE(apply()->isEnabled());
}

TEST(SecurityCard, UnlockPinRowNeverKeepsThePin)
{
    testsupport::LogCapture log;
    TabWindow t(R"({"flags": {"outgoing_only": false}, "installed": true})");
    auto* tab = t.place(new SafetyTab(t.ctx()));
    // Installed with no PIN and no override, so the lock press goes to the administrator check,
    // whose answer here unlocks.
    QTest::mouseClick(lockOf(tab), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !tab->locked(); }));
    auto* row = named<SettingCheckRow>(tab, "unlockPinRow");
    // No PIN is stored, so the row starts unchecked.
    EXPECT_FALSE(row->checkBox()->isChecked());
    clickRow(row);
    ASSERT_TRUE(spinUntil([&] { return named(t.dialog(), "pinField") != nullptr; }));
    auto* pin = named<DialogTextField>(t.dialog(), "pinField");
    auto* confirmation = named<DialogTextField>(t.dialog(), "confirmationField");
    EXPECT_EQ(pin->lineEdit()->echoMode(), QLineEdit::Password);
    QTest::keyClicks(pin->lineEdit(), "97531");
    // The confirmation differs in its last digit, so Return shows the mismatch error and keeps the
    // dialog open.
    QTest::keyClicks(confirmation->lineEdit(), "97530");
    QTest::keyClick(confirmation->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(confirmation->errorText(), QStringLiteral("The confirmation is not identical."));
    QTest::keyClick(confirmation->lineEdit(), Qt::Key_Backspace);
    // "9753" plus "1 " makes "97531 " with a trailing space; it is accepted, and the engine stores
    // "97531", so the entries are trimmed before the compare.
    QTest::keyClicks(confirmation->lineEdit(), "1 ");
    QTest::keyClick(confirmation->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return t.dialogs() == 0; }));
    EXPECT_EQ(t.ctx().engine().mainGetUnlockPin(), "97531");
    EXPECT_TRUE(row->checkBox()->isChecked());
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("97531"))) << line.toStdString();
    }
}

TEST(NetworkTabCard, HideOptionsPublicServerAndOutgoingOnlyChooseTheRows)
{
    struct Case {
        const char* name;
        QByteArray scenario;
        bool card;
        QStringList rows;
        int separators;
        bool tls;
        bool udp;
    };
    // A public server shows the server, proxy and WebSocket rows; an own server adds TLS fallback
    // and UDP; outgoing-only drops UDP. Separators are always one fewer than the rows.
    const Case cases[] = {
        {"all hidden",
         R"({"buildin_options": {"hide-server-settings": "Y", "hide-proxy-settings": "Y", "hide-websocket-settings": "Y"}})",
         false, {}, 0, false, false},
        {"proxy hidden", R"({"flags": {"outgoing_only": false}, "buildin_options": {"hide-proxy-settings": "Y"}})", true,
         {"ID/Relay Server", "Use WebSocket"}, 1, false, false},
        {"public server", R"({"flags": {"outgoing_only": false}})", true,
         {"ID/Relay Server", "Socks5/Http(s) Proxy", "Use WebSocket"}, 2, false, false},
        {"own server", R"({"flags": {"outgoing_only": false}})", true,
         {"ID/Relay Server", "Socks5/Http(s) Proxy", "Use WebSocket", "Allow insecure TLS fallback", "Disable UDP"}, 4,
         true, true},
        {"own server, outgoing only", R"({"flags": {"outgoing_only": true}})", true,
         {"ID/Relay Server", "Socks5/Http(s) Proxy", "Use WebSocket", "Allow insecure TLS fallback"}, 3, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TabWindow t(c.scenario);
        // Cases whose names start with "own" store a custom rendezvous server, which switches the
        // card to its own-server rows.
        if (QByteArray(c.name).startsWith("own")) {
            t.setOption("custom-rendezvous-server", "id.example");
        }
        auto* tab = t.place(new NetworkTab(t.ctx()));
        // The server rows arrive after the engine answers; when no card is expected the condition
        // is true at once.
        ASSERT_TRUE(spinUntil([&] { return !c.card || named(tab, "networkServerRows") != nullptr; }));
        auto* card = named(tab, "networkCard");
        EXPECT_EQ(card != nullptr, c.card);
        if (!card) {
            continue;
        }
        QStringList titles;
        for (auto* l : card->findChildren<QLabel*>("networkRowTitle")) {
            titles << l->text();
        }
        // The card keeps its room for the rows that came with the engine's answer.
        EXPECT_TRUE(spinUntil([&] { return card->height() >= card->sizeHint().height(); }));
        EXPECT_EQ(titles, c.rows);
        EXPECT_EQ(card->findChildren<QFrame*>("networkSeparator").size(), c.separators);
        EXPECT_EQ(named(tab, "allow-insecure-tls-fallback") != nullptr, c.tls);
        EXPECT_EQ(named(tab, "disable-udp") != nullptr, c.udp);
    }
}

TEST(NetworkTabCard, SwitchesStoreBeforeTheRebuildAndUdpIsYesOrNo)
{
    TabWindow t(R"({"flags": {"outgoing_only": false}})");
    t.setOption("custom-rendezvous-server", "id.example");
    auto* tab = t.place(new NetworkTab(t.ctx()));
    // The rows that wait for the engine's answer show on a later turn.
    const auto shown = [&](const char* name) { return named(tab, name) && named(tab, name)->isVisible(); };
    ASSERT_TRUE(spinUntil([&] { return shown("disable-udp"); }));
    QTest::mouseClick(named<QCheckBox>(tab, "disable-udp"), Qt::LeftButton);
    // disable-udp stores "Y" or "N", and the rebuilt box shows the stored state.
    ASSERT_TRUE(spinUntil([&] { return t.option("disable-udp") == "Y"; }));
    ASSERT_TRUE(spinUntil([&] { return shown("disable-udp") && named<QCheckBox>(tab, "disable-udp")->isChecked(); }));
    QTest::mouseClick(named<QCheckBox>(tab, "disable-udp"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return t.option("disable-udp") == "N"; }));
    // After the rebuild, both boxes are looked up again and must be visible before the next click.
    ASSERT_TRUE(spinUntil([&] { return shown("allow-websocket") && shown("disable-udp"); }));
    QTest::mouseClick(named<QCheckBox>(tab, "allow-websocket"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return t.option("allow-websocket") == "Y"; }));
    ASSERT_TRUE(spinUntil([&] { return named<QCheckBox>(tab, "allow-websocket")->isChecked(); }));
}

TEST(NetworkTabCard, WhileLockedOnlyTheLockReacts)
{
    TabWindow t(R"({"flags": {"outgoing_only": false}, "installed": true})");
    auto* tab = t.place(new NetworkTab(t.ctx()));
    // While locked, the proxy row does not open its dialog and the network switches are disabled.
    clickRow(named(tab, "proxyRow"));
    QCoreApplication::processEvents();
    EXPECT_EQ(t.dialogs(), 0);
    EXPECT_FALSE(named<QCheckBox>(tab, "allow-websocket")->isEnabled());
}

TEST(ProxyDialog, TestsTheAddressAfterTheSchemeStoresItWholeAndKeepsTheStoredPassword)
{
    testsupport::LogCapture log;
    // invalid_servers makes the engine refuse "bad.example:1" with the text "Invalid server".
    TabWindow t(R"({"flags": {"outgoing_only": false}, "invalid_servers": {"bad.example:1": "Invalid server"}})");
    // This is the first recorded main_set_socks call and stores the password the dialog must keep.
    waitForTask(t.ctx().engine().mainSetSocks(QStringLiteral("old:1"), QStringLiteral("u"), QStringLiteral("s3cr3t-pass")));
    auto* tab = t.place(new NetworkTab(t.ctx()));
    clickRow(named(tab, "proxyRow"));
    ASSERT_TRUE(spinUntil([&] { return named(t.dialog(), "proxyServer") != nullptr; }));
    auto* server = named<QLineEdit>(t.dialog(), "proxyServer");
    auto* user = named<QLineEdit>(t.dialog(), "proxyUser");
    auto* password = named<QLineEdit>(t.dialog(), "proxyPassword");
    EXPECT_EQ(server->text(), "old:1");
    // The stored password is never shown in the field; a masked placeholder marks that one exists.
    EXPECT_EQ(password->text(), "");
    EXPECT_EQ(password->placeholderText(), QStringLiteral("••••••"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    // A refusal keeps the dialog open with the engine's text and stores nothing.
    server->setText(QStringLiteral(" http://bad.example:1 "));
    QTest::mouseClick(dialogtest::buttonText(t.dialog(), "OK"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return named<QLabel>(t.dialog(), "proxyError")->isVisible(); }));
    EXPECT_EQ(named<QLabel>(t.dialog(), "proxyError")->text(), "Invalid server");
    // A refusal stores nothing: only the setup call is recorded.
    EXPECT_EQ(t.calls("main_set_socks"), 1u);

    server->setText(QStringLiteral("  socks5://host:1080 "));
    user->setText(QStringLiteral("  ana "));
    QTest::mouseClick(dialogtest::buttonText(t.dialog(), "OK"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return t.dialogs() == 0; }));
    // The validity test gets "host:1080" and "false" as its second argument.
    EXPECT_EQ(t.callsOf("main_test_if_valid_server").back(), (std::vector<std::string>{"host:1080", "false"}));
    // The stored proxy keeps the trimmed URL with its scheme and the trimmed user; the empty
    // password field resends the stored password.
    EXPECT_EQ(t.callsOf("main_set_socks").back(), (std::vector<std::string>{"socks5://host:1080", "ana", "s3cr3t-pass"}));

    // An edited password goes trimmed; an empty server is not tested and turns the proxy off.
    clickRow(named(tab, "proxyRow"));
    ASSERT_TRUE(spinUntil([&] { return named(t.dialog(), "proxyServer") != nullptr; }));
    QTest::keyClicks(named<QLineEdit>(t.dialog(), "proxyPassword"), " new ");
    QTest::mouseClick(dialogtest::buttonText(t.dialog(), "OK"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return t.dialogs() == 0; }));
    // An edited password is trimmed: " new " is stored as "new".
    EXPECT_EQ(t.callsOf("main_set_socks").back(), (std::vector<std::string>{"socks5://host:1080", "ana", "new"}));
    // Records the test count; an empty server must not add a test.
    const size_t tests = t.calls("main_test_if_valid_server");
    clickRow(named(tab, "proxyRow"));
    ASSERT_TRUE(spinUntil([&] { return named(t.dialog(), "proxyServer") != nullptr; }));
    named<QLineEdit>(t.dialog(), "proxyServer")->clear();
    named<QLineEdit>(t.dialog(), "proxyUser")->clear();
    QTest::mouseClick(dialogtest::buttonText(t.dialog(), "OK"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return t.dialogs() == 0; }));
    EXPECT_EQ(t.calls("main_test_if_valid_server"), tests);
    // The hidden stored password is not handed back with an emptied proxy.
    EXPECT_EQ(t.callsOf("main_set_socks").back(), (std::vector<std::string>{"", "", ""}));
    // After the empty store the engine reports no proxy.
    EXPECT_TRUE(waitForTask(t.ctx().engine().mainGetSocks()).isEmpty());
    // No log line may contain the stored password.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("s3cr3t"))) << line.toStdString();
    }
}

TEST(ProxyDialog, AFixedProxyOpensReadOnly)
{
    // fixed_options makes "proxy-url" fixed, so the dialog opens read-only with its fields
    // disabled and no OK button.
    TabWindow t(R"({"flags": {"outgoing_only": false}, "fixed_options": ["proxy-url"]})");
    auto* tab = t.place(new NetworkTab(t.ctx()));
    clickRow(named(tab, "proxyRow"));
    ASSERT_TRUE(spinUntil([&] { return named(t.dialog(), "proxyServer") != nullptr; }));
    EXPECT_FALSE(named<QLineEdit>(t.dialog(), "proxyServer")->isEnabled());
    EXPECT_FALSE(named<QLineEdit>(t.dialog(), "proxyPassword")->isEnabled());
    EXPECT_EQ(dialogtest::buttonText(t.dialog(), "OK"), nullptr);
}
