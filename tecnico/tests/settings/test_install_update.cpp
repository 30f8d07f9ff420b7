// The update flow and the install page on the stand-in, with the window's clock moved by the
// test: verification, download polling, cancel, the self-confirming box and the failures; the
// install options, the printer status, the directory warning and the close.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <deque>

#include "../dialogs/dialog_fixture.h"
#include "common/state_model.h"
#include "common/theme.h"
#include "common/translate.h"
#include "utils/window_reload.h"
#include "common/widgets/directory_picker.h"
#include "common/widgets/msgbox.h"
#include "desktop/pages/install_page.h"
#include "desktop/widgets/install_directory_confirmation.h"
#include "desktop/widgets/update_flow.h"
#include "pixel_contrast.h"
#include "desktop/widgets/update_progress.h"
#include "scenario_file.h"
#include "virtual_clock.h"
#include "wait_for.h"

using dialogtest::buttonText;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

const QString kRelease = QStringLiteral("https://example.invalid/releases/9.9");
// Tag of the download error box; its type and Error title are part of the tag, so finding the tag
// means that box is open.
const char* kErrorTag = "custom-nocancel-nook-hasclose-Error-Error";

// Logs close and prevent-close calls; the close test expects prevent-close to be turned off before
// the close.
class RecordingOperations final : public WindowOperations {
public:
    explicit RecordingOperations(QStringList* log) : m_log(log) {}
    void setFullscreen(int, bool) override {}
    void close(int id) override { *m_log << QStringLiteral("close %1").arg(id); }
    void setPreventClose(int id, bool prevent) override
    {
        *m_log << QStringLiteral("preventClose %1 %2").arg(id).arg(prevent ? "on" : "off");
    }

private:
    QStringList* m_log;
};

class FakePicker final : public DirectoryPicker {
public:
    // Ignores the starting directory and returns chosen; unset stands for a cancelled picker.
    std::optional<QString> pickDirectory(const QString&) override { return chosen; }
    std::optional<QString> chosen;
};

// A main window on the stand-in with its global event stream, the global bundle and its
// overlay, a virtual clock and recorded window operations.
class UpdateWindow : public ::testing::Test {
protected:
    // Both functions are only watched, so commons() can read back the keys and values the flow
    // writes and asks for; subclasses call this, then add their answers.
    virtual void setUpEngine(testsupport::EngineOverrides& o)
    {
        for (const char* f : {"main_set_common", "main_get_common"}) {
            o.watch(f);
        }
    }

    void SetUp() override
    {
        scenario = std::make_unique<testsupport::ScenarioFile>(R"({})");
        // Answers are set before the library opener is installed, so the engine's first calls
        // already see them.
        setUpEngine(overrides);
        context = std::make_unique<WindowContext>(0, QStringLiteral("main"));
        auto owned = std::make_unique<testsupport::VirtualClock>();
        clock = owned.get();
        context->setClock(std::move(owned));
        // The platform layer opens the engine through the overrides' lookup, so every engine call
        // goes through the recorded and scripted functions.
        context->platformFFI().setLibraryOpener([this] { return overrides.lookup(); });
        waitForTask(context->platformFFI().init(QStringLiteral("main")));
        context->stateGlobal().setWindowOperations(std::make_unique<RecordingOperations>(&windowLog));
        window = std::make_unique<QWidget>();
        window->resize(900, 640);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new QWidget(window.get());
        new QVBoxLayout(page);
        layout->addWidget(page);
        Overlay::setRoot(ctx(), new Overlay(window.get()));
        ctx().attach(window.get());
        // The registry takes the FFI's unique_ptr; ffi only points into it, and dm() is that FFI's
        // dialog manager.
        ffi = ctx().registry().adopt(std::make_unique<FFI>(ctx()));
        ctx().registry().put<UrlLauncher>(&launcher);
        ctx().registry().put<DirectoryPicker>(&picker);
        window->show();
        // A one-hour tick keeps the self-confirming box from pressing OK by itself during a test.
        // One test shortens it on purpose, and TearDown sets it to one second again.
        CountDownButton::setTickInterval(std::chrono::hours(1));
    }

    void TearDown() override
    {
        CountDownButton::setTickInterval(std::chrono::seconds(1));
        // The window and its widgets go before the context they are attached to, and the scenario
        // file goes last.
        window.reset();
        context.reset();
        scenario.reset();
    }

