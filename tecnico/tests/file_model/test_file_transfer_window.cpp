// The file-transfer window on the stand-in: a tab per peer holding its own session bundle, both
// panes and the job list; a transfer through the tab's bundle; the window's calls and its close
// button; a closed tab gives its bundle back.
#include <QJsonDocument>
#include <QListView>
#include <QTableView>

#include "common/widgets/tab_controller.h"
#include "desktop/pages/file_manager_page.h"
#include "desktop/screen/file_transfer_screen.h"
#include "desktop/widgets/file_manager_view.h"
#include "file_model_fixture.h"
#include "generated_bridge/talvoren_impl.h"

using namespace filemodeltest;

namespace {

class FileTransferWindow : public FileModelTest {
protected:
    void TearDown() override
    {
        if (screen) {
            screen->tabPage()->controller().clear();
            pump(500);
        }
        screen.reset();
        settle();
        FileModelTest::TearDown();
    }

    FileManagerTabPage& open(const QString& peer)
    {
        screen = std::make_unique<DesktopFileTransferScreen>(ctx(), QJsonObject{{"windowId", 5}, {"id", peer}},
                                                             window.get());
        screen->setGeometry(0, 0, 900, 640);
        screen->show();
        settle();
        return *screen->tabPage();
    }
    DesktopTabController& tabs() const { return screen->tabPage()->controller(); }
    QStringList keys() const
    {
        QStringList out;
        for (const TabInfo& t : tabs().tabs()) {
            out << t.key;
        }
        return out;
    }
    FileManagerPage* page(const QString& key) const
    {
        for (const TabInfo& t : tabs().tabs()) {
            if (t.key == key) {
                return qobject_cast<FileManagerPage*>(t.page.data());
            }
        }
        return nullptr;
    }
    static QStringList rows(FileManagerView* pane)
    {
        QStringList out;
        auto* model = pane->list()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            out << model->index(r, 0).data(Qt::ToolTipRole).toString();
        }
        return out;
    }
    void call(const QString& method, const QJsonObject& args = {})
    {
        const QVariant argument = args.isEmpty() ? QVariant() : QVariant(QString::fromUtf8(QJsonDocument(args).toJson()));
        run(screen->tabPage()->handleCall(method, argument, 0));
        settle();
    }
    // Closed pages go at the next deferred deletion.
    FFI* registered(const QString& peer)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ctx().registry().find<FFI>(fileTransferRegistryTag(peer));
    }

    std::unique_ptr<DesktopFileTransferScreen> screen;
};

} // namespace

TEST_F(FileTransferWindow, ATabListsBothSidesRunsATransferAndGivesItsBundleBackWhenClosed)
{
    resetSandbox("ft");
    write(sandbox("ft") + "/report.txt", "remote bytes");
    write(local.path() + "/mine.txt", "x");
    open("ft");
    ASSERT_EQ(keys(), QStringList{"ft"});
    FileManagerPage* tab = page("ft");
    ASSERT_NE(tab, nullptr);
    FFI* ffi = tab->ffi();
    ASSERT_NE(ffi, nullptr);
    EXPECT_EQ(registered("ft"), ffi);
    EXPECT_TRUE(tab->showsEmptyJobList());
    // "Connecting..." on the tab's own layer until the peer answers.
    EXPECT_TRUE(pumpUntil([&] { return !ffi->dialogManager.tags().isEmpty() || ffi->ffiModel.pi.isSet; }));
    ASSERT_TRUE(pumpUntil([&] { return ffi->ffiModel.pi.isSet && rows(tab->remotePane()).contains("report.txt"); }))
        << rows(tab->remotePane()).join(',').toStdString();
    EXPECT_TRUE(pumpUntil([&] { return ffi->dialogManager.tags().isEmpty(); })) << "the connecting dialog stays";

    FileController& localSide = ffi->fileModel.localController;
    ASSERT_TRUE(run(localSide.openDirectory(local.path())));
    settle();
    EXPECT_EQ(rows(tab->localPane()), QStringList{"mine.txt"});

    FileController& remoteSide = ffi->fileModel.remoteController;
    for (const EntryRef& e : remoteSide.directory().entries) {
        if (e->name == QLatin1String("report.txt")) {
            remoteSide.selectedItems().add(e);
        }
    }
    run(remoteSide.sendFiles(remoteSide.selectedItems(), localSide.directoryData()));
    EXPECT_TRUE(pumpUntil([&] { return read(local.path() + "/report.txt") == "remote bytes"; }));
    EXPECT_FALSE(tab->showsEmptyJobList());
    EXPECT_EQ(tab->jobList()->model()->rowCount(), 1);
    EXPECT_TRUE(pumpUntil([&] { return ffi->fileModel.jobController.job(0).state == JobState::done; }));

    tabs().closeBy(QStringLiteral("ft"));
    EXPECT_TRUE(pumpUntil([&] { return registered("ft") == nullptr; })) << "the registry keeps the closed tab's bundle";
    EXPECT_TRUE(keys().isEmpty());
}

TEST_F(FileTransferWindow, EachPeerHasOneTabWithItsOwnBundleAndOnDestroyClosesThemAll)
{
    open("ft");
    call("new_file_transfer", {{"id", "ft132"}, {"password", "pw"}, {"loginMethod", ""}});
    ASSERT_EQ(keys(), QStringList({"ft", "ft132"}));
    EXPECT_EQ(tabs().selectedTab()->key, "ft132");
    FileManagerPage* first = page("ft");
    FileManagerPage* second = page("ft132");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->ffi(), second->ffi());
    EXPECT_EQ(registered("ft"), first->ffi());
    EXPECT_EQ(registered("ft132"), second->ffi());
    EXPECT_NE(first->jobList()->model(), second->jobList()->model());

    // An open peer is selected, not opened twice.
    call("new_file_transfer", {{"id", "ft"}});
    EXPECT_EQ(keys(), QStringList({"ft", "ft132"}));
    EXPECT_EQ(tabs().selectedTab()->key, "ft");
    EXPECT_EQ(page("ft"), first);

    call("onDestroy");
    EXPECT_TRUE(keys().isEmpty());
    EXPECT_TRUE(pumpUntil([&] { return registered("ft") == nullptr && registered("ft132") == nullptr; }));
}

TEST_F(FileTransferWindow, TheCloseButtonClosesEveryTabWhenNoConfirmationIsAsked)
{
    run(ctx().engine().mainSetLocalOption(QStringLiteral("enable-confirm-closing-tabs"), QStringLiteral("N")));
    for (const int n : {1, 2}) {
        open("ft");
        if (n == 2) {
            call("new_file_transfer", {{"id", "ft132"}});
        }
        ASSERT_EQ(keys().size(), n);
        EXPECT_EQ(run(screen->tabPage()->handleWindowCloseButton()), std::optional<bool>(true)) << n;
        EXPECT_TRUE(keys().isEmpty()) << n;
        pump(500);
        screen.reset();
        settle();
    }
}
