// File transfer against the simulated peer's sandbox folder.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <fstream>

#include "session_fixture.h"
#include "standin.h"
#include "wait_for.h"

using sessiontest::SessionTest;
using sessiontest::StreamLog;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// Gives each test a file-transfer session to one peer whose files live in a sandbox folder. The
// folder is wiped and refilled in SetUp, and the session is opened only after the files exist.
class FileTransfer : public SessionTest {
protected:
    // The peer, and the folder of its sandbox that holds the files below.
    explicit FileTransfer(QString peer = "fs", QString home = "") : m_peer(std::move(peer)), m_home(std::move(home)) {}

    void SetUp() override
    {
        SessionTest::SetUp();
        // The sandbox root is built from ONDARO_CONFIG_DIR, "/peer-fs/" and the peer name. It is
        // removed first, so files from an earlier test never appear in a listing.
        const QString root = QString::fromLocal8Bit(qgetenv("ONDARO_CONFIG_DIR")) + "/peer-fs/" + m_peer;
        QDir(root).removeRecursively();
        // m_home is "" for "fs" and "/C" for the Windows peer, so `sandbox` is the folder the
        // tests treat as the peer's files.
        sandbox = root + m_home;
        ASSERT_TRUE(QDir().mkpath(sandbox + "/sub"));
        // a.txt holds 5 bytes, which the listing test checks as its size. .hidden is listed only
        // when hidden files are asked for.
        write(sandbox + "/a.txt", "alpha");
        write(sandbox + "/sub/b.txt", "beta");
        write(sandbox + "/.hidden", "h");
        log = open(id, m_peer, {.fileTransfer = true});
        // Every test sends its requests only after the peer information has arrived.
        waitEvent(*log, "peer_info");
    }

    static void write(const QString& path, const QByteArray& content)
    {
        QFile f(path);
        // In a helper, a failing ASSERT only returns from the helper; the test goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        // "<missing>" makes a comparison fail with a readable value.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static QStringList names(const QJsonObject& listing)
    {
        QStringList out;
        for (const auto& e : listing.value("entries").toArray()) {
            out << e.toObject().value("name").toString();
        }
        return out;
    }
    static QJsonObject value(const QJsonObject& event)
    {
        // An event's "value" is JSON text inside the event, so it is parsed a second time.
        return QJsonDocument::fromJson(event.value("value").toString().toUtf8()).object();
    }
    // The next job_done or job_error of the job.
    QJsonObject waitJobEnd(int jobId)
    {
        QJsonObject found;
        spinUntil([&] {
            for (const char* name : {"job_done", "job_error"}) {
                for (const auto& e : log->events(name)) {
                    // Ids are compared as strings. The first event with that id is returned, so
                    // reusing an id returns the earlier job's end.
                    if (e.value("id").toString() == QString::number(jobId)) {
                        found = e;
                        return true;
                    }
                }
            }
            return false;
        });
        // spinUntil's result is not used; an empty `found` shows the timeout.
        EXPECT_FALSE(found.isEmpty()) << "job " << jobId << " did not end";
        return found;
    }
    QStringList sandboxFiles() const
    {
        QStringList out;
        // Hidden and system files are included, so a file left under a temporary name would show
        // up in the list.
        QDirIterator it(sandbox, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            out << QDir(sandbox).relativeFilePath(it.next());
        }
        out.sort();
        return out;
    }

    // A fresh session id for each test. `local` is a temporary folder on this side.
    const QUuid id = QUuid::createUuid();
    QString sandbox;
    std::shared_ptr<StreamLog> log;
    QTemporaryDir local;

private:
    QString m_peer;
    QString m_home;
};

// A Windows peer: its drive C: is the sandbox's folder "C".
class WindowsPeerFiles : public FileTransfer {
protected:
    // Peer "111" with home "/C". Drive D: is the sibling folder sandbox + "/../D", which the tests
    // read directly.
    WindowsPeerFiles() : FileTransfer("111", "/C") {}
};

} // namespace