    WindowContext& ctx() { return *context; }
    OverlayDialogManager& dm() { return ffi->dialogManager; }
    QWidget* view(const QString& tag) { return dm().viewOf(tag); }
    // Lets queued work and posted events run, and moves the clock by `ms`.
    void step(int ms = 0)
    {
        // Three rounds, so that work queued by one round also runs.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
        if (ms > 0) {
            clock->advance(ms);
        }
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            // processEvents alone does not carry out deleteLater deletions, so dialogs that close
            // themselves are removed here.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    QStringList commons(const char* fn, const QString& key)
    {
        QStringList out;
        for (const auto& call : overrides.calls(fn)) {
            const QString k = QString::fromStdString(call.at(0));
            // A key ending in * matches by prefix, so "download-data-*" matches every key that
            // starts with "download-data-".
            if (k == key || (key.endsWith(u'*') && k.startsWith(key.chopped(1)))) {
                // A call with a value lists the value; a get call has only its key, so the key is
                // listed.
                out << (call.size() > 1 ? QString::fromStdString(call.at(1)) : k);
            }
        }
        return out;
    }
    UpdateProgress* progress() { return window->findChild<UpdateProgress*>(); }
    QString errorBoxTag(const QString& text) const
    {
        return msgBoxTag(ffi->sessionId(), "custom-nocancel-nook-hasclose", "Error", text, kRelease);
    }

    std::unique_ptr<testsupport::ScenarioFile> scenario;
    testsupport::EngineOverrides overrides{talvoren::TalvorenWire::libraryLookup(testsupport::StandIn::library())};
    std::unique_ptr<WindowContext> context;
    testsupport::VirtualClock* clock = nullptr;
    std::unique_ptr<QWidget> window;
    QWidget* page = nullptr;
    FFI* ffi = nullptr;
    dialogtest::FakeLauncher launcher;
    FakePicker picker;
    QStringList windowLog;
};

} // namespace

TEST_F(UpdateWindow, ADownloadRunsToTheSelfConfirmingBoxAndUpdatesOnce)
{
    runDetached(handleUpdate(ctx(), kRelease), "update: ");
    ASSERT_TRUE(spinUntil([&] { step(); return progress() != nullptr; }));
    EXPECT_FALSE(dm().existing("verifying-update"));
    // The release is written as download-new-version once verification has passed.
    EXPECT_EQ(commons("main_set_common", "download-new-version"), QStringList{kRelease});
    ASSERT_TRUE(spinUntil([&] { step(); return progress()->polling(); }));
    // The stand-in's download grows by a quarter per question, 300 ms apart.
    step(UpdateProgress::kPollMs);
    ASSERT_TRUE(progress());
    // After one poll, the bar is a quarter full.
    EXPECT_EQ(progress()->bar()->value(), progress()->bar()->maximum() / 4);
    step(UpdateProgress::kPollMs);
    step(UpdateProgress::kPollMs);
    // Three polls in, the download is not complete, so nothing has been removed yet.
    EXPECT_TRUE(commons("main_set_common", "remove-downloader").isEmpty());
    // The box that follows presses its OK by itself after its countdown.
    CountDownButton::setTickInterval(std::chrono::milliseconds(1));
    // The fourth poll completes the download: the downloader is removed once, and the update box
    // replaces the progress dialog.
    step(UpdateProgress::kPollMs);
    EXPECT_EQ(progress(), nullptr) << "the box closed the download dialog";
    EXPECT_EQ(commons("main_set_common", "remove-downloader").size(), 1);
    const QString name = appName(ctx());
    const QString box = msgBoxTag(ffi->sessionId(), "custom-nocancel", "{" + name + "} Update",
                                  "{" + name + "}-to-update-tip", "");
    // The number of polls at the end, kept to show that no poll follows.
    const int asked = commons("main_get_common", "download-data-*").size();
    ASSERT_TRUE(spinUntil([&] { step(); return !commons("main_set_common", "update-me").isEmpty(); }))
        << dm().tags().join("|").toStdString();
    // The box's own OK writes update-me with the release; the extra second lets nothing more
    // happen.
    step(1000);
    EXPECT_EQ(commons("main_set_common", "update-me"), QStringList{kRelease});
    EXPECT_FALSE(dm().existing(box));
    EXPECT_EQ(commons("main_get_common", "download-data-*").size(), asked) << "no poll after the end";
    EXPECT_TRUE(dm().tags().isEmpty()) << "the engine's update-me without error shows nothing";
}

