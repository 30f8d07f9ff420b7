// Sending a folder: what its walk takes in when the folder holds links, and a walk that is
// stopped by the job's removal or the session's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "session/file_system.h"
#include "session/transfers.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::json;
using dz::sim::Transfers;

namespace {

constexpr auto kDeadline = std::chrono::seconds(10);
const std::string kPeer = "123456789";

// What the jobs posted, waited for with a deadline. Shared with the sink, which a stuck job
// may still use after the test has given up on it.
class Posted final {
public:
    Transfers::Post sink()
    {
        return [state = m_state](const json& e) {
            std::lock_guard lock(state->mutex);
            state->events.push_back(e);
            state->cv.notify_all();
        };
    }

    // The first event of job `id` named `name`.
    std::optional<json> waitFor(const std::string& name, int id)
    {
        std::unique_lock lock(m_state->mutex);
        std::optional<json> found;
        m_state->cv.wait_for(lock, kDeadline, [&] { return (found = findLocked(name, id)).has_value(); });
        return found;
    }

    // The names of everything job `id` posted.
    std::vector<std::string> namesOf(int id)
    {
        std::lock_guard lock(m_state->mutex);
        std::vector<std::string> out;
        for (const auto& e : m_state->events) {
            if (idOf(e) == id) {
                out.push_back(e.at("name").get<std::string>());
            }
        }
        return out;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<json> events;
    };

    static int idOf(const json& e)
    {
        if (e.contains("id")) {
            return std::stoi(e.at("id").get<std::string>());
        }
        return json::parse(e.at("info").get<std::string>()).at("id").get<int>();
    }

