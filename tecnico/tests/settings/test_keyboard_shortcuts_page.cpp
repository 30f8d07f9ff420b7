// The keyboard-shortcut page and its recording dialog on the stand-in: what the rows show, the
// key sequences a person types, and the option text each change stores.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include "../dialogs/dialog_fixture.h"
#include "common/detached.h"
#include "common/widgets/page_stack.h"
#include "desktop/pages/desktop_keyboard_shortcuts_page.h"
#include "desktop/pages/desktop_setting_page.h"
#include "models/input/hardware_keyboard.h"
#include "qt_printers.h"
#include "monospaced.h"

using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// X11 key codes (evdev + 8) of the keys the tests press.
struct Key {
    // Qt key code sent in the event. The event never carries modifier flags, so a chord such as
    // Ctrl+Shift+F5 reaches the recorder only as separate presses of each key.
    int qt;
    // Passed as the event's native scan code; the native virtual key and native modifiers are left
    // at zero.
    quint32 scanCode;
    // Text of the event: empty for modifiers and function keys, one character for keys that type
    // something.
    const char* text;
};
constexpr Key kCtrl{Qt::Key_Control, 37, ""};
constexpr Key kShift{Qt::Key_Shift, 50, ""};
constexpr Key kAlt{Qt::Key_Alt, 64, ""};
// In the cases table, AltGr then A leaves the combination showing "Alt" while the status rejects
// AltGr.
constexpr Key kAltGr{Qt::Key_AltGr, 108, ""};
constexpr Key kF5{Qt::Key_F5, 71, ""};
constexpr Key kF13{Qt::Key_F13, 191, ""};
constexpr Key kMinus{Qt::Key_Minus, 20, "-"};
constexpr Key kA{Qt::Key_A, 38, "a"};
constexpr Key kC{Qt::Key_C, 54, "c"};
constexpr Key kS{Qt::Key_S, 39, "s"};
// Tab carries its own text. The cases expect Ctrl+Tab to be taken as a combination rather than to
// move focus.
constexpr Key kTab{Qt::Key_Tab, 23, "\t"};
// Each recorder case ends with this key, which closes the dialog without a write.
constexpr Key kEscape{Qt::Key_Escape, 9, "\x1b"};

class PageFixture : public ::testing::Test {
protected:
    // gtest calls SetUp after the constructor, so this reset runs after the member w below has
    // been built.
    void SetUp() override { testsupport::StandIn::resetWithEmptyStores(); }

    void store(const QString& text)
    {
        // Waits for the write to finish, then clears the call log so this setup write never counts
        // in writes().
        waitForTask(w.ctx().engine().mainSetLocalOption(QStringLiteral("keyboard-shortcuts"), text));
        w.standIn.overrides.clearCalls();
    }
    // Returns the stored text unparsed, so the tests compare exact JSON text, member order
    // included.
    QString stored() { return w.ctx().engine().mainGetLocalOption(QStringLiteral("keyboard-shortcuts")); }
    std::vector<std::string> writes() const
    {
        std::vector<std::string> out;
        // Keeps only the two watched calls, in call order, so a test can check that the store
        // comes before the reload; arguments are dropped.
        for (const auto& [fn, args] : w.standIn.overrides.log()) {
            if (fn == "main_set_local_option" || fn == "main_reload_keyboard_shortcuts") {
                out.push_back(fn);
            }
        }
        return out;
    }