TEST_F(FileTransfer, RemoteListingsAndPlatform)
{
    waitForTask(api().sessionReadRemoteDir(id, "/", false));
    const QJsonObject event = waitEvent(*log, "file_dir");
    EXPECT_EQ(event.value("is_local").toString(), "false");
    const QJsonObject listing = value(event);
    EXPECT_EQ(listing.value("id").toInt(), 0);
    EXPECT_EQ(listing.value("path").toString(), "/");
    EXPECT_EQ(names(listing), (QStringList{"a.txt", "sub"}));
    const QJsonObject a = listing.value("entries").toArray()[0].toObject();
    // The test expects entry_type 4 for the file and 0 for the folder.
    EXPECT_EQ(a.value("entry_type").toInt(), 4);
    EXPECT_EQ(a.value("size").toInt(), 5);
    EXPECT_EQ(listing.value("entries").toArray()[1].toObject().value("entry_type").toInt(), 0);

    // The home read answers with the home's own path; hidden files only when asked for.
    waitForTask(api().sessionReadRemoteDir(id, "", true));
    // Index 1 because the first file_dir event is still in the log.
    const QJsonObject home = value(waitEvent(*log, "file_dir", 1));
    EXPECT_EQ(home.value("path").toString(), "/");
    EXPECT_EQ(names(home), (QStringList{".hidden", "a.txt", "sub"}));

    waitForTask(api().sessionReadDirToRemoveRecursive(id, 7, "/", true));
    const QJsonObject all = value(waitEvent(*log, "file_dir", 2));
    EXPECT_EQ(all.value("id").toInt(), 7);
    // The recursive listing gives files with relative paths and no folder entries; it is answered
    // with the id given, 7.
    EXPECT_EQ(names(all), (QStringList{".hidden", "a.txt", "sub/b.txt"}));

    QDir(sandbox).mkpath("empty/deeper");
    waitForTask(api().sessionReadRemoteEmptyDirsRecursiveSync(id, "/empty", false));
    const QJsonObject empty = value(waitEvent(*log, "empty_dirs"));
    EXPECT_EQ(empty.value("path").toString(), "/empty");
    // "/empty" holds only "deeper", so one empty folder is reported.
    EXPECT_EQ(empty.value("empty_dirs").toArray().size(), 1);

    EXPECT_EQ(waitForTask(api().sessionGetPlatform(id, true)), "Linux");
    const QJsonObject localListing =
        QJsonDocument::fromJson(waitForTask(api().sessionReadLocalDirSync(id, local.path(), false)).toUtf8()).object();
    EXPECT_EQ(localListing.value("path").toString(), local.path());
}

TEST_F(FileTransfer, UploadAndDownload)
{
    write(local.filePath("up.txt"), "uploaded");
    waitForTask(api().sessionSendFiles(id, 1, local.filePath("up.txt"), "/in/up.txt", false, false, false));
    EXPECT_EQ(waitJobEnd(1).value("name").toString(), "job_done");
    EXPECT_EQ(read(sandbox + "/in/up.txt"), "uploaded");
    // A one-file job is counted like a folder's, so that its card reads "1/1 files".
    ASSERT_EQ(log->events("update_folder_files").size(), 1);
    const QJsonObject counted = QJsonDocument::fromJson(
        log->events("update_folder_files").first().value("info").toString().toUtf8()).object();
    EXPECT_EQ(counted.value("id").toInt(), 1);
    EXPECT_EQ(counted.value("num_entries").toInt(), 1);
    // 8 is the length of "uploaded".
    EXPECT_EQ(counted.value("total_size").toInt(), 8);

    waitForTask(api().sessionSendFiles(id, 2, "/sub", local.filePath("sub"), false, true, true));
    EXPECT_EQ(waitJobEnd(2).value("name").toString(), "job_done");
    EXPECT_EQ(read(local.filePath("sub/b.txt")), "beta");
    EXPECT_FALSE(log->events("update_folder_files").isEmpty());
    EXPECT_FALSE(log->events("job_progress").isEmpty());
    // Nothing is left under a temporary name.
    EXPECT_EQ(sandboxFiles(), (QStringList{".hidden", "a.txt", "in/up.txt", "sub/b.txt"}));
    // The download left only b.txt in the local folder.
    EXPECT_EQ(QDir(local.filePath("sub")).entryList(QDir::Files | QDir::Hidden), (QStringList{"b.txt"}));
}

