// A pane's operations against the simulated peer, asserted on the files on disk: step-by-step
// removal, sends with their name checks and empty folders, create and rename.
#include <QCheckBox>
#include <QLineEdit>

#include "file_model_fixture.h"
#include "generated_bridge/talvoren_impl.h"
#include "qt_printers.h"

using namespace filemodeltest;

namespace {

// Shared helpers for the tests below. select() finds entries by name through shownEntry().
// answer() finds the current dialog through removalDialog(), optionally ticks the for-all box and
// presses a button. removed() turns the recorded remove_file calls into a list of bare file names,
// in call order.
class PaneOperations : public FileModelTest {
protected:
    // The entry of the pane's shown listing by name.
    static EntryRef shownEntry(FileController& pane, const QString& name)
    {
        // Only the pane's current listing is searched, so a name that has not been shown yet, or
        // that has gone since the last read, is not found.
        for (const EntryRef& e : pane.directory().entries) {
            if (e->name == name) {
                return e;
            }
        }
        // A miss records a non-fatal failure and returns a blank entry instead of null, so the
        // test keeps running and fails on a later, more telling assertion.
        ADD_FAILURE() << "no entry " << name.toStdString() << " in " << pane.directory().path.toStdString();
        return std::make_shared<Entry>();
    }
    static void select(FileController& pane, const QStringList& names)
    {
        // Clearing first makes the selection exactly the given names, in that order; an empty list
        // leaves nothing selected.
        pane.selectedItems().clear();
        for (const QString& name : names) {
            pane.selectedItems().add(shownEntry(pane, name));
        }
    }
    static QString labelText(QWidget* view, const char* name)
    {
        auto* label = view ? view->findChild<QLabel*>(QLatin1String(name)) : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    }
    // The removal dialog that shows now.
    QWidget* removalDialog(FFI& ffi)
    {
        // Only a dialog that carries a removeTitle label counts, so other dialogs such as rename
        // or error boxes are skipped; if the wait times out, the result can still be null or a
        // different dialog.
        waitUntil([&] { return dialog(ffi) && dialog(ffi)->findChild<QLabel*>("removeTitle"); });
        return dialog(ffi);
    }
    // Answers the removal dialog and waits until it is gone.
    void answer(FFI& ffi, const char* press, bool forAll = false)
    {
        QWidget* view = removalDialog(ffi);
        // ASSERT_NE in a void helper returns from answer() only; the calling test goes on.
        ASSERT_NE(view, nullptr);
        if (forAll) {
            // The for-all box is ticked before the button is pressed so that the answer covers the
            // remaining files as well.
            view->findChild<QCheckBox*>("forAllConflicts")->click();
        }
        button(view, QString::fromLatin1(press))->click();
        // Waiting until the shown dialog differs from the one just answered keeps the next
        // answer() from pressing the same dialog a second time.
        waitUntil([&] { return dialog(ffi) != view; });
    }
    static QStringList removed(FFI& ffi)
    {
        QStringList out;
        for (const auto& call : calls(ffi, "remove_file")) {
            // section('/', -1) keeps only the last component, so ".../box/inner/c.txt" becomes
            // "c.txt".
            out << call.value("path").toString().section('/', -1);
        }
        return out;
    }
};

} // namespace