TEST_F(UpdateWindow, AnErrorAnswerShowsTheReasonAlone)
{
    overrides.answer("main_get_common", [](const auto& args) {
        // Only the verification key answers an "error:" text; the reason after the prefix becomes
        // the box's text.
        return dz::Value(args.at(0).rfind("verified-download-url-", 0) == 0 ? "error:signature mismatch" : "");
    });
    runDetached(handleUpdate(ctx(), kRelease), "update: ");
    ASSERT_TRUE(spinUntil([&] { step(); return dm().existing(errorBoxTag("signature mismatch")); }))
        << dm().tags().join("|").toStdString();
    QWidget* box = view(errorBoxTag("signature mismatch"));
    // The error box offers Close and no other button.
    EXPECT_NE(buttonText(box, "Close"), nullptr);
    EXPECT_EQ(buttonText(box, "OK"), nullptr);
    EXPECT_EQ(buttonText(box, "Cancel"), nullptr);
}

TEST_F(UpdateWindow, ClosingTheWaitingDialogFirstEndsTheFlowSilently)
{
    // Holding main_get_common keeps verification pending, so the waiting dialog stays open.
    overrides.hold("main_get_common");
    auto done = std::make_shared<bool>(false);
    // The coroutine takes its inputs as parameters, not captures, because the lambda object is
    // destroyed once runDetached holds the task.
    runDetached([](WindowContext& c, std::shared_ptr<bool> d) -> QCoro::Task<void> {
        co_await handleUpdate(c, kRelease);
        *d = true;
    }(ctx(), done),
                "update: ");
    ASSERT_TRUE(spinUntil([&] { step(); return dm().existing("verifying-update"); }));
    buttonText(view("verifying-update"), "Close")->click();
    ASSERT_TRUE(spinUntil([&] { step(); return *done; }));
    overrides.release("main_get_common");
    // Releasing the held answer after the flow has ended must neither start a download nor open a
    // dialog.
    step(1000);
    EXPECT_TRUE(dm().tags().isEmpty());
    EXPECT_TRUE(commons("main_set_common", "download-new-version").isEmpty());
}

TEST_F(UpdateWindow, CancelWaitsForTheEngineToDropTheDownloadAtMostTenTimes)
{
    struct Case {
        const char* name;
        bool engineDrops;
        int waits;
    };
    for (const Case& c : {Case{"dropped at once", true, 1}, Case{"never acknowledged", false, 10}}) {
        SCOPED_TRACE(c.name);
        overrides.clearCalls();
        if (!c.engineDrops) {
            overrides.answer("main_get_common", [](const auto& args) {
                const std::string& key = args.at(0);
                // Here verification answers the key's tail after the 22-character
                // "verified-download-url-" prefix, and every other key answers {}, so the download
                // is never reported as dropped.
                return dz::Value(key.rfind("verified-download-url-", 0) == 0 ? key.substr(22) : std::string("{}"));
            });
        }
        runDetached(handleUpdate(ctx(), kRelease), "update: ");
        ASSERT_TRUE(spinUntil([&] { step(); return progress() && progress()->polling(); }));
        QPushButton* cancel = nullptr;
        // The last visible button labelled Cancel is taken.
        for (auto* b : window->findChildren<QPushButton*>()) {
            if (b->text() == "Cancel" && b->isVisible()) {
                cancel = b;
            }
        }
        ASSERT_NE(cancel, nullptr);
        cancel->click();
        step();
        EXPECT_FALSE(progress()->polling()) << "the hook stopped the poll";
        EXPECT_EQ(commons("main_set_common", "cancel-downloader").size(), 1);
        const auto asked = [&] { return int(commons("main_get_common", "download-data-*").size()); };
        // Each wait counts as one download-data question: one when the engine drops the download
        // at once, ten before the view gives up otherwise.
        for (int i = 1; i <= c.waits; ++i) {
            ASSERT_NE(progress(), nullptr) << "closed before wait " << i;
            // Each wait is armed once the engine answered the step before it.
            ASSERT_TRUE(spinUntil([&] { step(50); return asked() == i; }));
        }
        ASSERT_TRUE(spinUntil([&] { step(); return progress() == nullptr; }));
        // Three more seconds must bring no further question.
        step(3000);
        EXPECT_EQ(asked(), c.waits);
        overrides.clearCalls();
    }
}