TEST_F(FileTransfer, ExistingTargetAsksBeforeOverwriting)
{
    write(local.filePath("a.txt"), "alpha");
    waitForTask(api().sessionSendFiles(id, 3, "/a.txt", local.filePath("a.txt"), false, true, false));
    const QJsonObject ask = waitEvent(*log, "override_file_confirm");
    EXPECT_EQ(ask.value("id").toString(), "3");
    EXPECT_EQ(ask.value("file_num").toString(), "0");
    EXPECT_EQ(ask.value("is_upload").toString(), "false");
    // Identical because local a.txt was written with the same "alpha" the sandbox holds.
    EXPECT_EQ(ask.value("is_identical").toString(), "true");
    EXPECT_EQ(ask.value("read_path").toString(), local.filePath("a.txt"));
    waitForTask(api().sessionSetConfirmOverrideFile(id, 3, 0, false, false, false));
    // Answering false skips the file, and the job ends with "skipped".
    EXPECT_EQ(waitJobEnd(3).value("err").toString(), "skipped");

    write(sandbox + "/a.txt", "changed");
    waitForTask(api().sessionSendFiles(id, 4, "/a.txt", local.filePath("a.txt"), false, true, false));
    // Index 1: the first confirmation stays in the log.
    EXPECT_EQ(waitEvent(*log, "override_file_confirm", 1).value("is_identical").toString(), "false");
    waitForTask(api().sessionSetConfirmOverrideFile(id, 4, 0, true, false, false));
    EXPECT_EQ(waitJobEnd(4).value("name").toString(), "job_done");
    EXPECT_EQ(read(local.filePath("a.txt")), "changed");
}

TEST_F(FileTransfer, NamesFromTheOtherSideStayInTheirFolder)
{
    struct Case {
        const char* name;
        const char* newName;
    };
    const Case cases[] = {
        {"parent and name", "../x"}, {"slash", "a/b"},   {"backslash", "a\\b"},
        {"drive letter", "C:x"},     {"device", "CON"},  {"device with extension", "nul.txt"},
        {"parent", ".."},            {"empty", ""},
    };
    int job = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Job ids 101 to 108, one per case.
        ++job;
        waitForTask(api().sessionRenameFile(id, job, "/a.txt", c.newName, true));
        const QJsonObject end = waitJobEnd(job);
        EXPECT_EQ(end.value("name").toString(), "job_error");
        EXPECT_FALSE(end.value("err").toString().isEmpty());
    }
    // None of the refused renames changed the sandbox.
    EXPECT_EQ(sandboxFiles(), (QStringList{".hidden", "a.txt", "sub/b.txt"}));

    // Remote paths may not leave the sandbox either.
    waitForTask(api().sessionReadRemoteDir(id, "/../..", false));
    // A directory read reports its failure as job 0.
    EXPECT_EQ(waitJobEnd(0).value("name").toString(), "job_error");
    waitForTask(api().sessionSendFiles(id, 200, local.filePath("none"), "/C:/evil.txt", false, false, false));
    EXPECT_EQ(waitJobEnd(200).value("name").toString(), "job_error");

    // A download whose name would climb out of the chosen folder is refused.
    waitForTask(api().sessionSendFiles(id, 201, "/a.txt", local.filePath("x/../../a.txt"), false, true, false));
    EXPECT_EQ(waitJobEnd(201).value("name").toString(), "job_error");
    // A peer's file named after a device is not written here.
    write(sandbox + "/sub/CON", "device");
    waitForTask(api().sessionSendFiles(id, 202, "/sub", local.filePath("got"), false, true, true));
    EXPECT_EQ(waitJobEnd(202).value("name").toString(), "job_error");
    // The job fails and no local file named after the device exists.
    EXPECT_FALSE(QFile::exists(local.filePath("got/CON")));

    // A plain rename works.
    waitForTask(api().sessionRenameFile(id, 300, "/a.txt", "renamed.txt", true));
    EXPECT_EQ(waitJobEnd(300).value("name").toString(), "job_done");
    EXPECT_EQ(read(sandbox + "/renamed.txt"), "alpha");
}