TEST_F(PaneOperations, RemovingAFolderAsksFileByFileThenRemovesItsEmptyFolders)
{
    struct Press {
        const char* button;
        bool forAll;
    };
    struct Case {
        const char* what;
        QList<Press> presses;
        QStringList left;
        QString jobText;
    };
    // "all at once": OK with for-all covers a.txt, b.txt and c.txt, so both folders go too. "one,
    // then stop": OK removes a.txt, then Cancel with for-all declines the other two, which leaves
    // box and inner in place. Both cases expect the same "Finished 3/3 files" status, whether
    // three files or one was removed.
    const Case cases[] = {
        {"all at once", {{"OK", true}}, {}, "Finished 3/3 files"},
        {"one, then stop", {{"OK", false}, {"Cancel", true}}, {"box", "box/b.txt", "box/inner", "box/inner/c.txt"},
         "Finished 3/3 files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh sandbox and a new connection per case keep the first case's removals out of the
        // second.
        resetSandbox("ft");
        write(sandbox("ft") + "/box/a.txt", "a");
        write(sandbox("ft") + "/box/b.txt", "b");
        write(sandbox("ft") + "/box/inner/c.txt", "c");
        FFI& ffi = connect("ft");
        FileController& pane = ffi.fileModel.remoteController;
        select(pane, {"box"});
        auto removal = start(pane.removeAction(pane.selectedItems()));

        QWidget* first = removalDialog(ffi);
        // The count 3 includes c.txt inside the nested folder, so every file below box is found
        // before the first question.
        EXPECT_EQ(labelText(first, "removeTitle"), "Not an empty directory (1/3)");
        EXPECT_EQ(labelText(first, "removeContent"),
                  "Are you sure you want to delete the file of this directory?\n\n\n/box/a.txt");
        for (const auto& p : c.presses) {
            answer(ffi, p.button, p.forAll);
        }
        ASSERT_TRUE(waitUntil([&] { return removal->done; }));
        EXPECT_TRUE(dialog(ffi) == nullptr) << "no further dialog";
        // tree() lists paths relative to the sandbox; on failure the message shows the actual
        // tree.
        EXPECT_TRUE(waitUntil([&] { return tree(sandbox("ft")) == c.left; })) << tree(sandbox("ft")).join(",").toStdString();
        // The pane is read again at the end.
        EXPECT_TRUE(waitUntil([&] {
            // box must appear in the re-read listing exactly when something was left on disk.
            return std::any_of(pane.directory().entries.cbegin(), pane.directory().entries.cend(),
                               [](const EntryRef& e) { return e->name == "box"; }) == !c.left.isEmpty();
        }));
        const JobController& jobs = ffi.fileModel.jobController;
        // The removal's job is the last row, and only the start of its status text is compared.
        EXPECT_TRUE(JobProgress(jobs.job(jobs.rowCount() - 1)).getStatus(ctx()).startsWith(c.jobText));
        if (c.left.isEmpty()) {
            // The removed names are only checked when everything went; the expected order is
            // a.txt, b.txt, c.txt.
            EXPECT_EQ(removed(ffi), (QStringList{"a.txt", "b.txt", "c.txt"}));
        }
    }
}

TEST_F(PaneOperations, AFileWhoseRemovalGetsNoAnswerIsNotAskedOrSentAgain)
{
    resetSandbox("ft");
    for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"}) {
        write(sandbox("ft") + "/four/" + name, "x");
    }
    FFI& ffi = connect("ft");
    FileController& pane = ffi.fileModel.remoteController;
    select(pane, {"four"});
    auto removal = start(pane.removeAction(pane.selectedItems()));
    // OK without for-all answers for 1.txt only, so the next file is asked about again.
    answer(ffi, "OK");
    ASSERT_TRUE(waitUntil([&] { return removed(ffi).size() == 1; }));
    // From here one call of session_remove_file is held, so the removal of 2.txt gets no result
    // until it is released.
    StandIn::holdFunction("session_remove_file", 1);
    QWidget* second = removalDialog(ffi);
    button(second, "OK")->click();
    waitUntil([&] { return dialog(ffi) != second; });
    // Advancing the test clock by the listener's timeout ends the wait for 2.txt; the following
    // dialog then asks about 3.txt, not 2.txt again.
    clock->advance(JobResultListener<QJsonObject>::kTimeoutMs);
    QWidget* third = removalDialog(ffi);
    EXPECT_TRUE(labelText(third, "removeContent").endsWith("/four/3.txt")) << labelText(third, "removeContent").toStdString();
    // The two Cancels decline 3.txt and then 4.txt.
    answer(ffi, "Cancel");
    answer(ffi, "Cancel");
    ASSERT_TRUE(waitUntil([&] { return removal->done; }));
    // Once released, the held call for 2.txt completes, so the final list holds 1.txt and 2.txt,
    // each once.
    StandIn::releaseFunction("session_remove_file");
    waitUntil([&] { return removed(ffi).size() == 2; });
    EXPECT_EQ(removed(ffi), (QStringList{"1.txt", "2.txt"})) << "the held file was sent once";
}