namespace {

// The progress view alone, its poll answered from a script of engine texts.
class PollScript : public UpdateWindow {
protected:
    void setUpEngine(testsupport::EngineOverrides& o) override
    {
        UpdateWindow::setUpEngine(o);
        // One queued answer per call; once the queue is empty the last answer repeats, starting
        // from {}.
        o.answer("main_get_common_sync", [this](const auto&) {
            if (answers.empty()) {
                return dz::Value(last);
            }
            last = answers.front();
            answers.pop_front();
            return dz::Value(last);
        });
    }
    // Starts a view whose download the engine named "7".
    void start()
    {
        // Fresh shared holders on each start, so a second start in one test does not see the first
        // view's id or hook.
        downloadId = std::make_shared<SimpleWrapper<QString>>();
        hook = std::make_shared<SimpleWrapper<std::function<void()>>>();
        // Everything is passed as parameters rather than captures, because the lambda object does
        // not outlive runDetached's task.
        runDetached([](OverlayDialogManager& m, UpdateProgress** out, WindowContext& c,
                       std::shared_ptr<SimpleWrapper<QString>> id,
                       std::shared_ptr<SimpleWrapper<std::function<void()>>> h) -> QCoro::Task<void> {
            // The builder creates the view and writes it through out into view, which the test
            // reads after step().
            const DialogBuilder<bool> b = [&c, out, id, h](const DialogSetState&, const DialogClose<bool>&, QWidget*) {
                *out = new UpdateProgress(c, kRelease, "https://example.invalid/file", id, h);
                return *out;
            };
            co_await m.show<bool>(b);
        }(dm(), &view, ctx(), downloadId, hook),
                    "view: ");
        step();
        ASSERT_NE(view, nullptr);
        // Names the download 7; the view keeps the id in the shared holder, and the later
        // remove-downloader write carries it.
        view->handleDownloadNewVersion(QJsonObject{{"id", "7"}});
        EXPECT_EQ(downloadId->value, "7");
    }
    bool failed() { return dm().existing(kErrorTag); }

    std::deque<std::string> answers;
    std::string last = "{}";
    UpdateProgress* view = nullptr;
    std::shared_ptr<SimpleWrapper<QString>> downloadId;
    std::shared_ptr<SimpleWrapper<std::function<void()>>> hook;
};

} // namespace

TEST_F(PollScript, ThreeUnreadableAnswersAreToleratedTheFourthEndsIt)
{
    // Answers 1 to 3 cannot be read (not JSON, a size given as text, an array). Answers 4 and 5
    // are valid, with an empty or a null error. The sixth, "{", is the fourth unreadable one.
    answers = {"nonsense", R"({"total_size":100,"downloaded_size":"ten","finished":false})", "[]",
               R"({"total_size":100,"downloaded_size":10,"finished":false,"error":""})",
               R"({"total_size":100,"downloaded_size":20,"finished":false,"error":null})", "{"};
    start();
    for (int i = 0; i < 5; ++i) {
        step(UpdateProgress::kPollMs);
        ASSERT_FALSE(failed()) << "answer " << i + 1;
    }
    // Good answers do not reset the failure count: three failures are kept, and the last readable
    // size, 20, is kept as well.
    EXPECT_EQ(view->readFailures(), 3);
    EXPECT_EQ(view->receivedBytes(), 20);
    // The fourth unreadable answer ends the download with the error box, although two good answers
    // came in between.
    step(UpdateProgress::kPollMs);
    EXPECT_TRUE(failed());
    QWidget* box = dm().viewOf(kErrorTag);
    EXPECT_NE(buttonText(box, "Download"), nullptr);
    EXPECT_NE(buttonText(box, "Retry"), nullptr);
    EXPECT_NE(buttonText(box, "Close"), nullptr);
    EXPECT_EQ(window->findChild<UpdateProgress*>(), nullptr) << "the error closed the download dialog";
}

