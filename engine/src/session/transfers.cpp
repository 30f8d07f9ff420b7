/*
 * Runs one peer's file-transfer jobs on a single worker thread. add and resume queue job ids; run
 * pops them one at a time; runJob resolves the source and destination, lists the files (Walk for a
 * folder), opens destination folders by descriptor, asks about files that already exist, and
 * copyFile writes each file under a temporary name before renaming it. All job state (m_jobs,
 * m_queue, m_running, m_stop) is guarded by m_mutex. m_cv wakes the worker, a pending override
 * question and a pacing wait whenever cancel, confirmOverride or the destructor changes that
 * state. Jobs left unfinished when a Transfers is destroyed go into a process-wide map keyed by
 * peer id, which takeUnfinishedJobs empties.
 */
#include "session/transfers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "session/file_system.h"

namespace dz::sim {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// One entry of a job's list: a folder, or a file with the size stat reported when the list was
// made; the sizes feed the total announced before copying.
struct Item {
    // Relative to the job's source and destination, with "/"; empty for a single file.
    std::string rel;
    bool dir = false;
    int64_t size = 0;
};

// `rel` is written with "/"; a Windows peer's path shows "\".
std::string shownJoin(const std::string& base, const std::string& rel, char sep)
{
    // An empty rel is the one-file job, whose shown destination is already the file's own path.
    if (rel.empty()) {
        return base;
    }
    std::string r = rel;
    // For example, "a/b.txt" with separator '\\' becomes "a\\b.txt" before it is joined to the
    // base.
    std::replace(r.begin(), r.end(), '/', sep);
    return joinShown(base, r, sep);
}

// The local counterpart of shownJoin; an empty rel yields the base itself, which is the source
// file of a one-file job.
fs::path pathJoin(const fs::path& base, const std::string& rel)
{
    return rel.empty() ? base : base / fs::path(rel);
}

// A folder as the file system knows it, whatever path reached it.
struct FolderId {
    // Device and inode together identify the folder; either one alone can repeat across file
    // systems.
    dev_t dev;
    ino_t ino;
    bool operator==(const FolderId&) const = default;
};

// The job stopped (cancelled, or its session ended) while its folder was being read.
struct WalkStopped {};

// Everything below a folder, folders before what they hold; names from the other side are
// checked like any name that arrives, and a refused one is left out with why in `refused`, so
// the others still arrive. A link into a folder the walk is already inside is left out: it
// would lead round the same folders without end.
class Walk final {
public:
    // out and refused are held by reference and filled during run, so both must outlive it;
    // stopped is polled before each entry is looked at.
    Walk(bool includeHidden, bool sandbox, std::function<bool()> stopped, std::vector<Item>& out,
         std::vector<std::string>& refused)
        : m_includeHidden(includeHidden)
        , m_sandbox(sandbox)
        , m_stopped(std::move(stopped))
        , m_out(out)
        , m_refused(refused)
    {
    }