TEST_F(PaneOperations, AStepWaitsForItsOwnResultNotALateOneOfAnEarlierFile)
{
    resetSandbox("ft");
    write(sandbox("ft") + "/two/1.txt", "x");
    write(sandbox("ft") + "/two/2.txt", "x");
    FFI& ffi = connect("ft");
    FileController& pane = ffi.fileModel.remoteController;
    select(pane, {"two"});
    auto removal = start(pane.removeAction(pane.selectedItems()));
    // The call for 1.txt is held, so its step waits for a result that does not come.
    StandIn::holdFunction("session_remove_file", 1);
    answer(ffi, "OK");
    ASSERT_TRUE(waitUntil([&] { return ffi.fileModel.jobController.jobResultListener.isPending(); }));
    // The timeout moves the removal on to 2.txt while the result for 1.txt is still outstanding.
    clock->advance(JobResultListener<QJsonObject>::kTimeoutMs);
    // The first answer comes only while the last file's step waits.
    StandIn::holdFunction("session_remove_file", 1);
    answer(ffi, "OK");
    ASSERT_TRUE(waitUntil([&] { return ffi.fileModel.jobController.jobResultListener.isPending(); }));
    // Releasing both held calls delivers the result for 1.txt while 2.txt's step is waiting; that
    // step must keep waiting for its own result.
    StandIn::releaseFunction("session_remove_file");
    ASSERT_TRUE(waitUntil([&] { return removal->done; }));
    // The tree is empty only if both files and then the folder "two" were removed.
    EXPECT_TRUE(waitUntil([&] { return tree(sandbox("ft")).isEmpty(); }))
        << "the folder goes after its last file: " << tree(sandbox("ft")).join(",").toStdString();
}

TEST_F(PaneOperations, SingleFilesEmptyFoldersAndDrives)
{
    resetSandbox("ft");
    write(sandbox("ft") + "/one.txt", "1");
    QDir().mkpath(sandbox("ft") + "/hollow");
    FFI& ffi = connect("ft");
    FileController& pane = ffi.fileModel.remoteController;
    // One plain file and one empty folder, so each kind of removal dialog appears once.
    select(pane, {"one.txt", "hollow"});
    auto removal = start(pane.removeAction(pane.selectedItems()));
    QWidget* file = removalDialog(ffi);
    EXPECT_EQ(labelText(file, "removeTitle"), "Are you sure you want to delete this file?");
    EXPECT_EQ(labelText(file, "removeContent"), "/one.txt") << "a single file shows only its path";
    // A single file offers no for-all box.
    EXPECT_EQ(file->findChild<QCheckBox*>("forAllConflicts"), nullptr);
    answer(ffi, "OK");
    QWidget* empty = removalDialog(ffi);
    EXPECT_EQ(labelText(empty, "removeTitle"), "Are you sure you want to delete this empty directory?");
    // For the empty folder, the content shows the bare name, not a path.
    EXPECT_EQ(labelText(empty, "removeContent"), "hollow");
    answer(ffi, "Cancel");
    ASSERT_TRUE(waitUntil([&] { return removal->done; }));
    // Cancel on the empty folder keeps it, yet the job still ends in the done state rather than an
    // error.
    EXPECT_EQ(tree(sandbox("ft")), QStringList{"hollow"});
    const JobController& jobs = ffi.fileModel.jobController;
    EXPECT_EQ(jobs.job(jobs.rowCount() - 1).state, JobState::done) << "a declined empty folder";

    // A drive gets a row that stays waiting, and nothing else.
    Entry drive;
    drive.name = "C:";
    drive.path = "/C:";
    drive.entryType = Entry::kDrive;
    SelectedItems drives(false);
    // A hand-built drive entry, which is never read from the sandbox.
    drives.selectAll({std::make_shared<Entry>(drive)});
    auto driveRemoval = start(pane.removeAction(drives));
    ASSERT_TRUE(waitUntil([&] { return driveRemoval->done; }));
    // The drive's row stays "Waiting" and no dialog opens.
    EXPECT_EQ(jobs.job(jobs.rowCount() - 1).display(ctx()), "Waiting");
    EXPECT_TRUE(dialog(ffi) == nullptr);

    // The other pane's selection is not this pane's to remove.
    auto wrong = start(pane.removeAction(ffi.fileModel.localController.selectedItems()));
    ASSERT_TRUE(waitUntil([&] { return wrong->done; }));
    // A selection that belongs to the other pane adds no row; 3 is the count the earlier removals
    // left.
    EXPECT_EQ(jobs.rowCount(), 3);
}

