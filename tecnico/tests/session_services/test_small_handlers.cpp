// The screenshot dialog, the URL scheme's commands and the portable service flag.
#include <gtest/gtest.h>

#include <functional>

#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>

#include "../dialogs/dialog_fixture.h"
#include "common/state_model.h"
#include "common/widgets/save_file_dialog.h"
#include "common/window_operations.h"
#include "models/session_small_handlers.h"
#include "qt_printers.h"
#include "virtual_clock.h"

namespace {

using dialogtest::buttonText;
using testsupport::spinUntil;

// Answers a path or a cancel at once and remembers what it was asked.
class FakeSaveFileDialog final : public SaveFileDialog {
public:
    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName, QStringList extensions) override
    {
        asked << title << suggestedName << extensions.join(u',');
        // A path that is left unset answers as a cancelled dialog, which the handler reports to
        // the engine as discard 2.
        const std::optional<QString> answer = path;
        co_return answer;
    }
    std::optional<QString> path;
    QStringList asked;
};

class RecordingOperations final : public WindowOperations {
public:
    explicit RecordingOperations(QStringList* log) : m_log(log) {}
    void setFullscreen(int, bool) override {}
    void show(int id) override { *m_log << QStringLiteral("show %1").arg(id); }
    void focus(int id) override { *m_log << QStringLiteral("focus %1").arg(id); }
    void close(int id) override { *m_log << QStringLiteral("close %1").arg(id); }

private:
    QStringList* m_log;
};

struct ShotFixture {
    // With `systemDialog` the window's own file dialog answers, not the fake.
    explicit ShotFixture(bool systemDialog = false)
        : w("{}", [this](testsupport::EngineOverrides& o) {
            o.answer("session_handle_screenshot", [this](const auto&) { return dz::Value(engineAnswer); });
            o.answer("main_uri_prefix_sync", [](const auto&) { return dz::Value(std::string("ondaro://")); });
        })
    {
        if (!systemDialog) {
            w.ctx().registry().put<SaveFileDialog>(&saveDialog);
        }
        // At 100 seconds after the epoch, the suggested name becomes screenshot_100.png.
        w.ctx().setClock(std::make_unique<testsupport::VirtualClock>(QDateTime::fromSecsSinceEpoch(100, Qt::UTC)));
        w.ctx().stateGlobal().setWindowOperations(std::make_unique<RecordingOperations>(&windowLog));
    }

    QStringList actions() const
    {
        QStringList out;
        for (const auto& c : w.standIn.overrides.calls("session_handle_screenshot")) {
            // The second argument is the action; the first argument is not collected.
            out << QString::fromStdString(c.at(1));
        }
        return out;
    }
    // The texts of the labels of the open dialogs.
    QStringList shownTexts() const
    {
        QStringList out;
        for (const QString& tag : w.dm().tags()) {
            if (QWidget* view = w.dm().viewOf(tag)) {
                for (auto* l : view->findChildren<QLabel*>()) {
                    out << l->text();
                }
            }
        }
        return out;
    }
    void showChoice()
    {
        handleScreenshot(w.dm(), session, {{"name", "screenshot"}});
        ASSERT_TRUE(spinUntil([&] { return button("Copy to clipboard") != nullptr; }));
    }
    QPushButton* button(const char* label) const
    {
        for (const QString& tag : w.dm().tags()) {
            if (auto* b = buttonText(w.dm().viewOf(tag), QString::fromLatin1(label))) {
                return b;
            }
        }
        return nullptr;
    }

    std::string engineAnswer;
    FakeSaveFileDialog saveDialog;
    QStringList windowLog;
    // mutable so the const helpers can reach the dialog manager through w.
    mutable dialogtest::DialogWindow w;
    const QUuid session = QUuid::createUuid();
};

} // namespace

TEST(ScreenshotDialog, AnEngineMessageIsShownAloneWithoutTheChoice)
{
    ShotFixture f;
    // With a msg, the engine's text is shown in place of the choice, so none of the choice buttons
    // exists.
    handleScreenshot(f.w.dm(), f.session, {{"name", "screenshot"}, {"msg", "x"}});
    ASSERT_TRUE(spinUntil([&] { return f.w.dm().tags().size() == 1; }));
    EXPECT_TRUE(f.shownTexts().contains("x"));
    EXPECT_EQ(f.button("Copy to clipboard"), nullptr);
    EXPECT_EQ(f.button("Save as..."), nullptr);
}

TEST(ScreenshotDialog, ChoicesSendTheirActionsAndCloseTheDialog)
{
    struct Case {
        const char* button;
        const char* action;
    };
    for (const Case c : {Case{"Copy to clipboard", "1"}, Case{"Cancel", "2"}}) {
        SCOPED_TRACE(c.button);
        ShotFixture f;
        // The stand-in's answer to a copy: it has no clipboard. Nothing shows it.
        f.engineAnswer = "no clipboard";
        f.showChoice();
        EXPECT_EQ(f.w.dm().tags(), QList<QString>{"custom-nook-nocancel-hasclose-Take screenshot-Take screenshot"});
        f.button(c.button)->click();
        ASSERT_TRUE(spinUntil([&] { return !f.actions().isEmpty(); }));
        EXPECT_EQ(f.actions(), QStringList{QString::fromLatin1(c.action)});
        // One more turn lets the dialog's close take effect.
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.w.dm().tags().isEmpty());
    }
}