    // Throws WalkStopped when the job stops meanwhile.
    void run(const fs::path& dir, const struct stat& st) { folder(dir, "", FolderId{st.st_dev, st.st_ino}); }

private:
    // The folder's id stays on m_inside while its entries are read, so any descendant that leads
    // back to it is recognised; it is popped once the folder is done.
    void folder(const fs::path& dir, const std::string& prefix, FolderId id)
    {
        m_inside.push_back(id);
        std::error_code ec;
        std::vector<fs::path> children;
        // Reading stops at the first error, which is thrown, so a folder is never listed partly.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            children.push_back(it->path());
        }
        if (ec) {
            throw FsError("Failed to read " + (prefix.empty() ? dir.filename().string() : prefix) + ": " +
                          ec.message());
        }
        // Sorting gives the same tree the same order on every run, which the file numbers used to
        // resume a job rely on.
        std::sort(children.begin(), children.end());
        for (const auto& child : children) {
            if (m_stopped()) {
                throw WalkStopped{};
            }
            const std::string name = child.filename().string();
            // With includeHidden off, names starting with '.' are skipped, and everything below
            // such a folder is skipped with it.
            if (!m_includeHidden && !name.empty() && name[0] == '.') {
                continue;
            }
            // Sandbox sources (downloads) use downloadNameProblem and local sources use
            // nameProblem; a refused folder name also leaves out everything it holds.
            if (auto problem = m_sandbox ? downloadNameProblem(name) : nameProblem(name)) {
                m_refused.push_back(*problem);
                continue;
            }
            struct stat st {};
            // lstat keeps a link in the sandbox a link, so the type check below drops it; on the
            // technician's side, stat follows links to what they name.
            const int r = m_sandbox ? ::lstat(child.c_str(), &st) : ::stat(child.c_str(), &st);
            // Only folders and regular files are listed; a failed stat or any other file type is
            // left out without being reported.
            if (r != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
                continue;
            }
            const std::string rel = prefix.empty() ? name : prefix + "/" + name;
            if (S_ISDIR(st.st_mode)) {
                const FolderId childId{st.st_dev, st.st_ino};
                // Only ancestors are checked, so a folder reached through two separate branches is
                // still listed under both.
                if (std::find(m_inside.begin(), m_inside.end(), childId) != m_inside.end()) {
                    continue;
                }
                // The folder goes in before its contents, so the list reads parent first.
                m_out.push_back({rel, true, 0});
                folder(child, rel, childId);
            } else {
                m_out.push_back({rel, false, int64_t(st.st_size)});
            }
        }
        m_inside.pop_back();
    }

    bool m_includeHidden;
    bool m_sandbox;
    std::function<bool()> m_stopped;
    std::vector<Item>& m_out;
    std::vector<std::string>& m_refused;
    // The folders from the job's source down to the one being read.
    std::vector<FolderId> m_inside;
};

// The destination is read in its folder and never through a link.
bool sameContent(const std::string& a, int dirFd, const std::string& name)
{
    // The size comparison and the regular-file check are cheap early outs before any byte is read.
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::fstatat(dirFd, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) {
        return false;
    }
    const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int fb = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    bool same = fa >= 0 && fb >= 0;
    char ba[65536];
    char bb[65536];
    // Both files are read in step. Equal ends of file mean a match; unequal read counts, or an
    // error on either side, count as different.
    while (same) {
        const ssize_t na = ::read(fa, ba, sizeof ba);
        const ssize_t nb = ::read(fb, bb, sizeof bb);
        if (na != nb || na < 0) {
            same = false;
        } else if (na == 0) {
            break;
        } else {
            same = std::memcmp(ba, bb, size_t(na)) == 0;
        }
    }
    // Either open may have failed while the other succeeded, so each descriptor is closed on its
    // own.
    if (fa >= 0) {
        ::close(fa);
    }
    if (fb >= 0) {
        ::close(fb);
    }
    return same;
}

// ".<name>.part-<16 hex digits>", the name shortened at a character's start when the whole
// would pass the 255 bytes a file name may hold.
std::string temporaryNameFor(const std::string& name)
{
    // Seeded once per thread, so concurrent jobs never share a generator.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    constexpr size_t kNameMax = 255;
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    const std::string tail = std::string(".part-") + suffix;
    // The tail is ".part-" plus 16 hex digits, 22 bytes, so at most 255 - 1 - 22 = 232 bytes of
    // the name are kept. The loop then backs off continuation bytes (10xxxxxx) so the cut falls
    // before a UTF-8 lead byte.
    size_t keep = std::min(name.size(), kNameMax - 1 - tail.size());
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    return "." + name.substr(0, keep) + tail;
}

// The job's error for the names left out of a folder.
std::string refusedText(const std::vector<std::string>& refused)
{
    // front() needs a non-empty list; each caller checks refused.empty() first.
    std::string text = refused.front();
    if (refused.size() > 1) {
        // For example, three refused names give the first reason followed by " (and 2 more refused
        // names)".
        text += " (and " + std::to_string(refused.size() - 1) + " more refused names)";
    }
    return text;
}

