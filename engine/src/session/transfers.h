#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace dz::sim {

// The transfer jobs of one file-transfer session, run one after the other on the session's
// own thread. Progress, end and errors are posted as "job_progress", "job_done" and
// "job_error"; an existing destination asks with "override_file_confirm". Files are written
// under a temporary name in the destination folder and renamed when complete; every folder
// and file below the destination folder is made relative to its open parent, never through a
// link. Jobs still unfinished when the session ends are kept for the peer's next session.
class Transfers final {
public:
    using Post = std::function<void(const nlohmann::json& event)>;

    struct JobOrder {
        int id = 0;
        // Source and destination; the destination is the target folder joined with the name.
        std::string path;
        std::string to;
        // The first file to send.
        int fileNum = 0;
        bool includeHidden = false;
        // The source is the peer's side (a download).
        bool fromRemote = false;
    };

    // bytesPerSecond paces every copy (0: no pacing).
    Transfers(std::string peerId, int bytesPerSecond, Post post);
    // Stops the running job (its temporary file is removed) and joins the thread.
    ~Transfers();
    Transfers(const Transfers&) = delete;
    Transfers& operator=(const Transfers&) = delete;

    // A job that waits for resume unless `start`.
    void add(const JobOrder& order, bool start);
    void resume(int id);
    // Drops a waiting job or stops the running one, silently.
    void cancel(int id);
    // Answers the pending "override_file_confirm" of job `id`.
    void confirmOverride(int id, bool overwrite, bool remember);
    // The job running now, if any.
    std::optional<int> running();

private:
    struct Job {
        JobOrder order;
        bool queued = false;
        bool cancelled = false;
        std::optional<bool> answer;
        std::optional<bool> remembered;
        // The file the running job is at.
        std::optional<int> currentFile;
        // Its end was posted.
        bool ended = false;
    };

    void run();
    void runJob(int id);
    // Copies one file; false when the job was cancelled or the session stops.
    bool copyFile(int id, const std::string& src, int dirFd, const std::string& name, int fileNum, bool fromSandbox,
                  int64_t& finished);
    // Waits until `bytes` are due at the pace, or the job stops; false when it stopped.
    bool pace(int id, std::chrono::steady_clock::time_point started, int64_t bytes);
    // Asks whether to overwrite; nothing when the job ends while waiting.
    std::optional<bool> askOverride(int id, int fileNum, const std::string& shownDst, bool identical);
    bool stopped(int id);
    void post(const nlohmann::json& event) { m_post(event); }

    std::string m_peerId;
    int m_bytesPerSecond = 0;
    Post m_post;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<int, Job> m_jobs;
    std::deque<int> m_queue;
    std::optional<int> m_running;
    bool m_stop = false;
    std::thread m_thread;
};

// The jobs of the peer's earlier sessions that did not finish, oldest first; taken once.
std::vector<Transfers::JobOrder> takeUnfinishedJobs(const std::string& peerId);
void forgetUnfinishedJobs();

} // namespace dz::sim