TEST(ScreenshotDialog, SaveAsSuggestsTheTimeInTheNameAndSavesThePath)
{
    ShotFixture f;
    f.saveDialog.path = "/tmp/shot.png";
    f.showChoice();
    f.button("Save as...")->click();
    // The choice dialog closes at the click, before the file dialog is asked.
    EXPECT_TRUE(f.w.dm().tags().isEmpty());
    // The file dialog opens on the next turn.
    static_cast<testsupport::VirtualClock&>(f.w.ctx().clock()).advance(0);
    ASSERT_TRUE(spinUntil([&] { return !f.actions().isEmpty(); }));
    // The title, the suggested name with the clock's 100 seconds, and the one extension.
    EXPECT_EQ(f.saveDialog.asked, (QStringList{"Save as...", "screenshot_100.png", "png"}));
    EXPECT_EQ(f.actions(), QStringList{"0:/tmp/shot.png"});
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.w.dm().tags().isEmpty()) << "saved: nothing to show";
}

TEST(ScreenshotDialog, AFailedSaveShowsTheEnginesErrorAndACancelledOneDiscards)
{
    {
        ShotFixture f;
        f.saveDialog.path = "/nowhere/shot.png";
        // A non-empty engine reply to a save is shown as an error dialog.
        f.engineAnswer = "Permission denied";
        f.showChoice();
        f.button("Save as...")->click();
        static_cast<testsupport::VirtualClock&>(f.w.ctx().clock()).advance(0);
        ASSERT_TRUE(spinUntil([&] { return f.shownTexts().contains("Permission denied"); }));
        EXPECT_EQ(f.actions(), QStringList{"0:/nowhere/shot.png"});
        EXPECT_TRUE(f.w.dm().tags().first().contains("custom-nook-nocancel-hasclose-error"));
    }
    {
        ShotFixture f;
        // No path is set, so the fake answers a cancel and the engine gets discard 2.
        f.showChoice();
        f.button("Save as...")->click();
        static_cast<testsupport::VirtualClock&>(f.w.ctx().clock()).advance(0);
        ASSERT_TRUE(spinUntil([&] { return !f.actions().isEmpty(); }));
        EXPECT_EQ(f.actions(), QStringList{"2"});
    }
}

TEST(ScreenshotDialog, TheSystemFileDialogsAnswerReachesTheEngineAlsoWhenItDeletesItselfOnClose)
{
    // Forces Qt's own QFileDialog widget, so it appears among the top-level widgets and can be
    // answered from the test.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("shot.png");
    struct Case {
        const char* how;
        std::function<void(QFileDialog*)> answer;
        QString action;
    };
    // Each way of ending the real file dialog must still reach the engine; deleting the dialog
    // outright counts as a discard.
    const Case cases[] = {
        {"a path chosen",
         [&](QFileDialog* d) {
             d->selectFile(path);
             // As OK does: QFileDialog hides its accept, QDialog's is the same virtual.
             static_cast<QDialog*>(d)->accept();
         },
         "0:" + path},
        {"cancelled", [](QFileDialog* d) { d->reject(); }, "2"},
        {"gone with its window", [](QFileDialog* d) { delete d; }, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ShotFixture f(true);
        f.showChoice();
        f.button("Save as...")->click();
        static_cast<testsupport::VirtualClock&>(f.w.ctx().clock()).advance(0);
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                // Only a visible dialog is taken, so a hidden one is never picked.
                if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) {
                    dialog = d;
                }
            }
            return dialog != nullptr;
        }));
        c.answer(dialog);
        ASSERT_TRUE(spinUntil([&] { return !f.actions().isEmpty(); }));
        EXPECT_EQ(f.actions(), QStringList{c.action});
    }
}

TEST(UrlScheme, CloseClosesEveryWindowAndAnythingElseBringsTheMainWindowForward)
{
    struct Case {
        const char* url;
        QStringList windowCalls;
    };
    // The text is trimmed before it is compared: " close " closes window 0, while "closed" or any
    // other URL shows and focuses window -1.
    const Case cases[] = {
        {" close ", {"close 0"}},
        {"closed", {"show -1", "focus -1"}},
        {"otherapp://connect/123", {"show -1", "focus -1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ShotFixture f;
        onUrlSchemeReceived(f.w.ctx(), {{"name", "on_url_scheme_received"}, {"url", c.url}});
        // Waits for at least as many calls as expected, then compares the whole log, so extra
        // calls also fail.
        ASSERT_TRUE(spinUntil([&] { return f.windowLog.size() >= c.windowCalls.size(); }));
        EXPECT_EQ(f.windowLog, c.windowCalls);
    }
}

TEST(PortableService, OnlyTheTextTrueCountsAsRunning)
{
    // Only the JSON text "true" counts; the boolean true, the text "false" and a missing key do
    // not.
    EXPECT_TRUE(portableServiceRunning({{"running", "true"}}));
    EXPECT_FALSE(portableServiceRunning({{"running", true}}));
    EXPECT_FALSE(portableServiceRunning({{"running", "false"}}));
    EXPECT_FALSE(portableServiceRunning({}));
}