    std::optional<json> findLocked(const std::string& name, int id) const
    {
        for (const auto& e : m_state->events) {
            if (e.at("name") == name && idOf(e) == id) {
                return e;
            }
        }
        return std::nullopt;
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Every file below `dir`, by its path relative to it.
std::vector<std::string> filesBelow(const fs::path& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) {
            out.push_back(fs::relative(e.path(), dir).string());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Ends the transfers as a closing session does; false when that does not end within the
// deadline (the stuck end is left to itself so the test can report it).
bool endWithinDeadline(std::unique_ptr<Transfers> transfers)
{
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    std::thread ender([t = std::move(transfers), ended = std::move(ended)]() mutable {
        t.reset();
        ended.set_value();
    });
    if (done.wait_for(kDeadline) != std::future_status::ready) {
        ender.detach();
        return false;
    }
    ender.join();
    return true;
}

// Ends the transfers however the test leaves, so a walk that never ends fails the test
// instead of holding it.
class EndedOnLeaving final {
public:
    explicit EndedOnLeaving(std::unique_ptr<Transfers>& transfers) : m_transfers(transfers) {}
    ~EndedOnLeaving()
    {
        if (m_transfers) {
            EXPECT_TRUE(endWithinDeadline(std::move(m_transfers))) << "the transfers did not end";
        }
    }
    EndedOnLeaving(const EndedOnLeaving&) = delete;
    EndedOnLeaving& operator=(const EndedOnLeaving&) = delete;

private:
    std::unique_ptr<Transfers>& m_transfers;
};

bool waitUntilRunning(Transfers& transfers, int id)
{
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (transfers.running() != id) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST(TransferWalk, NeverEntersAFolderItIsAlreadyInside)
{
    struct Link {
        const char* name; // inside the sent folder
        const char* target;
    };
    struct Case {
        const char* name;
        std::vector<Link> links;
        // Besides a.txt, b.txt and sub/c.txt.
        std::vector<std::string> alsoArrive;
    };
    // The case with one link comes first: it ends even where links are followed round, so a
    // walk that goes round fails there instead of running on.
    const Case cases[] = {
        {"a link to the folder itself", {{"a", "."}}, {}},
        {"two links to the folder itself", {{"a", "."}, {"b", "."}}, {}},
        {"a link from a subfolder to the folder above it", {{"sub/up", ".."}}, {}},
        {"a link to a folder outside that links back", {{"out", "../outside"}}, {"out/e.txt"}},
        {"a link to a folder beside, not above", {{"again", "sub"}}, {"again/c.txt"}},
        {"a link to a file", {{"f.txt", "a.txt"}}, {"f.txt"}},
    };
    enginetest::TempDir tmp;
    enginetest::ScopedEnv env{"ONDARO_CONFIG_DIR", tmp / "config"};
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const fs::path base = tmp / ("case-" + std::to_string(id));
        const fs::path src = base / "src";
        fs::create_directories(src / "sub");
        fs::create_directories(base / "outside");
        enginetest::writeAll(src / "a.txt", "a");
        enginetest::writeAll(src / "b.txt", "bb");
        enginetest::writeAll(src / "sub" / "c.txt", "ccc");
        enginetest::writeAll(base / "outside" / "e.txt", "eeee");
        fs::create_directory_symlink("../src", base / "outside" / "back");
        for (const auto& link : c.links) {
            fs::create_symlink(link.target, src / link.name);
        }
        std::vector<std::string> expected{"a.txt", "b.txt", "sub/c.txt"};
        expected.insert(expected.end(), c.alsoArrive.begin(), c.alsoArrive.end());
        std::sort(expected.begin(), expected.end());

        Posted posted;
        auto transfers = std::make_unique<Transfers>(kPeer, 0, posted.sink());
        const EndedOnLeaving ended(transfers);
        const std::string to = "/sent-" + std::to_string(id);
        transfers->add({id, src.string(), to, 0, false, false}, true);
        const auto counted = posted.waitFor("update_folder_files", id);
        ASSERT_TRUE(counted) << "the walk did not end";
        const json info = json::parse(counted->at("info").get<std::string>());
        ASSERT_EQ(info.at("num_entries"), expected.size());
        ASSERT_TRUE(posted.waitFor("job_done", id)) << testing::PrintToString(posted.namesOf(id));
        EXPECT_EQ(filesBelow(dz::sim::sandboxRoot(kPeer) / to.substr(1)), expected);
    }
}

TEST(TransferWalk, AStoppedJobStopsItsWalk)
{
    enginetest::TempDir tmp;
    enginetest::ScopedEnv env{"ONDARO_CONFIG_DIR", tmp / "config"};
    // Thirty folders, each with two links to the next: a walk through 2^30 paths, none of which
    // comes back into a folder it is inside.
    constexpr int kLevels = 30;
    for (int i = 0; i <= kLevels; ++i) {
        fs::create_directories(tmp / ("L" + std::to_string(i)));
    }
    for (int i = 0; i < kLevels; ++i) {
        const std::string next = tmp / ("L" + std::to_string(i + 1));
        fs::create_directory_symlink(next, tmp / ("L" + std::to_string(i) + "/x"));
        fs::create_directory_symlink(next, tmp / ("L" + std::to_string(i) + "/y"));
    }
    enginetest::writeAll(tmp / "small.txt", "small");
    const Transfers::JobOrder endless{1, tmp / "L0", "/endless", 0, false, false};

    struct Case {
        const char* name;
        // Else the session ends.
        bool jobRemoved;
    };
    const Case cases[] = {{"the job is removed: the next one runs", true}, {"the session ends", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Posted posted;
        auto transfers = std::make_unique<Transfers>(kPeer, 0, posted.sink());
        const EndedOnLeaving ended(transfers);
        transfers->add(endless, true);
        ASSERT_TRUE(waitUntilRunning(*transfers, 1));
        if (c.jobRemoved) {
            transfers->cancel(1);
            transfers->add({2, tmp / "small.txt", "/small.txt", 0, false, false}, true);
            EXPECT_TRUE(posted.waitFor("job_done", 2));
        }
        EXPECT_TRUE(endWithinDeadline(std::move(transfers)));
        // Removed, the job says nothing more; unfinished, it waits for the peer's next session.
        EXPECT_EQ(posted.namesOf(1), std::vector<std::string>{});
        const auto kept = dz::sim::takeUnfinishedJobs(kPeer);
        EXPECT_EQ(kept.size(), c.jobRemoved ? 0u : 1u);
    }
}