    // Opens the page as a person does: the "Configure shortcuts..." row.
    KeyboardShortcutsPageBody* openPage()
    {
        // A local row object is enough: its click pushes the page onto the stack, and the page
        // stays there after the row is gone.
        ShortcutsConfigureRow row(w.ctx());
        row.click();
        // qobject_cast gives null when the top page is another type, so openPage returns nullptr
        // and the tests' ASSERT_NE stops them.
        auto* page = qobject_cast<DesktopKeyboardShortcutsPage*>(PageStack::of(w.ctx()).top());
        return page ? page->body() : nullptr;
    }
    QWidget* row(const char* id)
    {
        QWidget* top = PageStack::of(w.standIn.ctx).top();
        // Rows are found by the object name "shortcutRow_" plus the action id; an id without a
        // row, such as reset_canvas in the first test, gives null.
        return top ? top->findChild<QWidget*>(QStringLiteral("shortcutRow_") + QString::fromLatin1(id)) : nullptr;
    }
    QString bindingText(const char* id)
    {
        QWidget* r = row(id);
        // The "<no row>" marker makes a comparison inside spinUntil fail, and keep polling,
        // instead of dereferencing null.
        return r ? r->findChild<QLabel*>(QStringLiteral("shortcutBinding"))->text() : QStringLiteral("<no row>");
    }
    void clickRowButton(const char* id, const char* button)
    {
        QWidget* r = row(id);
        // ASSERT_* in a void helper returns only from the helper; the calling test goes on after
        // the failure is recorded.
        ASSERT_NE(r, nullptr) << id;
        auto* b = r->findChild<QToolButton*>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr) << button;
        b->click();
    }

    // These four lookups search the whole window tree by object name, because the recording dialog
    // is built inside w.window and not inside the page.
    QWidget* capture() const { return w.window->findChild<QWidget*>(QStringLiteral("recordingCapture")); }
    QPushButton* saveButton() const { return w.window->findChild<QPushButton*>(QStringLiteral("recordingSave")); }
    QString statusText() const { return w.window->findChild<QLabel*>(QStringLiteral("recordingStatus"))->text(); }
    QString comboText() const { return w.window->findChild<QLabel*>(QStringLiteral("recordingCombination"))->text(); }

    void openRecorder(const char* id)
    {
        clickRowButton(id, "shortcutEdit");
        // The dialog opens asynchronously, so the helper polls until the capture widget exists and
        // is shown before any key is sent.
        ASSERT_TRUE(spinUntil([this] { return capture() != nullptr && capture()->isVisible(); }));
    }
    void key(const Key& k, QEvent::Type type = QEvent::KeyPress)
    {
        // Keys go to whatever widget has focus, the same as real typing; the capture widget is
        // only the fallback when nothing is focused.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : capture();
        QKeyEvent e(type, k.qt, Qt::NoModifier, k.scanCode, 0, 0, QString::fromLatin1(k.text));
        QApplication::sendEvent(target, &e);
    }
    void press(std::initializer_list<Key> keys)
    {
        // Presses without releases, so the keys of a chord are held together; releaseAll is then
        // called with the keys in reverse order.
        for (const Key& k : keys) {
            key(k);
        }
    }
    void releaseAll(std::initializer_list<Key> keys)
    {
        for (const Key& k : keys) {
            key(k, QEvent::KeyRelease);
        }
    }
    // The dialog counts as open while the dialog manager holds any tag.
    bool dialogOpen() { return !w.dm().tags().isEmpty(); }
    // The mask of the dialog on show (a closed one may wait for its deletion).
    DialogEntry* openEntry() const
    {
        for (auto* e : w.window->findChildren<DialogEntry*>()) {
            // Only a visible entry counts, because a closed entry can still be a child of the
            // window until it is deleted.
            if (e->isVisible()) {
                return e;
            }
        }
        return nullptr;
    }

    dialogtest::DialogWindow w{"{}", [](testsupport::EngineOverrides& o) {
        // Only watched calls are logged, and writes() filters the log down to these two names.
        o.watch("main_set_local_option");
        o.watch("main_reload_keyboard_shortcuts");
    }};
};

} // namespace