TEST_F(FileTransfer, DownloadsRefuseBadNamesAndNeverWriteThroughALink)
{
    struct Case {
        const char* what;
        const char* folder;
        const char* errorPart;
    };
    const Case cases[] = {
        {"control character", "bad\x01name", "control character"},
        {"device name", "CON", "reserved device"},
    };
    int job = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // "tree41" and "tree42", matching job ids 41 and 42.
        const QString tree = QString("tree%1").arg(++job);
        const QString folder = sandbox + "/" + tree + "/" + QString::fromLatin1(c.folder);
        ASSERT_TRUE(QDir().mkpath(folder));
        write(folder + "/f.txt", "x");
        waitForTask(api().sessionSendFiles(id, job, "/" + tree, local.filePath(tree), false, true, true));
        const QJsonObject end = waitJobEnd(job);
        EXPECT_EQ(end.value("name").toString(), "job_error");
        EXPECT_TRUE(end.value("err").toString().contains(c.errorPart)) << end.value("err").toString().toStdString();
        EXPECT_FALSE(QFileInfo::exists(local.filePath(tree))) << "nothing is created";
    }

    // A link planted where the downloaded folder, or a folder inside it, goes.
    QTemporaryDir elsewhere;
    // A link to another folder placed where the downloaded folder goes.
    ASSERT_TRUE(QFile::link(elsewhere.path(), local.filePath("sub")));
    waitForTask(api().sessionSendFiles(id, 50, "/sub", local.filePath("sub"), false, true, true));
    EXPECT_TRUE(waitJobEnd(50).value("err").toString().contains("link"));
    ASSERT_TRUE(QDir().mkpath(sandbox + "/deep/inner"));
    write(sandbox + "/deep/inner/c.txt", "c");
    ASSERT_TRUE(QDir().mkpath(local.filePath("deep")));
    // The link this time is one level down, where the folder "inner" would be created.
    ASSERT_TRUE(QFile::link(elsewhere.path(), local.filePath("deep/inner")));
    waitForTask(api().sessionSendFiles(id, 51, "/deep", local.filePath("deep"), false, true, true));
    EXPECT_TRUE(waitJobEnd(51).value("err").toString().contains("link"));
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "never written through";
}

TEST_F(FileTransfer, ARefusedNameInAFolderLeavesTheOthersToArriveThenEndsTheJobNamingIt)
{
    ASSERT_TRUE(QDir().mkpath(sandbox + "/mixed/inner"));
    write(sandbox + "/mixed/first.txt", "1");
    write(sandbox + "/mixed/bad\x02name.txt", "refused");
    write(sandbox + "/mixed/inner/last.txt", "2");
    waitForTask(api().sessionSendFiles(id, 60, "/mixed", local.filePath("mixed"), false, true, true));
    const QJsonObject end = waitJobEnd(60);
    EXPECT_EQ(end.value("name").toString(), "job_error");
    // The error names the refused file, yet the files before and after it, including the one in
    // the subfolder, arrived.
    EXPECT_TRUE(end.value("err").toString().contains("bad\x02name.txt")) << end.value("err").toString().toStdString();
    EXPECT_EQ(read(local.filePath("mixed/first.txt")), "1");
    EXPECT_EQ(read(local.filePath("mixed/inner/last.txt")), "2");
    // The refused file was never written.
    EXPECT_EQ(QDir(local.filePath("mixed")).entryList(QDir::Files | QDir::Hidden), (QStringList{"first.txt"}));
}

TEST_F(FileTransfer, ANameOfTheLongestLengthArrivesBothWays)
{
    int job = 70;
    // Each name is 254 UTF-8 bytes: 254 × 'n', or 126 × U+00E9 at 2 bytes each (252) plus "ab".
    for (const QString& name : {QString(254, 'n'), QString(126, QChar(0xe9)) + "ab"}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_EQ(name.toUtf8().size(), 254);
        write(local.filePath(name), "up");
        // Job ids 71 to 74: an upload then a download for each name.
        waitForTask(api().sessionSendFiles(id, ++job, local.filePath(name), "/" + name, false, false, false));
        EXPECT_EQ(waitJobEnd(job).value("name").toString(), "job_done");
        EXPECT_EQ(read(sandbox + "/" + name), "up");
        waitForTask(api().sessionSendFiles(id, ++job, "/" + name, local.filePath("down/" + name), false, true, false));
        EXPECT_EQ(waitJobEnd(job).value("name").toString(), "job_done");
        EXPECT_EQ(read(local.filePath("down/" + name)), "up");
    }
}