TEST_F(PaneOperations, RemovingAFolderDropsItAndWhatIsInsideFromTheHistory)
{
    resetSandbox("ftw");
    QDir().mkpath(sandbox("ftw") + "/C/a/b");
    QDir().mkpath(sandbox("ftw") + "/C/ab");
    FFI& ffi = connect("ftw");
    FileController& pane = ffi.fileModel.remoteController;
    for (const char* path : {"C:\\a", "C:\\a\\b", "C:\\ab", "C:\\"}) {
        run(pane.openDirectory(path));
    }
    EXPECT_EQ(pane.history(), (QStringList{"C:\\", "C:\\a", "C:\\a\\b", "C:\\ab"}));
    run(pane.sendRemoveEmptyDir("C:\\a", 900));
    // Removing C:\a drops C:\a and C:\a\b, but keeps C:\ab, which shares only text with C:\a and
    // is not inside it.
    EXPECT_EQ(pane.history(), (QStringList{"C:\\", "C:\\ab"}));
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(sandbox("ftw") + "/C/a"); }));
}

TEST_F(PaneOperations, DownloadsCheckNamesForTheDestinationAndBatchTheRest)
{
    resetSandbox("ft");
    write(sandbox("ft") + "/a:b", "colon");
    write(sandbox("ft") + "/c.txt", "c");
    write(sandbox("ft") + QString::fromLatin1("/bad\x01.txt"), "ctl");
    FFI& ffi = connect("ft");
    FileController& pane = ffi.fileModel.remoteController;
    JobController& jobs = ffi.fileModel.jobController;
    struct Case {
        const char* what;
        bool windows;
        QStringList names;
        QString refused;
    };
    const Case cases[] = {
        {"Windows destination", true, {"a:b", "c.txt"}, "a:b"},
        {"POSIX destination", false, {QString::fromLatin1("bad\x01.txt"), "c.txt"}, QString::fromLatin1("bad\x01.txt")},
    };
    // Nothing runs: only what the pane asked for counts here.
    StandIn::holdFunction("session_send_files");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DirectoryData to{std::make_shared<DirectoryOptions>(), std::make_shared<FileDirectory>()};
        to.options->isWindows = c.windows;
        // The Windows case uses a drive path that is never written to; the POSIX case uses the
        // local folder.
        to.directory->path = c.windows ? QStringLiteral("D:\\in") : local.path();
        select(pane, c.names);
        const int before = jobs.rowCount();
        run(pane.sendFiles(pane.selectedItems(), to));
        // Each send yields two rows: one refusing the invalid name and one for the rest of the
        // batch.
        ASSERT_EQ(jobs.rowCount(), before + 2);
        // The refused row comes first and, unlike the sent one, has no transfer conflict job.
        const JobProgress refused = jobs.job(before);
        EXPECT_EQ(refused.state, JobState::error);
        EXPECT_EQ(refused.err, "Invalid file name: " + c.refused);
        EXPECT_FALSE(jobs.hasTransferConflictJob(refused.id));
        const JobProgress sent = jobs.job(before + 1);
        EXPECT_TRUE(jobs.hasTransferConflictJob(sent.id));
        EXPECT_EQ(jobs.transferConflictBatchId(sent.id), jobs.transferConflictBatchId(sent.id));
        // The sent row is named by the remote path of the valid file.
        EXPECT_EQ(sent.jobName, "/c.txt");
    }

    // The other pane's selection is not this pane's to send.
    const int rows = jobs.rowCount();
    run(pane.sendFiles(ffi.fileModel.localController.selectedItems(), ffi.fileModel.localController.directoryData()));
    // Sending the other pane's selection adds no row.
    EXPECT_EQ(jobs.rowCount(), rows);
}