// An open folder, closed when dropped.
class DirFd final {
public:
    // -1 means no folder is held; get() returns it unchanged.
    explicit DirFd(int fd = -1) : m_fd(fd) {}
    DirFd(DirFd&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
    DirFd& operator=(DirFd&& o) noexcept
    {
        // The swap hands the old descriptor to o, which closes it when it is dropped.
        std::swap(m_fd, o.m_fd);
        return *this;
    }
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
    ~DirFd()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The folder the job writes into; its own path is the technician's (or the sandbox's, already
// checked) choice.
DirFd openBase(const fs::path& dir)
{
    // create_directories throws filesystem_error on failure; runJob's catch reports the message of
    // its error code.
    fs::create_directories(dir);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw FsError("Cannot open " + dir.filename().string() + ": " + std::strerror(errno));
    }
    return DirFd(fd);
}

// The folder `name` inside `parent`, created when missing; a link in its place is refused,
// also one planted between the check and the open.
DirFd openChildDir(int parent, const std::string& name)
{
    // EEXIST is tolerated so a folder that already exists is reused; whether it is a link is
    // checked next.
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
        throw FsError("Cannot create " + name + ": " + std::strerror(errno));
    }
    struct stat st {};
    // The lstat check gives a clear message for a link already in place; O_NOFOLLOW on the open
    // catches one swapped in afterwards, which fails with ELOOP.
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        throw FsError("Refusing to write through a link: " + name);
    }
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        throw FsError(errno == ELOOP ? "Refusing to write through a link: " + name
                                     : "Cannot open " + name + ": " + std::strerror(errno));
    }
    return DirFd(fd);
}

// "a/b/c.txt" gives "a/b"; a name without a slash gives "", the job's destination folder.
std::string parentRel(const std::string& rel)
{
    const auto slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

// "a/b/c.txt" gives "c.txt"; a name without a slash is returned whole.
std::string lastName(const std::string& rel)
{
    const auto slash = rel.rfind('/');
    return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

// Shared by every Transfers in the process: destructors add to g_unfinished and takeUnfinishedJobs
// removes from it.
std::mutex g_unfinishedMutex;
std::map<std::string, std::vector<Transfers::JobOrder>> g_unfinished;

// id and file_num are sent as strings.
json event(const char* name, int id, int fileNum)
{
    return json{{"name", name}, {"id", std::to_string(id)}, {"file_num", std::to_string(fileNum)}};
}

} // namespace

// extract removes the peer's entry, so a second call returns an empty list.
std::vector<Transfers::JobOrder> takeUnfinishedJobs(const std::string& peerId)
{
    std::lock_guard lock(g_unfinishedMutex);
    auto node = g_unfinished.extract(peerId);
    return node.empty() ? std::vector<Transfers::JobOrder>{} : std::move(node.mapped());
}

void forgetUnfinishedJobs()
{
    std::lock_guard lock(g_unfinishedMutex);
    g_unfinished.clear();
}

// No thread is started here; add or resume starts one when a job is first queued.
Transfers::Transfers(std::string peerId, int bytesPerSecond, Post post)
    : m_peerId(std::move(peerId))
    , m_bytesPerSecond(bytesPerSecond)
    , m_post(std::move(post))
{
}

// Collects the jobs to keep, then sets m_stop, wakes every wait and joins. A running job sees the
// stop, removes its temporary file and returns without posting an end.
Transfers::~Transfers()
{
    std::vector<JobOrder> unfinished;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        for (const auto& [id, job] : m_jobs) {
            // Jobs that are queued or waiting for resume are kept as well; only cancelled jobs and
            // jobs whose end was posted are dropped.
            if (job.cancelled || job.ended) {
                continue;
            }
            JobOrder order = job.order;
            // A running job starts again at the file it was copying.
            order.fileNum = job.currentFile.value_or(order.fileNum);
            unfinished.push_back(order);
        }
    }
    if (!unfinished.empty()) {
        std::lock_guard lock(g_unfinishedMutex);
        // Appended after jobs kept from earlier sessions, so the list stays oldest first.
        auto& kept = g_unfinished[m_peerId];
        kept.insert(kept.end(), unfinished.begin(), unfinished.end());
    }
    m_cv.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// Assigning a fresh Job clears any remembered answer, cancel flag and current file. Erasing the id
// first means a started job is queued exactly once; without start it sits in m_jobs until resume.
void Transfers::add(const JobOrder& order, bool start)
{
    {
        std::lock_guard lock(m_mutex);
        // Given again, a job replaces its waiting self; a running one finishes first.
        std::erase(m_queue, order.id);
        Job& j = m_jobs[order.id];
        j = Job{};
        j.order = order;
        if (start) {
            j.queued = true;
            m_queue.push_back(order.id);
        }
        if (start && !m_thread.joinable()) {
            // The worker is started lazily and lives until the destructor joins it.
            m_thread = std::thread([this] { run(); });
        }
    }
    m_cv.notify_all();
}

void Transfers::resume(int id)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_jobs.find(id);
        // Unknown ids, jobs already queued and the running job are ignored.
        if (it == m_jobs.end() || it->second.queued || m_running == id) {
            return;
        }
        it->second.queued = true;
        m_queue.push_back(id);
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { run(); });
        }
    }
    m_cv.notify_all();
}