TEST_F(FileTransfer, FileNamesThatAreNotUtf8)
{
    // Names on this side are bytes; a name from an old archive need not be UTF-8.
    const std::string folder = local.filePath("latin").toStdString();
    ASSERT_TRUE(QDir().mkpath(local.filePath("latin")));
    // The lone byte 0xE9 is not valid UTF-8.
    std::ofstream(folder + "/caf\xe9.txt") << "coffee";
    std::ofstream(folder + "/ok.txt") << "ok";

    // The listing shows every entry; what is not UTF-8 becomes a replacement character.
    const QJsonObject listing = QJsonDocument::fromJson(
        waitForTask(api().sessionReadLocalDirSync(id, local.filePath("latin"), false)).toUtf8()).object();
    // The invalid byte shows as U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(names(listing), (QStringList{QString::fromUtf8("caf\xef\xbf\xbd.txt"), "ok.txt"}));

    // A name the peer cannot take ends its job with an error that names it, and nothing else.
    std::ofstream(folder + "/a\\b\xff.txt") << "odd";
    waitForTask(api().sessionSendFiles(id, 31, local.filePath("latin"), "/latin", false, false, false));
    const QJsonObject end = waitJobEnd(31);
    EXPECT_EQ(end.value("name").toString(), "job_error");
    EXPECT_TRUE(end.value("err").toString().contains("path separator")) << end.value("err").toString().toStdString();
}

TEST_F(FileTransfer, CreateAndRemove)
{
    waitForTask(api().sessionCreateDir(id, 11, "/made/here", true));
    EXPECT_EQ(waitJobEnd(11).value("name").toString(), "job_done");
    EXPECT_TRUE(QFileInfo(sandbox + "/made/here").isDir());
    waitForTask(api().sessionRemoveAllEmptyDirs(id, 12, "/made", true));
    EXPECT_EQ(waitJobEnd(12).value("name").toString(), "job_done");
    // Removing the empty folders under "/made" also removed "/made" itself.
    EXPECT_FALSE(QFileInfo::exists(sandbox + "/made"));

    waitForTask(api().sessionRemoveAllEmptyDirs(id, 13, "/sub", true));
    // "/sub" still holds b.txt, so the job fails.
    EXPECT_EQ(waitJobEnd(13).value("name").toString(), "job_error");
    waitForTask(api().sessionRemoveFile(id, 14, "/sub/b.txt", 0, true));
    EXPECT_EQ(waitJobEnd(14).value("name").toString(), "job_done");
    EXPECT_FALSE(QFile::exists(sandbox + "/sub/b.txt"));
}

TEST_F(FileTransfer, WaitingJobStartsOnResumeAndCancelDropsIt)
{
    write(local.filePath("later.txt"), "later");
    waitForTask(api().sessionAddJob(id, 21, local.filePath("later.txt"), "/later.txt", 0, false, false));
    waitForTask(api().sessionAddJob(id, 22, local.filePath("later.txt"), "/never.txt", 0, false, false));
    waitForTask(api().sessionCancelJob(id, 22));
    // Resuming the cancelled job 22 does nothing: never.txt is not created.
    waitForTask(api().sessionResumeJob(id, 22, false));
    waitForTask(api().sessionResumeJob(id, 21, false));
    EXPECT_EQ(waitJobEnd(21).value("name").toString(), "job_done");
    EXPECT_EQ(read(sandbox + "/later.txt"), "later");
    EXPECT_FALSE(QFile::exists(sandbox + "/never.txt"));
}