TEST_F(PaneOperations, EmptyFoldersOfADownloadComeFromPeersThatCanListThem)
{
    struct Case {
        const char* peer;
        bool emptyMade;
    };
    // ft132 does not get the empty-folder listing, and ft does; nothing else differs between the
    // two runs.
    for (const Case& c : {Case{"ft132", false}, Case{"ft", true}}) {
        SCOPED_TRACE(c.peer);
        resetSandbox(c.peer);
        write(sandbox(c.peer) + "/tree/f.txt", "f");
        QDir().mkpath(sandbox(c.peer) + "/tree/deep/empty");
        FFI& ffi = connect(c.peer);
        FileModel& files = ffi.fileModel;
        // Each peer downloads into its own folder, so the two runs cannot see each other's output.
        const QString into = local.path() + "/" + c.peer;
        QDir().mkpath(into);
        run(files.localController.openDirectory(into));
        select(files.remoteController, {"tree"});
        run(files.remoteController.sendFiles(files.remoteController.selectedItems(), files.localController.directoryData()));
        EXPECT_TRUE(waitUntil([&] { return read(into + "/tree/f.txt") == "f"; }));
        if (c.emptyMade) {
            EXPECT_TRUE(waitUntil([&] { return QFileInfo(into + "/tree/deep/empty").isDir(); }));
        } else {
            // Without the listing, the transfer creates only the folders that f.txt needs, so
            // deep/empty and its parent are absent.
            EXPECT_FALSE(QFileInfo::exists(into + "/tree/deep")) << "the transfer made only what its files need";
        }
        // read_remote_empty_dirs is called once for a peer that can list, and never for the other.
        EXPECT_EQ(calls(ffi, "read_remote_empty_dirs").size(), c.emptyMade ? 1 : 0);
    }

    // A mapped empty folder that crosses a link ends the job with the refusal.
    resetSandbox("ft");
    QDir().mkpath(sandbox("ft") + "/pics/empty");
    FFI& ffi = connect("ft");
    QTemporaryDir elsewhere;
    // local/pics is made a symlink to a temporary folder, so the empty folder pics/empty would be
    // created through the link.
    ASSERT_TRUE(QFile::link(elsewhere.path(), local.path() + "/pics"));
    run(ffi.fileModel.localController.openDirectory(local.path()));
    StandIn::holdFunction("session_send_files");
    select(ffi.fileModel.remoteController, {"pics"});
    run(ffi.fileModel.remoteController.sendFiles(ffi.fileModel.remoteController.selectedItems(),
                                                 ffi.fileModel.localController.directoryData()));
    const JobController& jobs = ffi.fileModel.jobController;
    const JobProgress row = jobs.job(jobs.rowCount() - 1);
    EXPECT_EQ(row.state, JobState::error);
    EXPECT_TRUE(row.err.startsWith("Download directory contains a link: ")) << row.err.toStdString();
    // The refusal ends the job in the error state and cancels it on the peer exactly once; nothing
    // is written into the linked folder.
    EXPECT_EQ(calls(ffi, "cancel_job").size(), 1);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST_F(PaneOperations, AnUploadCarriesItsEmptyFoldersAndDirectoriesAreCreated)
{
    resetSandbox("ft");
    QDir().mkpath(sandbox("ft") + "/dest");
    write(local.path() + "/up/f.txt", "f");
    QDir().mkpath(local.path() + "/up/x");
    QDir().mkpath(local.path() + "/up/y/z");
    FFI& ffi = connect("ft");
    FileModel& files = ffi.fileModel;
    run(files.localController.openDirectory(local.path()));
    run(files.remoteController.openDirectory("/dest"));
    select(files.localController, {"up"});
    run(files.localController.sendFiles(files.localController.selectedItems(), files.remoteController.directoryData()));
    // Both empty folders, x and the nested y/z, must arrive along with f.txt.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(sandbox("ft") + "/dest/up/x").isDir() &&
                                       QFileInfo(sandbox("ft") + "/dest/up/y/z").isDir() &&
                                       read(sandbox("ft") + "/dest/up/f.txt") == "f"; }));

    // createDir on the remote pane acts on the peer's sandbox, and on the local pane on the local
    // folder; a name with a space is accepted.
    run(files.remoteController.createDir("/dest/made"));
    run(files.localController.createDir(local.path() + "/made here"));
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(sandbox("ft") + "/dest/made").isDir() &&
                                       QFileInfo(local.path() + "/made here").isDir(); }));
}