TEST_F(PageFixture, ShowsThePlatformsActionsOnlyWhileShortcutsAreOn)
{
    // While shortcuts are off, the page shows its description and no action rows.
    store(QStringLiteral(R"({"enabled":false})"));
    KeyboardShortcutsPageBody* body = openPage();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->findChildren<QWidget*>(QRegularExpression("^shortcutRow_")).isEmpty());
    EXPECT_NE(body->findChild<QLabel*>("shortcutPageDescription"), nullptr);

    store(QStringLiteral(R"({"enabled":true,"bindings":[{"action":"refresh","mods":["primary"],"key":"f5"},
        {"action":"reset_canvas","mods":["primary"],"key":"digit0"}]})"));
    body->rebuild();
    // 54 rows in 6 group headings is the action list expected while shortcuts are on.
    EXPECT_EQ(body->findChildren<QWidget*>(QRegularExpression("^shortcutRow_")).size(), 54);
    EXPECT_EQ(row("reset_canvas"), nullptr);
    EXPECT_EQ(body->findChildren<QWidget*>("shortcutGroupHeading").size(), 6);
    // The stored "primary" modifier is shown as Ctrl.
    EXPECT_EQ(bindingText("refresh"), "Ctrl+F5");
    // An unbound action shows a dash and, as the next two checks expect, gets an edit button but
    // no clear button.
    EXPECT_EQ(bindingText("screenshot"), "—");
    EXPECT_NE(row("refresh")->findChild<QToolButton*>("shortcutClear"), nullptr);
    EXPECT_EQ(row("screenshot")->findChild<QToolButton*>("shortcutClear"), nullptr);
    EXPECT_EQ(row("refresh")->findChild<QToolButton*>("shortcutEdit")->toolTip(), "Edit");
    EXPECT_TRUE(testsupport::isMonospaced(row("refresh")->findChild<QLabel*>("shortcutBinding")->font()));

    // Labels come from the whole table, unknown ids stay as they are.
    EXPECT_EQ(body->labelFor("reset_canvas"), "Reset canvas");
    // An id missing from the label table is returned unchanged as its own label.
    EXPECT_EQ(body->labelFor("not_an_action"), "not_an_action");

    // The back arrow closes the page.
    PageStack::of(w.ctx()).top()->findChild<QToolButton*>("pageBack")->click();
    // Depth 0 means the back button popped the only page.
    EXPECT_EQ(PageStack::of(w.ctx()).depth(), 0);
}

TEST_F(PageFixture, RecordingCtrlShiftF5ForRefreshReplacesItsBindingAndKeepsOtherMembers)
{
    // Both refresh bindings are to be replaced by one; pass_through and the unknown member x must
    // survive the save.
    store(QStringLiteral(R"({"enabled":true,"pass_through":true,"x":1,"bindings":[{"action":"refresh","mods":["alt"],"key":"r"},{"action":"refresh","mods":["shift"],"key":"q"}]})"));
    ASSERT_NE(openPage(), nullptr);
    openRecorder("refresh");
    // Before any key, the combination and the status both show the prompt and Save is disabled.
    EXPECT_EQ(comboText(), "Press keys...");
    EXPECT_EQ(statusText(), "Press keys...");
    EXPECT_FALSE(saveButton()->isEnabled());

    press({kCtrl, kShift, kF5});
    EXPECT_EQ(comboText(), "Ctrl+Shift+F5");
    EXPECT_EQ(statusText(), "✔ Valid");
    EXPECT_EQ(saveButton()->text(), "Save");
    ASSERT_TRUE(saveButton()->isEnabled());
    // Keys are released before the click, as a person would release them before reaching the
    // button.
    releaseAll({kF5, kShift, kCtrl});
    saveButton()->click();

    // The save is finished only when both the store and the reload appear in the log.
    ASSERT_TRUE(spinUntil([this] { return writes().size() == 2; }));
    // Expected text: members in the order bindings, enabled, pass_through, x; Ctrl becomes
    // "primary", listed before "shift".
    EXPECT_EQ(stored(), R"({"bindings":[{"action":"refresh","mods":["primary","shift"],"key":"f5"}],)"
                        R"("enabled":true,"pass_through":true,"x":1})");
    EXPECT_EQ(writes(), (std::vector<std::string>{"main_set_local_option", "main_reload_keyboard_shortcuts"}));
    ASSERT_TRUE(spinUntil([this] { return bindingText("refresh") == "Ctrl+Shift+F5"; }));
    EXPECT_FALSE(dialogOpen());
}