TEST_F(PollScript, EachFailureCauseEndsInTheErrorDialog)
{
    struct Case {
        const char* name;
        std::deque<std::string> answers;
    };
    const Case cases[] = {
        {"engine error", {"error:disk full"}},
        {"error member", {R"({"total_size":10,"downloaded_size":1,"finished":false,"error":"timeout"})"}},
        {"size 0", {R"({"total_size":0,"downloaded_size":0,"finished":true})"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Closes the previous case's dialogs, so failed() sees only this case's box.
        dm().dismissAll();
        step();
        view = nullptr;
        answers = c.answers;
        start();
        step(UpdateProgress::kPollMs);
        EXPECT_TRUE(failed());
    }
    // Over the three cases, remove-downloader is written once, with id 7.
    EXPECT_EQ(commons("main_set_common", "remove-downloader"), QStringList{"7"}) << "only the finished one is removed";
}

TEST_F(PollScript, WithoutATotalTheBarStaysEmptyAndPollsOnUntilTheEngineStalls)
{
    // There is no total_size, so finished alone does not complete the download and the bar stays
    // at 0; after the queue the second answer repeats unchanged.
    answers = {R"({"downloaded_size":10,"finished":true})", R"({"downloaded_size":20,"finished":true})"};
    start();
    step(UpdateProgress::kPollMs);
    step(UpdateProgress::kPollMs);
    EXPECT_EQ(view->bar()->value(), 0);
    EXPECT_TRUE(view->polling());
    // The same answer for five minutes: the engine is taken for stalled.
    for (qint64 t = 0; t < UpdateProgress::kStallMs - UpdateProgress::kPollMs; t += UpdateProgress::kPollMs) {
        clock->advance(UpdateProgress::kPollMs);
    }
    step();
    EXPECT_FALSE(failed());
    // The final period reaches kStallMs of unchanged answers, and the view fails.
    step(UpdateProgress::kPollMs);
    EXPECT_TRUE(failed());
}

TEST_F(PollScript, FinishedAboveTheTotalCompletesAndRetryStartsAfresh)
{
    // A downloaded size above the total, with finished set, counts as complete.
    answers = {R"({"total_size":100,"downloaded_size":150,"finished":true})"};
    start();
    step(UpdateProgress::kPollMs);
    EXPECT_EQ(commons("main_set_common", "remove-downloader"), QStringList{"7"});
    EXPECT_FALSE(failed());
    EXPECT_EQ(window->findChild<UpdateProgress*>(), nullptr) << "the update box replaced the download dialog";

    // A failed view's Retry: a fresh verification and download dialog; the old handlers are gone.
    answers = {"error:gone"};
    view = nullptr;
    start();
    step(UpdateProgress::kPollMs);
    ASSERT_TRUE(failed());
    const auto started = commons("main_set_common", "download-new-version").size();
    // Retry verifies again, with exactly one verification question, and starts a second download.
    buttonText(dm().viewOf(kErrorTag), "Retry")->click();
    ASSERT_TRUE(spinUntil([&] { step(); return window->findChild<UpdateProgress*>() != nullptr; }));
    EXPECT_EQ(commons("main_get_common", "verified-download-url-*").size(), 1);
    EXPECT_EQ(commons("main_set_common", "download-new-version").size(), started + 1);
}

TEST_F(UpdateWindow, TheDirectoryDialogAnswersTrueOnlyForContinue)
{
    struct Case {
        const char* name;
        bool isError;
        const char* press;  // null: a click outside
        std::optional<bool> want;
        QStringList buttons;
    };
    const Case cases[] = {
        {"warning, Continue", false, "Continue", true, {"Cancel", "Continue"}},
        {"warning, Cancel", false, "Cancel", false, {"Cancel", "Continue"}},
        {"warning, outside", false, nullptr, false, {"Cancel", "Continue"}},
        {"error, OK", true, "OK", false, {"OK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = std::make_shared<std::optional<bool>>();
        runDetached([](WindowContext& w, bool e, std::shared_ptr<std::optional<bool>> r) -> QCoro::Task<void> {
            *r = co_await showDirectoryDialog(w, "the message", e);
        }(ctx(), c.isError, result),
                    "dialog: ");
        step();
        ASSERT_EQ(dm().tags().size(), 1);
        QWidget* v = dm().viewOf(dm().tags().first());
        QStringList labels;
        for (auto* b : v->findChildren<QPushButton*>()) {
            labels << b->text();
        }
        EXPECT_EQ(labels, c.buttons);
        EXPECT_NE(v->findChild<QLabel*>("dialogTitleText")->text(), QString());
        if (c.press) {
            buttonText(v, c.press)->click();
        } else {
            // The mask is two levels above the dialog view; a click at its corner lands outside
            // the dialog and ends it with false.
            QWidget* mask = v->parentWidget()->parentWidget();
            QTest::mouseClick(mask, Qt::LeftButton, {}, QPoint(2, 2));
        }
        ASSERT_TRUE(spinUntil([&] { step(); return result->has_value(); }));
        EXPECT_EQ(*result, c.want);
    }
}

namespace {

// The install page's body in the window, with the engine's install answers scripted.
class InstallBody : public UpdateWindow {
protected:
    void setUpEngine(testsupport::EngineOverrides& o) override
    {
        UpdateWindow::setUpEngine(o);
        // Each answer reads its field at call time, so a test sets the field before open().
        o.answer("install_install_options", [this](const auto&) { return dz::Value(installOptions); });
        o.answer("install_install_path", [this](const auto&) { return dz::Value(installPath.toStdString()); });
        o.answer("main_is_installed", [this](const auto&) { return dz::Value(installed); });
        o.watch("install_install_me");
        o.watch("install_run_without_install");
    }
    InstallPageBody* open()
    {
        // The body is added to the page's layout, and one step lets its startup queries run.
        body = new InstallPageBody(ctx());
        page->layout()->addWidget(body);
        body->show();
        step();
        return body;
    }
    QCheckBox* box(const char* name) { return body->findChild<QCheckBox*>(name); }
    QPushButton* button(const char* name) { return body->findChild<QPushButton*>(name); }
    bool warningShown()
    {
        auto* w = body->findChild<InstallDirectoryWarning*>();
        // isVisibleTo judges visibility relative to the body, not the screen.
        return w && w->isVisibleTo(body);
    }
    QList<std::vector<std::string>> installs()
    {
        QList<std::vector<std::string>> out;
        for (const auto& c : overrides.calls("install_install_me")) {
            out << c;
        }
        return out;
    }

    // Start menu and desktop shortcuts on, the printer off.
    std::string installOptions = R"({"STARTMENUSHORTCUTS":"1","DESKTOPSHORTCUTS":"1","PRINTER":"0"})";
    // A path that does not exist, which needs no directory warning.
    QString installPath = "/nowhere/ondaro-missing";
    bool installed = false;
    InstallPageBody* body = nullptr;
    QTemporaryDir temp;
};

} // namespace

TEST_F(InstallBody, TheOptionsAndThePrinterStatusAtStart)
{
    struct Case {
        const char* name;
        std::string options;
        std::optional<std::string> printerAnswer;  // none: no answer within 5 s
        bool start, desktop, printer;
        int printerQueries;
    };
    // Missing members count as on for the shortcuts and off for the printer. Only PRINTER 1 asks
    // is-printer-installed, and when no answer comes within 5 s the printer stays off.
    const Case cases[] = {
        {"no members", "{}", "true", true, true, false, 0},
        {"all off", R"({"STARTMENUSHORTCUTS":"0","DESKTOPSHORTCUTS":"0","PRINTER":"0"})", "true", false, false, false, 0},
        {"printer, installed", R"({"PRINTER":"1"})", "true", true, true, true, 1},
        {"printer, not installed", R"({"PRINTER":"1"})", "false", true, true, false, 1},
        {"printer, no answer", R"({"PRINTER":"1"})", std::nullopt, true, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        overrides.clearCalls();
        installOptions = c.options;
        const bool holds = !c.printerAnswer;
        if (holds) {
            overrides.hold("main_get_common");
        } else {
            overrides.answer("main_get_common", [a = *c.printerAnswer](const auto&) { return dz::Value(a); });
        }
        open();
        if (holds) {
            // While the status loads only Cancel works.
            EXPECT_TRUE(body->progressShown.value());
            EXPECT_FALSE(button("acceptAndInstall")->isEnabled());
            EXPECT_FALSE(box("printer")->isEnabled());
            EXPECT_TRUE(button("installCancel")->isEnabled());
            // A click during loading leaves the option at the case's value.
            box("startMenuShortcuts")->click();
            EXPECT_EQ(body->startMenuShortcuts.value(), c.start);
        }
        // While the answer is held, each 500 ms step moves the clock toward the 5 s limit.
        ASSERT_TRUE(spinUntil([&] { step(holds ? 500 : 0); return !body->progressShown.value(); }));
        EXPECT_EQ(body->startMenuShortcuts.value(), c.start);
        EXPECT_EQ(body->desktopIconOption.value(), c.desktop);
        EXPECT_EQ(body->printerOption.value(), c.printer);
        EXPECT_EQ(box("printer")->isChecked(), c.printer);
        EXPECT_TRUE(button("acceptAndInstall")->isEnabled());
        EXPECT_EQ(commons("main_get_common", "is-printer-installed").size(), c.printerQueries);
        if (holds) {
            // The held answer is released, so it does not carry over into the next case.
            overrides.release("main_get_common");
            step();
        }
        // Deleting the body also removes it from the page's layout before the next case opens a
        // new one.
        delete body;
    }
}

TEST_F(InstallBody, TheHeadlineKeepsItsSizeUnderTheWindowsStyleSheet)
{
    open();
    // The window's style sheet gives every widget the body text size.
    body->window()->setStyleSheet(MyTheme::styleSheet(false));
    step();
    auto* title = body->findChild<QLabel*>("installTitle");
    ASSERT_NE(title, nullptr);
    // The headline keeps 28 px even though the style sheet gives every widget the body text size.
    EXPECT_EQ(title->fontInfo().pixelSize(), 28);
}

TEST_F(InstallBody, InstallingSendsTheChosenOptionsAndPath)
{
    open();
    ASSERT_FALSE(warningShown()) << "a path that does not exist needs no warning";
    body->setPath(temp.path());
    step();
    ASSERT_FALSE(warningShown()) << "an empty directory needs none either";
    box("desktopIcon")->click();
    EXPECT_FALSE(body->desktopIconOption.value());
    button("acceptAndInstall")->click();
    ASSERT_TRUE(spinUntil([&] { step(); return !installs().isEmpty(); }));
    // Only the start menu remains; the first argument is the option text with a leading space, the
    // second is the path.
    EXPECT_EQ(installs().first(), (std::vector<std::string>{" startmenu", temp.path().toStdString()}));
    EXPECT_TRUE(dm().tags().isEmpty());
    // Installing for the rest of the window's life.
    EXPECT_TRUE(body->progressShown.value());
    for (const char* name : {"acceptAndInstall", "installCancel", "changePath", "runWithoutInstall"}) {
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    }
    // The start menu option was on and the box is disabled, so the click changes nothing.
    box("startMenuShortcuts")->click();
    EXPECT_TRUE(body->startMenuShortcuts.value());
}

TEST_F(InstallBody, ADirectoryThatHoldsFilesIsConfirmedFirst)
{
    QFile f(temp.filePath("old.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    open();
    body->setPath(temp.path());
    step();
    EXPECT_TRUE(warningShown());
    EXPECT_EQ(body->findChild<QLabel*>("installDirectoryWarningText")->text(),
              translate(ctx(), "install-directory-not-empty-tip"));
    // Orange as the page draws it (a colour that loses to the window's style sheet would not be).
    QLabel* tip = body->findChild<QLabel*>("installDirectoryWarningText");
    const QColor ink = testsupport::textOnBackground(testsupport::windowPixels(tip), testsupport::rectOnWindow(tip)).text;
    EXPECT_TRUE(ink.red() >= 200 && ink.green() >= 100 && ink.green() <= 200 && ink.blue() <= 110)
        << ink.name().toStdString();

    button("acceptAndInstall")->click();
    ASSERT_TRUE(spinUntil([&] { step(); return dm().tags().size() == 1; }));
    QWidget* dialog = dm().viewOf(dm().tags().first());
    // The dialog text ends with a line break followed by the path.
    EXPECT_TRUE(dialog->findChild<QLabel*>("directoryDialogText")->text().endsWith("\n" + temp.path()));
    // Install stays disabled while the dialog is open; Cancel enables it again and installs
    // nothing.
    EXPECT_FALSE(button("acceptAndInstall")->isEnabled());
    buttonText(dialog, "Cancel")->click();
    ASSERT_TRUE(spinUntil([&] { step(); return button("acceptAndInstall")->isEnabled(); }));
    EXPECT_TRUE(installs().isEmpty());

    button("acceptAndInstall")->click();
    ASSERT_TRUE(spinUntil([&] { step(); return dm().tags().size() == 1; }));
    buttonText(dm().viewOf(dm().tags().first()), "Continue")->click();
    ASSERT_TRUE(spinUntil([&] { step(); return !installs().isEmpty(); }));
    EXPECT_EQ(installs().first().at(1), temp.path().toStdString());
}

TEST_F(InstallBody, TheCurrentInstallationsOwnDirectoryNeverWarns)
{
    QFile f(temp.filePath("ondaro.exe"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    installed = true;
    // The engine reports an installation in temp, and temp holds a file, so the directory is not
    // empty.
    installPath = temp.path();
    open();
    // The same place, spelled otherwise.
    body->setPath(temp.path() + "/./");
    step();
    EXPECT_FALSE(warningShown());
    // The test expects ./ and ../ spellings of the installed directory to match it.
    EXPECT_FALSE(needsDirectoryWarning(ctx(), temp.path() + "/../" + QDir(temp.path()).dirName()));
    installed = false;
    // Once nothing is installed, the same non-empty directory needs a warning.
    EXPECT_TRUE(needsDirectoryWarning(ctx(), temp.path()));
}

TEST_F(InstallBody, ADirectoryThatCannotBeInspectedIsAnErrorAndInstallsNothing)
{
    QFile f(temp.filePath("a-file"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    open();
    // A file cannot be inspected as a directory: needsWarning has no value, yet the warning still
    // shows.
    body->setPath(temp.filePath("a-file"));
    step();
    auto* warning = body->findChild<InstallDirectoryWarning*>();
    ASSERT_NE(warning, nullptr);
    EXPECT_FALSE(warning->needsWarning().has_value());
    EXPECT_TRUE(warningShown());
    button("acceptAndInstall")->click();
    ASSERT_TRUE(spinUntil([&] { step(); return dm().tags().size() == 1; }));
    QWidget* dialog = dm().viewOf(dm().tags().first());
    // The error dialog has only OK and never Continue, so nothing can be installed from it.
    ASSERT_NE(buttonText(dialog, "OK"), nullptr);
    EXPECT_EQ(buttonText(dialog, "Continue"), nullptr);
    buttonText(dialog, "OK")->click();
    ASSERT_TRUE(spinUntil([&] { step(); return button("acceptAndInstall")->isEnabled(); }));
    EXPECT_TRUE(installs().isEmpty());
}

TEST_F(InstallBody, ChangePathRunWithoutInstallAndClosingTheWindow)
{
    open();
    const QString before = body->path();
    picker.chosen.reset();
    button("changePath")->click();
    step();
    EXPECT_EQ(body->path(), before) << "a cancelled picker changes nothing";
    picker.chosen = temp.path();
    button("changePath")->click();
    const QString name = waitForTask(ctx().engine().mainGetAppName());
    ASSERT_TRUE(spinUntil([&] { step(); return body->path() != before; }));
    // The chosen directory followed by the app name, with native separators.
    EXPECT_EQ(body->path(), QDir::toNativeSeparators(temp.path() + "/" + name));

    button("runWithoutInstall")->click();
    ASSERT_TRUE(spinUntil([&] { step(); return overrides.calls("install_run_without_install").size() == 1; }));
    EXPECT_TRUE(installs().isEmpty());

    // The window's close: the global bundle closes, then the window really does.
    QCloseEvent close;
    QCoreApplication::sendEvent(window.get(), &close);
    // The close event is refused at first; the window closes later through the window operations,
    // after preventClose is turned off.
    EXPECT_FALSE(close.isAccepted());
    ASSERT_TRUE(spinUntil([&] { step(); return windowLog.contains("close -1"); }));
    EXPECT_TRUE(ffi->closed);
    EXPECT_EQ(windowLog, (QStringList{"preventClose -1 off", "close -1"}));
    button("installCancel")->click();
    EXPECT_EQ(windowLog.last(), "close -1");
}