TEST_F(WindowsPeerFiles, DrivesAndBackslashPaths)
{
    waitForTask(api().sessionReadRemoteDir(id, "/", false));
    const QJsonObject drives = value(waitEvent(*log, "file_dir"));
    EXPECT_EQ(drives.value("path").toString(), "/");
    // The root lists the drives, each with entry_type 3.
    EXPECT_EQ(names(drives), (QStringList{"C:", "D:"}));
    for (const auto& e : drives.value("entries").toArray()) {
        EXPECT_EQ(e.toObject().value("entry_type").toInt(), 3);
    }

    struct Case {
        const char* asked;
        const char* path;
        QStringList names;
    };
    const Case cases[] = {
        {"C:\\", "C:\\", {"a.txt", "sub"}},
        {"/C:/sub", "/C:/sub", {"b.txt"}},
        {"c:\\sub\\", "c:\\sub\\", {"b.txt"}},
        {"/C:", "/C:", {"a.txt", "sub"}},
        {"", "C:\\", {"a.txt", "sub"}},
        {"D:\\", "D:\\", {}},
    };
    // Counts the file_dir events already seen; the drive list was index 0.
    int n = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        waitForTask(api().sessionReadRemoteDir(id, c.asked, false));
        const QJsonObject listing = value(waitEvent(*log, "file_dir", n++));
        EXPECT_EQ(listing.value("path").toString(), c.path) << "answers carry the path as asked, the home its own";
        EXPECT_EQ(names(listing), c.names);
    }

    for (const char* bad : {"E:\\", "sub", "C:\\..\\x"}) {
        SCOPED_TRACE(bad);
        const auto before = log->events("job_error").size();
        waitForTask(api().sessionReadRemoteDir(id, bad, false));
        // Each bad path adds a job_error instead of a file_dir, so the file_dir count `n` does not
        // move.
        ASSERT_TRUE(spinUntil([&] { return log->events("job_error").size() > before; }));
    }
    EXPECT_TRUE(log->events("job_error").first().value("err").toString().contains("No such drive: E:"));

    ASSERT_TRUE(QDir().mkpath(sandbox + "/sub/empty"));
    waitForTask(api().sessionReadRemoteEmptyDirsRecursiveSync(id, "C:\\sub", false));
    const QJsonObject empty = value(waitEvent(*log, "empty_dirs"));
    EXPECT_EQ(empty.value("empty_dirs").toArray()[0].toObject().value("path").toString(), "C:\\sub\\empty");

    waitForTask(api().sessionReadDirToRemoveRecursive(id, 9, "C:\\", true));
    // After the six cases n is 7, the index of the next file_dir.
    const QJsonObject all = value(waitEvent(*log, "file_dir", n));
    EXPECT_EQ(all.value("id").toInt(), 9);
    // Relative paths on this peer use backslashes.
    EXPECT_EQ(names(all), (QStringList{".hidden", "a.txt", "sub\\b.txt"}));
}

TEST_F(WindowsPeerFiles, TransfersAndOperationsUseTheDrives)
{
    waitForTask(api().sessionSendFiles(id, 1, "C:\\sub\\b.txt", local.filePath("b.txt"), false, true, false));
    EXPECT_EQ(waitJobEnd(1).value("name").toString(), "job_done");
    EXPECT_EQ(read(local.filePath("b.txt")), "beta");

    waitForTask(api().sessionSendFiles(id, 2, local.filePath("b.txt"), "D:\\in\\b.txt", false, false, false));
    EXPECT_EQ(waitJobEnd(2).value("name").toString(), "job_done");
    EXPECT_EQ(read(sandbox + "/../D/in/b.txt"), "beta");

    waitForTask(api().sessionCreateDir(id, 3, "/C:/made", true));
    EXPECT_EQ(waitJobEnd(3).value("name").toString(), "job_done");
    EXPECT_TRUE(QFileInfo(sandbox + "/made").isDir());

    // Drives and the drive list are no files or folders to replace, rename or remove.
    waitForTask(api().sessionSendFiles(id, 4, local.filePath("b.txt"), "C:\\", false, false, false));
    EXPECT_EQ(waitJobEnd(4).value("name").toString(), "job_error");
    waitForTask(api().sessionRenameFile(id, 5, "C:\\", "X", true));
    EXPECT_EQ(waitJobEnd(5).value("name").toString(), "job_error");
    waitForTask(api().sessionRemoveAllEmptyDirs(id, 6, "D:\\", true));
    EXPECT_EQ(waitJobEnd(6).value("name").toString(), "job_error");
    waitForTask(api().sessionSendFiles(id, 7, "/", local.filePath("all"), false, true, true));
    EXPECT_EQ(waitJobEnd(7).value("name").toString(), "job_error");
    // The refused jobs left the drive folder D in place.
    EXPECT_TRUE(QFileInfo(sandbox + "/../D").isDir());
}