TEST_F(PageFixture, KeySequencesShowTheirStatusAndOnlyAKeyWithAModifierCanBeSaved)
{
    // toggle_chat is stored with the literal "ctrl" modifier, not "primary"; one case below
    // expects this to be no clash with a typed Ctrl+Alt+C.
    store(QStringLiteral(R"({"enabled":true,"bindings":[{"action":"screenshot","mods":["primary","shift"],"key":"s"},
        {"action":"toggle_chat","mods":["ctrl","alt"],"key":"c"}]})"));
    ASSERT_NE(openPage(), nullptr);
    struct Case {
        const char* name;
        std::vector<Key> keys;
        const char* combo;
        const char* status;
        const char* button;
        bool enabled;
    };
    // Example: Ctrl then Minus leaves the combination at "Ctrl" and rejects the minus key; Ctrl,
    // F5, Shift drops F5, so "Ctrl+Shift" shows and the status returns to the prompt.
    const Case cases[] = {
        {"F5 alone", {kF5}, "F5", "✖ A shortcut must include Ctrl / Alt / Shift", "Save", false},
        {"minus", {kCtrl, kMinus}, "Ctrl", "✖ - cannot be used in a shortcut", "Save", false},
        {"F13", {kAlt, kF13}, "Alt", "✖ F13 cannot be used in a shortcut", "Save", false},
        {"Shift alone", {kShift}, "Shift", "Press keys...", "Save", false},
        {"a modifier after a full combination drops the key", {kCtrl, kF5, kShift}, "Ctrl+Shift", "Press keys...", "Save",
         false},
        {"AltGr+A", {kAltGr, kA}, "Alt", "✖ AltGr cannot be used in a shortcut", "Save", false},
        {"stored ctrl+alt is no clash with Ctrl+Alt", {kCtrl, kAlt, kC}, "Ctrl+Alt+C", "✔ Valid", "Save", true},
        {"Tab is a key to bind", {kCtrl, kTab}, "Ctrl+Tab", "✔ Valid", "Save", true},
        {"a clash", {kCtrl, kShift, kS}, "Ctrl+Shift+S", "⚠ Already used by \"Take screenshot\"", "Replace", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a fresh recorder on refresh; the previous case closed its dialog with
        // Escape.
        openRecorder("refresh");
        for (const Key& k : c.keys) {
            key(k);
        }
        EXPECT_EQ(comboText(), QString::fromUtf8(c.combo));
        EXPECT_EQ(statusText(), QString::fromUtf8(c.status));
        EXPECT_EQ(saveButton()->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(saveButton()->isEnabled(), c.enabled);
        // A key-up or a repeat changes nothing.
        QKeyEvent repeat(QEvent::KeyPress, c.keys.back().qt, Qt::NoModifier, c.keys.back().scanCode, 0, 0, {}, true);
        QApplication::sendEvent(capture(), &repeat);
        key(c.keys.back(), QEvent::KeyRelease);
        EXPECT_EQ(comboText(), QString::fromUtf8(c.combo));
        // Releases every key in reverse order, so no key stays held when the next case starts.
        for (auto it = c.keys.rbegin(); it != c.keys.rend(); ++it) {
            key(*it, QEvent::KeyRelease);
        }
        // Escape closes without a change.
        key(kEscape);
        // The next case's openRecorder would find this dialog's capture widget if the close were
        // not awaited here.
        ASSERT_TRUE(spinUntil([this] { return !dialogOpen(); }));
    }
    QCoreApplication::processEvents();
    // None of the nine cases writes anything, valid or not, because each one closes with Escape.
    EXPECT_TRUE(writes().empty());
    // Clears the keyboard state that the presses and releases of this test built up.
    HardwareKeyboard::of(w.ctx()).clear();
}

TEST_F(PageFixture, ReplaceTakesTheCombinationAwayFromTheOtherActionAndAPressOutsideDoesNothing)
{
    store(QStringLiteral(R"({"enabled":true,"bindings":[{"action":"screenshot","mods":["primary","shift"],"key":"s"},
        {"action":"close_tab","mods":["primary"],"key":"w"}]})"));
    ASSERT_NE(openPage(), nullptr);
    openRecorder("refresh");
    ASSERT_NE(openEntry(), nullptr);
    // A click near the corner of the mask lands outside the dialog body; the dialog must stay
    // open.
    QTest::mouseClick(openEntry(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(dialogOpen());

    // Ctrl+Shift+S is screenshot's stored primary+shift+s, so the button reads Replace.
    press({kCtrl, kShift, kS});
    releaseAll({kS, kShift, kCtrl});
    ASSERT_EQ(saveButton()->text(), "Replace");
    saveButton()->click();
    ASSERT_TRUE(spinUntil([this] { return writes().size() == 2; }));
    // screenshot loses its binding, close_tab keeps its place, and the new refresh binding comes
    // after it.
    EXPECT_EQ(stored(), R"({"bindings":[{"action":"close_tab","mods":["primary"],"key":"w"},)"
                        R"({"action":"refresh","mods":["primary","shift"],"key":"s"}],"enabled":true})");
    ASSERT_TRUE(spinUntil([this] { return bindingText("screenshot") == "—"; }));
    EXPECT_EQ(bindingText("refresh"), "Ctrl+Shift+S");
}

TEST_F(PageFixture, ClearingRemovesEveryBindingOfTheActionAndReloadsOnlyAfterTheStore)
{
    // refresh is stored twice with the same combination; clearing must remove both copies.
    store(QStringLiteral(R"({"enabled":true,"bindings":[{"action":"refresh","mods":["alt"],"key":"r"},
        {"action":"refresh","mods":["alt"],"key":"r"},{"action":"screenshot","mods":["alt"],"key":"s"}]})"));
    ASSERT_NE(openPage(), nullptr);
    // Holding the store call shows that the reload waits for the store to complete.
    w.standIn.overrides.hold("main_set_local_option");
    clickRowButton("refresh", "shortcutClear");
    ASSERT_TRUE(spinUntil([this] { return w.standIn.overrides.heldCount("main_set_local_option") == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.standIn.overrides.calls("main_reload_keyboard_shortcuts").empty());
    w.standIn.overrides.release("main_set_local_option");
    ASSERT_TRUE(spinUntil([this] { return writes().size() == 2; }));
    EXPECT_EQ(writes().back(), "main_reload_keyboard_shortcuts");
    // Only screenshot's binding remains.
    EXPECT_EQ(stored(), R"({"bindings":[{"action":"screenshot","mods":["alt"],"key":"s"}],"enabled":true})");
    ASSERT_TRUE(spinUntil([this] { return bindingText("refresh") == "—"; }));
}

TEST_F(PageFixture, ABrokenOptionIsReplacedByTheChangesResult)
{
    // "{" is not valid JSON, so the edit starts from nothing.
    store(QStringLiteral("{"));
    KeyboardShortcutsPageBody* body = openPage();
    ASSERT_NE(body, nullptr);
    // The recorder is opened straight through onEdit rather than through a row button.
    runDetached(body->onEdit({QStringLiteral("refresh"), QStringLiteral("Refresh")}), QStringLiteral("Failed: "));
    ASSERT_TRUE(spinUntil([this] { return capture() != nullptr && capture()->isVisible(); }));
    press({kCtrl, kF5});
    releaseAll({kF5, kCtrl});
    saveButton()->click();
    ASSERT_TRUE(spinUntil([this] { return writes().size() == 2; }));
    // The result is a fresh object holding just the new binding, with enabled false.
    EXPECT_EQ(stored(), R"({"bindings":[{"action":"refresh","mods":["primary"],"key":"f5"}],"enabled":false})");
}

TEST_F(PageFixture, ResetAsksThenStoresThePlatformDefaultsKeepingTheSwitches)
{
    const QString before =
        QStringLiteral(R"({"bindings":[{"action":"refresh","mods":["alt"],"key":"r"}],"enabled":true,"pass_through":true})");
    store(before);
    KeyboardShortcutsPageBody* body = openPage();
    ASSERT_NE(body, nullptr);
    // Clicks the first visible push button with exactly this text and reports whether one was
    // found.
    const auto clickDialogButton = [this](const char* text) {
        for (auto* b : w.window->findChildren<QPushButton*>()) {
            if (b->isVisible() && b->text() == QString::fromLatin1(text)) {
                b->click();
                return true;
            }
        }
        return false;
    };

    // Cancel, then a press outside: nothing is stored.
    PageStack::of(w.ctx()).top()->findChild<QToolButton*>("shortcutsReset")->click();
    ASSERT_TRUE(spinUntil([this] { return dialogOpen(); }));
    EXPECT_NE(w.window->findChild<QLabel*>("shortcutResetText"), nullptr);
    ASSERT_TRUE(clickDialogButton("Cancel"));
    ASSERT_TRUE(spinUntil([this] { return !dialogOpen(); }));
    // Second way out: a click on the mask outside the confirmation closes it without a write.
    runDetached(body->resetToDefaultsWithConfirm(), QStringLiteral("Failed: "));
    ASSERT_TRUE(spinUntil([this] { return dialogOpen(); }));
    QTest::mouseClick(openEntry(), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(spinUntil([this] { return !dialogOpen(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(writes().empty());

    runDetached(body->resetToDefaultsWithConfirm(), QStringLiteral("Failed: "));
    ASSERT_TRUE(spinUntil([this] { return dialogOpen(); }));
    ASSERT_TRUE(clickDialogButton("OK"));
    ASSERT_TRUE(spinUntil([this] { return writes().size() == 2; }));
    // Defaults are checked by their content, not their exact text; both switches keep the values
    // they had before.
    const QJsonObject after = QJsonDocument::fromJson(stored().toUtf8()).object();
    EXPECT_EQ(after.value("enabled"), QJsonValue(true));
    EXPECT_EQ(after.value("pass_through"), QJsonValue(true));
    const QJsonArray bindings = after.value("bindings").toArray();
    EXPECT_FALSE(bindings.isEmpty());
    for (const QJsonValue& b : bindings) {
        EXPECT_NE(b.toObject().value("action").toString(), "reset_canvas");
    }
    // reset_canvas must not appear anywhere in the stored defaults.
    EXPECT_FALSE(stored().contains("reset_canvas"));
}

TEST(KeyboardShortcutsReset, DefaultsThatAreNoListStoreNothing)
{
    testsupport::StandIn::resetWithEmptyStores();
    dialogtest::DialogWindow w{"{}", [](testsupport::EngineOverrides& o) {
        // The defaults come back as a JSON object rather than a list, so even after OK nothing
        // must be stored.
        o.answer("main_get_default_keyboard_shortcuts", [](const auto&) { return dz::Value(std::string("{}")); });
        o.watch("main_set_local_option");
    }};
    // The page body is built directly, not pushed through the page stack.
    KeyboardShortcutsPageBody body(w.ctx(), {});
    runDetached(body.resetToDefaultsWithConfirm(), QStringLiteral("Failed: "));
    ASSERT_TRUE(spinUntil([&] { return !w.dm().tags().isEmpty(); }));
    for (auto* b : w.window->findChildren<QPushButton*>()) {
        if (b->isVisible() && b->text() == "OK") {
            b->click();
            break;
        }
    }
    ASSERT_TRUE(spinUntil([&] { return w.dm().tags().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.standIn.overrides.calls("main_set_local_option").empty());
}