void Transfers::cancel(int id)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_jobs.find(id);
        if (it == m_jobs.end()) {
            return;
        }
        // The running job is only flagged; its loops, pace and askOverride notice the flag and
        // return without any event. A waiting job is removed outright.
        if (m_running == id) {
            it->second.cancelled = true;
        } else {
            std::erase(m_queue, id);
            m_jobs.erase(it);
        }
    }
    m_cv.notify_all();
}

void Transfers::confirmOverride(int id, bool overwrite, bool remember)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_jobs.find(id);
        if (it == m_jobs.end()) {
            return;
        }
        // answer is consumed by the pending askOverride; remembered answers every later question
        // of this job without asking.
        it->second.answer = overwrite;
        if (remember) {
            it->second.remembered = overwrite;
        }
    }
    m_cv.notify_all();
}

std::optional<int> Transfers::running()
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

// A job whose entry is gone counts as stopped too.
bool Transfers::stopped(int id)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_jobs.find(id);
    return m_stop || it == m_jobs.end() || it->second.cancelled;
}

// The stop check comes before the queue, so queued jobs stay in m_jobs for the destructor to keep.
// An id whose job was cancelled while queued is skipped.
void Transfers::run()
{
    for (;;) {
        int id = 0;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            if (m_stop) {
                return;
            }
            id = m_queue.front();
            m_queue.pop_front();
            const auto it = m_jobs.find(id);
            if (it == m_jobs.end()) {
                continue;
            }
            it->second.queued = false;
            m_running = id;
        }
        // The job runs without the lock held, so cancel, confirmOverride and add can proceed
        // meanwhile.
        runJob(id);
        std::lock_guard lock(m_mutex);
        // Given again while it ran, the job waits in the queue for its next run.
        if (const auto it = m_jobs.find(id); it != m_jobs.end() && !it->second.queued) {
            m_jobs.erase(it);
        }
        m_running.reset();
    }
}