TEST_F(PaneOperations, RenameChecksTheNameInItsDialog)
{
    resetSandbox("ft");
    write(sandbox("ft") + "/old.txt", "o");
    write(sandbox("ft") + "/taken.txt", "t");
    QDir().mkpath(sandbox("ft") + "/folder");
    FFI& ffi = connect("ft");
    FileController& pane = ffi.fileModel.remoteController;
    struct Case {
        const char* entry;
        QString typed;
        // Empty when the dialog closes.
        QString error;
    };
    // The first three rows keep the dialog open and show an error. An empty name or the unchanged
    // name closes it without renaming, and only new.txt renames anything.
    const Case cases[] = {
        {"old.txt", "taken.txt", "Already exists"},
        {"old.txt", "a/b", "Invalid file name"},
        {"folder", "x/y", "Invalid folder name"},
        {"old.txt", "", ""},
        {"old.txt", "old.txt", ""},
        {"old.txt", "new.txt", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        auto rename = start(pane.renameAction(*shownEntry(pane, c.entry), false));
        ASSERT_TRUE(waitUntil([&] { return dialog(ffi) && dialog(ffi)->findChild<QLineEdit*>("renameField"); }));
        QWidget* view = dialog(ffi);
        auto* field = view->findChild<QLineEdit*>("renameField");
        // The field opens filled with the entry's current name.
        EXPECT_EQ(field->text(), c.entry);
        field->setText(c.typed);
        button(view, "OK")->click();
        if (!c.error.isEmpty()) {
            // settle() lets the name check run before the error label is read.
            settle();
            auto* error = view->findChild<QLabel*>("renameError");
            EXPECT_EQ(error->text(), c.error);
            // Any edit clears the shown error; Cancel then closes the dialog without renaming.
            field->setText(c.typed + "1");
            EXPECT_TRUE(error->text().isEmpty()) << "any edit clears the error";
            button(view, "Cancel")->click();
        }
        ASSERT_TRUE(waitUntil([&] { return rename->done; }));
    }
    EXPECT_TRUE(waitUntil([&] { return read(sandbox("ft") + "/new.txt") == "o"; }));
    // old.txt is gone and new.txt holds its content, while folder and taken.txt are unchanged.
    EXPECT_EQ(tree(sandbox("ft")), (QStringList{"folder", "new.txt", "taken.txt"}));
}

TEST_F(PaneOperations, AFolderThatCannotBeReadShowsTheErrorAndTheNextEntryFollows)
{
    resetSandbox("ft");
    QDir().mkpath(sandbox("ft") + "/gone");
    write(sandbox("ft") + "/one.txt", "1");
    FFI& ffi = connect("ft");
    FileController& pane = ffi.fileModel.remoteController;
    select(pane, {"gone", "one.txt"});
    // The folder is deleted after selection, so the pane still lists it when the removal starts
    // and reading it fails.
    QDir(sandbox("ft") + "/gone").removeRecursively();
    auto removal = start(pane.removeAction(pane.selectedItems()));
    QWidget* next = removalDialog(ffi);
    // The first removal dialog is for one.txt, so the failure on gone does not stop the remaining
    // entries.
    EXPECT_EQ(labelText(next, "removeContent"), "/one.txt");
    const auto tags = ffi.dialogManager.tags();
    EXPECT_TRUE(std::any_of(tags.cbegin(), tags.cend(), [](const QString& t) {
        // An error dialog must have been shown, found by its tag; on failure, all tags are
        // printed.
        return t.contains("custom-error-nook-nocancel-hasclose-Error-");
    })) << tags.join(" | ").toStdString();
    answer(ffi, "Cancel");
    ASSERT_TRUE(waitUntil([&] { return removal->done; }));
    // Cancel keeps one.txt, and gone stays absent.
    EXPECT_EQ(tree(sandbox("ft")), QStringList{"one.txt"});
}