// A remembered answer returns at once and posts nothing; otherwise a stale answer is cleared so
// only a reply to this question ends the wait.
std::optional<bool> Transfers::askOverride(int id, int fileNum, const std::string& shownDst, bool identical)
{
    {
        std::lock_guard lock(m_mutex);
        Job& j = m_jobs.at(id);
        if (j.remembered) {
            return j.remembered;
        }
        j.answer.reset();
    }
    json ask = event("override_file_confirm", id, fileNum);
    ask["read_path"] = shownDst;
    JobOrder order;
    {
        std::lock_guard lock(m_mutex);
        order = m_jobs.at(id).order;
    }
    // is_upload is "true" when the source is the technician's side.
    ask["is_upload"] = order.fromRemote ? "false" : "true";
    ask["is_identical"] = identical ? "true" : "false";
    post(ask);
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] {
        const auto it = m_jobs.find(id);
        return m_stop || it == m_jobs.end() || it->second.cancelled || it->second.answer.has_value();
    });
    const auto it = m_jobs.find(id);
    if (m_stop || it == m_jobs.end() || it->second.cancelled) {
        return std::nullopt;
    }
    return it->second.answer;
}

// Any exception, whether FsError or filesystem_error, becomes a "job_error" event; a stop or
// cancel returns without an event.
void Transfers::runJob(int id)
{
    JobOrder order;
    {
        std::lock_guard lock(m_mutex);
        order = m_jobs.at(id).order;
    }
    int fileNum = order.fileNum;
    // ended is set before posting, so a destructor running afterwards does not keep the job as
    // unfinished.
    auto end = [&](const json& e) {
        {
            std::lock_guard lock(m_mutex);
            if (const auto it = m_jobs.find(id); it != m_jobs.end()) {
                it->second.ended = true;
            }
        }
        post(e);
    };
    try {
        fs::path src;
        fs::path dst;
        std::string srcShown = order.path;
        std::string dstShown = order.to;
        char dstSep = '/';
        // Download: the source is resolved in the peer's file system, where a listing of drives is
        // not a file; the local destination goes through checkLocalDestination.
        if (order.fromRemote) {
            const RemotePath r = resolveRemote(peerFs(m_peerId), order.path);
            if (r.driveList) {
                throw FsError("No such file: " + r.text);
            }
            src = r.real;
            srcShown = r.text;
            dst = checkLocalDestination(order.to);
        } else {
            if (order.path.empty()) {
                throw FsError("No source file");
            }
            src = fs::path(order.path);
            // Upload: the destination is resolved in the peer's file system, and its root has no
            // file name to write; its separator is used for the shown paths.
            const RemotePath r = resolveRemote(peerFs(m_peerId), order.to);
            if (r.root) {
                throw FsError("No destination file name");
            }
            dst = r.real;
            dstShown = r.text;
            dstSep = r.separator();
        }
        struct stat st {};
        if ((order.fromRemote ? ::lstat(src.c_str(), &st) : ::stat(src.c_str(), &st)) != 0) {
            throw FsError("No such file: " + srcShown);
        }
        std::vector<Item> items;
        std::vector<std::string> refused;
        const bool isDir = S_ISDIR(st.st_mode);
        if (isDir) {
            try {
                Walk(order.includeHidden, order.fromRemote, [this, id] { return stopped(id); }, items, refused)
                    .run(src, st);
            } catch (const WalkStopped&) {
                // The walk was stopped, so the job ends silently like any other cancel.
                return;
            }
        } else if (S_ISREG(st.st_mode)) {
            items.push_back({"", false, int64_t(st.st_size)});
        } else {
            throw FsError("Not a file: " + srcShown);
        }
        const bool anyFile = std::any_of(items.begin(), items.end(), [](const Item& i) { return !i.dir; });
        // When every name was refused and no file is left, the job fails at once; otherwise the
        // refusals are reported after the rest are copied.
        if (!refused.empty() && !anyFile) {
            throw FsError(refusedText(refused));
        }
        {
            // A one-file job is counted too: its card reads "1/1 files", not "0/0 files".
            int64_t total = 0;
            int files = 0;
            for (const auto& i : items) {
                total += i.size;
                files += i.dir ? 0 : 1;
            }
            json info{{"id", id}, {"num_entries", files}, {"total_size", double(total)}};
            // info is sent as JSON text nested inside the event.
            post(json{{"name", "update_folder_files"}, {"info", info.dump()}});
        }

        // Folders by their path relative to the job's destination; "" is the destination
        // folder of a folder job, or the folder a single file goes into.
        std::map<std::string, DirFd> dirs;
        const std::string dstName = dst.filename().string();
        {
            // The destination's parent is created if needed. A folder job then opens its
            // destination folder without following a link; a single file's folder is the base
            // itself.
            DirFd base = openBase(dst.parent_path());
            if (isDir) {
                dirs.emplace("", openChildDir(base.get(), dstName));
            } else {
                dirs.emplace("", std::move(base));
            }
        }

        int64_t finished = 0;
        int index = -1;
        int sent = 0;
        int skipped = 0;
        // Folders inside the job are made when a file goes into them, as the files carry their
        // paths: an empty folder is left to the application.
        std::function<int(const std::string&)> dirFor = [&](const std::string& rel) -> int {
            if (const auto it = dirs.find(rel); it != dirs.end()) {
                return it->second.get();
            }
            const int parent = dirFor(parentRel(rel));
            return dirs.emplace(rel, openChildDir(parent, lastName(rel))).first->second.get();
        };
        for (const auto& item : items) {
            if (stopped(id)) {
                return;
            }
            if (item.dir) {
                continue;
            }
            // The folder is opened before the resume skip, so folders of files already sent are
            // still made.
            const int parentFd = dirFor(parentRel(item.rel));
            const std::string name = item.rel.empty() ? dstName : lastName(item.rel);
            // index counts files only. Files below order.fileNum were sent by an earlier run; with
            // fileNum 3, copying starts at the fourth file.
            ++index;
            if (index < order.fileNum) {
                continue;
            }
            fileNum = index;
            {
                std::lock_guard lock(m_mutex);
                // Recorded so that a destructor running now keeps the job starting at this file.
                m_jobs.at(id).currentFile = fileNum;
            }
            struct stat existing {};
            // Any entry at the name counts as existing, including a link or a folder, since the
            // check does not follow links.
            if (::fstatat(parentFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
                const auto answer = askOverride(id, fileNum, shownJoin(dstShown, item.rel, dstSep),
                                                sameContent(pathJoin(src, item.rel).string(), parentFd, name));
                // No answer means the job stopped while waiting, so it ends silently.
                if (!answer) {
                    return;
                }
                // A declined file is skipped and counted.
                if (!*answer) {
                    ++skipped;
                    continue;
                }
            }
            if (!copyFile(id, pathJoin(src, item.rel).string(), parentFd, name, fileNum, order.fromRemote, finished)) {
                return;
            }
            ++sent;
        }
        // Refused names make the job an error even when everything else arrived; file_num is at
        // least 0.
        if (!refused.empty()) {
            json e = event("job_error", id, std::max(fileNum, 0));
            e["err"] = refusedText(refused);
            end(e);
            return;
        }
        // Only a one-file job whose file was declined ends as "skipped"; a folder job with skipped
        // files still ends as done.
        if (!isDir && skipped > 0 && sent == 0) {
            json e = event("job_error", id, fileNum);
            e["err"] = "skipped";
            end(e);
            return;
        }
        json done = event("job_done", id, std::max(fileNum, 0));
        done["speed"] = "0";
        end(done);
    } catch (const std::exception& e) {
        json err = event("job_error", id, fileNum);
        // For filesystem_error only the message of its error code is sent, without the paths its
        // what() would add.
        const auto* fsError = dynamic_cast<const fs::filesystem_error*>(&e);
        err["err"] = fsError ? fsError->code().message() : e.what();
        end(err);
    }
}

// With no pacing, only the stop check applies. Otherwise the wait lasts until bytes are due:
// 500000 bytes at 100000 B/s are due 5 s after started.
bool Transfers::pace(int id, Clock::time_point started, int64_t bytes)
{
    if (m_bytesPerSecond <= 0) {
        return !stopped(id);
    }
    const auto due = started + std::chrono::microseconds(bytes * 1000000 / m_bytesPerSecond);
    std::unique_lock lock(m_mutex);
    m_cv.wait_until(lock, due, [&] {
        const auto it = m_jobs.find(id);
        return m_stop || it == m_jobs.end() || it->second.cancelled;
    });
    const auto it = m_jobs.find(id);
    return !(m_stop || it == m_jobs.end() || it->second.cancelled);
}

bool Transfers::copyFile(int id, const std::string& src, int dirFd, const std::string& name, int fileNum,
                         bool fromSandbox, int64_t& finished)
{
    // The sandbox never follows a link; the technician's own files may be links.
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | (fromSandbox ? O_NOFOLLOW : 0));
    if (in < 0) {
        throw FsError(std::string("Cannot read ") + fs::path(src).filename().string() + ": " + std::strerror(errno));
    }
    // The random name and O_EXCL ensure an existing file is never opened as the temporary.
    const std::string temp = temporaryNameFor(name);
    const int out = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        throw FsError(std::string("Cannot write ") + name + ": " + std::strerror(err));
    }
    const auto started = Clock::now();
    auto lastReport = started;
    const int64_t startedAt = finished;
    std::string failure;
    bool cancelled = false;
    // Paced copies go in tenths of a second's worth, so a cancel lands mid-file.
    const size_t chunk = m_bytesPerSecond > 0 ? size_t(std::max(1, m_bytesPerSecond / 10)) : size_t(256 * 1024);
    std::vector<char> buf(std::min<size_t>(chunk, 256 * 1024));
    for (;;) {
        // The bytes due are those of this file alone, measured from this file's own start.
        if (!pace(id, started, finished - startedAt)) {
            cancelled = true;
            break;
        }
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            failure = std::string("Cannot read: ") + std::strerror(errno);
            break;
        }
        if (n == 0) {
            break;
        }
        // Short writes are continued from the offset reached; a write of 0 counts as a failure so
        // the loop cannot spin.
        for (ssize_t off = 0; off < n && failure.empty();) {
            const ssize_t w = ::write(out, buf.data() + off, size_t(n - off));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                failure = std::string("Cannot write: ") + std::strerror(errno);
                break;
            }
            off += w;
        }
        if (!failure.empty()) {
            break;
        }
        finished += n;
        const auto now = Clock::now();
        // Progress goes out at most every 100 ms. finished_size is the job-wide total across
        // files, while speed is this file's average in bytes per second.
        if (now - lastReport >= std::chrono::milliseconds(100)) {
            lastReport = now;
            const double secs = std::chrono::duration<double>(now - started).count();
            json progress = event("job_progress", id, fileNum);
            progress["speed"] = std::to_string(secs > 0 ? double(finished - startedAt) / secs : 0.0);
            progress["finished_size"] = std::to_string(finished);
            post(progress);
        }
    }
    ::close(in);
    // A failing close is reported as a write failure unless an earlier failure or a cancel already
    // decided the outcome.
    if (::close(out) != 0 && failure.empty() && !cancelled) {
        failure = std::string("Cannot write: ") + std::strerror(errno);
    }
    // renameat happens only after a complete copy, and it replaces an existing file of that name
    // in one step, so a reader never sees a half-written file under the real name.
    if (cancelled || !failure.empty() || ::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
        if (failure.empty() && !cancelled) {
            failure = std::string("Cannot finish ") + name + ": " + std::strerror(errno);
        }
        ::unlinkat(dirFd, temp.c_str(), 0);
        if (cancelled) {
            return false;
        }
        throw FsError(failure);
    }
    // A final progress event for each file reports the exact total with speed "0".
    json progress = event("job_progress", id, fileNum);
    progress["speed"] = "0";
    progress["finished_size"] = std::to_string(finished);
    post(progress);
    return true;
}

} // namespace dz::sim
