/*
 * Tests the stores module, which keeps string options in JSON files under the folder named by
 * ONDARO_CONFIG_DIR, either one value per key or, for peer stores, per peer id and key. Each test
 * gets a fresh temporary folder that does not exist yet, so the first write must create it. Tests
 * call stores::forget() between writing and reading to check what the files alone hold. The cases
 * cover reloads, file modes, what reaches the log, leftover and unreadable files, failed writes,
 * changes made by another process, concurrent writers and lock files that cannot be opened.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include "core/log.h"
#include "core/stores.h"
#include "temp_dir.h"

using dz::StoreId;
using enginetest::modeOf;
using enginetest::readAll;
using enginetest::ScopedEnv;
using enginetest::TempDir;
namespace stores = dz::stores;

namespace {

class Stores : public ::testing::Test {
protected:
    TempDir tmp;
    // A folder that does not exist yet: the store creates it.
    std::string dir = tmp / "config/engine";
    // Members are built in declaration order, so env sees the finished path only because it comes
    // after dir.
    ScopedEnv env{"ONDARO_CONFIG_DIR", dir};

    void SetUp() override
    {
        stores::forget();
        // Drains whatever earlier tests logged, so later log checks see only this test's output.
        dz::log::take();
    }
    void TearDown() override { stores::forget(); }

    // Parses the file directly, bypassing the store, so assertions see what was written to disk;
    // it throws if the file is missing or is not JSON.
    nlohmann::json fileJson(const std::string& name) const { return nlohmann::json::parse(readAll(dir + "/" + name)); }
};

} // namespace

TEST_F(Stores, ValuesSurviveAReloadAndEmptyClears)
{
    stores::set(StoreId::Server, "custom-rendezvous-server", "id.example.com");
    stores::set(StoreId::Local, "theme", "dark");
    stores::setPeer(StoreId::Peer, "123456789", "alias", "Front desk");
    // A PeerUi value is JSON text, but the store treats it as an opaque string.
    stores::setPeer(StoreId::PeerUi, "123456789", "wm_outgoing_RemoteDesktop", "{\"width\":1280.0}");

    stores::forget();
    EXPECT_EQ(stores::get(StoreId::Server, "custom-rendezvous-server"), "id.example.com");
    EXPECT_EQ(stores::get(StoreId::Local, "theme"), "dark");
    EXPECT_EQ(stores::getPeer(StoreId::Peer, "123456789", "alias"), "Front desk");
    EXPECT_EQ(stores::getPeer(StoreId::PeerUi, "123456789", "wm_outgoing_RemoteDesktop"), "{\"width\":1280.0}");
    // The stores are separate name spaces.
    EXPECT_EQ(stores::get(StoreId::Local, "custom-rendezvous-server"), "");
    // An unknown peer reads as empty, not as an error.
    EXPECT_EQ(stores::getPeer(StoreId::Peer, "987654321", "alias"), "");

    // An empty value removes the key instead of storing an empty string, as the file checks below
    // confirm.
    stores::set(StoreId::Local, "theme", "");
    stores::setPeer(StoreId::Peer, "123456789", "alias", "");
    stores::forget();
    EXPECT_EQ(stores::get(StoreId::Local, "theme"), "");
    EXPECT_FALSE(fileJson("local.json").contains("theme"));
    // A peer without options leaves no empty entry behind.
    EXPECT_FALSE(fileJson("peers.json").contains("123456789"));
}

TEST_F(Stores, FilesArePrivateAndFoldersClosed)
{
    stores::set(StoreId::Local, "access_token", "tok");
    stores::setPeer(StoreId::Peer, "1", "rdp_password", "pw");
    stores::setMany(StoreId::Socks, {{"proxy", "socks5://127.0.0.1:1080"}, {"password", "pw"}});
    // Both levels were created by the store's first write, so both must come out closed.
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(tmp / "config"), 0700u);
    for (const char* name : {"local.json", "peers.json", "socks.json"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(modeOf(dir + "/" + name), 0600u);
    }
    // Nothing but the final files and their lock files is left in the folder.
    int entries = 0;
    // Temporary files from the writes must be gone, while lock files may stay but must also be
    // private.
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.ends_with(".lock")) {
            EXPECT_EQ(modeOf(e.path().string()), 0600u) << name;
        } else {
            ++entries;
        }
    }
    // Three: local.json, peers.json and socks.json.
    EXPECT_EQ(entries, 3);
}

TEST_F(Stores, NoValueReachesTheLog)
{
    stores::set(StoreId::Local, "access_token", "secret-token-value");
    stores::setPeer(StoreId::Peer, "42", "rdp_password", "secret-rdp-value");
    // The proxy address is treated as secret too, so the socks URL is checked below along with the
    // passwords.
    stores::setMany(StoreId::Socks, {{"proxy", "socks5://h:1"}, {"password", "secret-proxy-value"}});
    stores::set(StoreId::Local, "access_token", "");
    const std::string log = dz::log::take();
    // The key name must appear, which also proves the writes were logged at all.
    EXPECT_NE(log.find("access_token"), std::string::npos) << log;
    for (const char* secret : {"secret-token-value", "secret-rdp-value", "secret-proxy-value", "socks5://h:1"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in:\n" << log;
    }
}

TEST_F(Stores, LeftoverTemporaryFilesDoNoHarm)
{
    stores::set(StoreId::Server, "relay-server", "relay.example.com");
    // What an interrupted write leaves: a temporary file beside the store.
    enginetest::writeAll(dir + "/.options.json.AbC123", "{\"relay-server\": \"half");
    // Neither leftover name is read as the store, whatever it holds.
    enginetest::writeAll(dir + "/options.json.tmp", "garbage");
    stores::forget();
    EXPECT_EQ(stores::get(StoreId::Server, "relay-server"), "relay.example.com");
    // This write must start from options.json, not from a leftover, or relay-server would be lost.
    stores::set(StoreId::Server, "api-server", "https://api.example.com");
    stores::forget();
    EXPECT_EQ(stores::get(StoreId::Server, "api-server"), "https://api.example.com");
    EXPECT_EQ(stores::get(StoreId::Server, "relay-server"), "relay.example.com");
}

TEST_F(Stores, UnreadableFileIsSetAsideNotOverwritten)
{
    struct Case {
        const char* name;
        const char* content;
    };
    // Valid JSON that is not an object counts as unreadable, just like broken JSON.
    const Case cases[] = {
        {"broken JSON", "{\"theme\": "},
        {"not an object", "[\"theme\", \"dark\"]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(dir);
        // Clears the previous case's copy so the check below sees this case's content.
        std::filesystem::remove(dir + "/local.json.corrupt");
        enginetest::writeAll(dir + "/local.json", c.content);
        stores::forget();
        EXPECT_EQ(stores::get(StoreId::Local, "theme"), "");
        // The unreadable file is kept byte for byte under the .corrupt name.
        EXPECT_EQ(readAll(dir + "/local.json.corrupt"), c.content);
        // A later write starts a new file and leaves the set-aside copy untouched.
        stores::set(StoreId::Local, "lang", "pt");
        EXPECT_EQ(stores::get(StoreId::Local, "lang"), "pt");
        EXPECT_EQ(readAll(dir + "/local.json.corrupt"), c.content);
    }
    EXPECT_NE(dz::log::take().find("unreadable"), std::string::npos);
}

TEST_F(Stores, AFileThatCannotBeReadIsNeverOverwritten)
{
    struct Case {
        const char* name;
        // Makes dir/local.json exist but fail to read; false when this account cannot.
        std::function<bool()> arrange;
    };
    const Case cases[] = {
        {"a link to a folder",
         [&] {
             std::filesystem::create_directories(tmp / "elsewhere");
             std::filesystem::create_directory_symlink(tmp / "elsewhere", dir + "/local.json");
             return true;
         }},
        {"a file without read permission",
         [&] {
             enginetest::writeAll(dir + "/local.json", "{\"theme\": \"dark\"}");
             std::filesystem::permissions(dir + "/local.json", std::filesystem::perms::none);
             // Returning false skips the case, since root could read the file and there would be
             // nothing to check.
             return ::geteuid() != 0; // root reads it anyway
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(dir);
        std::filesystem::remove(dir + "/local.json");
        if (!c.arrange()) {
            continue;
        }
        // symlink_status compares the link itself, not the folder it points to.
        const auto before = std::filesystem::symlink_status(dir + "/local.json");
        stores::forget();
        EXPECT_EQ(stores::get(StoreId::Local, "theme"), "");
        // The write fails instead of replacing a file the store could not read.
        EXPECT_THROW(stores::set(StoreId::Local, "lang", "pt"), std::runtime_error);
        const auto after = std::filesystem::symlink_status(dir + "/local.json");
        EXPECT_EQ(after.type(), before.type()) << "the store's file was replaced";
        EXPECT_EQ(after.permissions(), before.permissions());
        // Removed so the next case, and the final check, start without it.
        std::filesystem::remove(dir + "/local.json");
    }
    // Readable again: the store works as before.
    stores::set(StoreId::Local, "lang", "pt");
    EXPECT_EQ(stores::get(StoreId::Local, "lang"), "pt");
}

TEST_F(Stores, AWriteThatCannotHappenFailsClearly)
{
    // The config folder's place is taken by a file.
    std::filesystem::create_directories(tmp / "config");
    enginetest::writeAll(dir, "not a folder");
    try {
        stores::set(StoreId::Local, "lang", "es");
        FAIL() << "expected an error";
    } catch (const std::runtime_error& e) {
        // The message names the path that blocks the folder.
        EXPECT_NE(std::string(e.what()).find("not a folder: " + dir), std::string::npos) << e.what();
    }
    EXPECT_EQ(stores::get(StoreId::Local, "lang"), "");
    // The failed write left the blocking file unchanged.
    EXPECT_EQ(readAll(dir), "not a folder");
}

TEST_F(Stores, AWriteByAnotherProcessIsSeen)
{
    stores::set(StoreId::Server, "key", "old");
    EXPECT_EQ(stores::get(StoreId::Server, "key"), "old");
    // Another process (the connection manager) replaces the file the same way the store does.
    enginetest::writeAll(dir + "/.other", "{\"key\": \"new\", \"whitelist\": \",\"}");
    // The second get below has no forget() before it, so the store must notice the replaced file
    // on its own.
    std::filesystem::rename(dir + "/.other", dir + "/options.json");
    EXPECT_EQ(stores::get(StoreId::Server, "key"), "new");
    const auto all = stores::all(StoreId::Server);
    // The count is two, for key and whitelist.
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at("whitelist"), ",");
}

TEST_F(Stores, ValuesOfOtherKindsAreKeptButReadAsEmpty)
{
    std::filesystem::create_directories(dir);
    enginetest::writeAll(dir + "/local.json", "{\"n\": 3, \"theme\": \"dark\"}");
    // A number reads as empty rather than being converted to text.
    EXPECT_EQ(stores::get(StoreId::Local, "n"), "");
    stores::set(StoreId::Local, "lang", "pt");
    // Rewriting the file keeps the number as a number.
    EXPECT_EQ(fileJson("local.json").at("n"), 3);
    EXPECT_EQ(stores::get(StoreId::Local, "theme"), "dark");
}

// The main program and its "--cm" and "--install" launches write the same stores at once.
TEST_F(Stores, TwoProcessesWritingAtOnceKeepEveryKey)
{
    // 300 keys from each process, 600 in all.
    constexpr int kEach = 300;
    const auto setKeys = [](const std::string& prefix) {
        for (int i = 0; i < kEach; ++i) {
            stores::set(StoreId::Local, prefix + std::to_string(i), "v");
        }
    };
    // Both start together, on a store that does not exist yet.
    int gate[2];
    // The child blocks on the pipe until the parent writes one byte, so both start writing at
    // nearly the same moment.
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(gate[1]);
        char go = 0;
        // Exit code 2 means the gate failed, 1 means a set threw, and 0 means every write
        // succeeded.
        int code = ::read(gate[0], &go, 1) == 1 ? 0 : 2;
        try {
            setKeys("child-");
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    }
    ::close(gate[0]);
    ASSERT_EQ(::write(gate[1], "g", 1), 1);
    ::close(gate[1]);
    setKeys("parent-");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "every write of the other process succeeded";

    // All 600 keys in the file means neither process's write dropped a key the other had added.
    EXPECT_EQ(fileJson("local.json").size(), 2u * kEach);
    stores::forget();
    const auto all = stores::all(StoreId::Local);
    EXPECT_EQ(all.size(), 2u * kEach);
    EXPECT_TRUE(all.contains("child-0") && all.contains("parent-0") && all.contains("child-299") &&
                all.contains("parent-299"));
    // A .corrupt file would mean some read parsed a file while it was only partly written.
    EXPECT_FALSE(std::filesystem::exists(dir + "/local.json.corrupt")) << "a reader saw a half-written file";
}

TEST_F(Stores, ALockFileThatCannotBeOpenedFailsTheChangeAndKeepsTheStore)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"a folder in its place", [&] { std::filesystem::create_directory(dir + "/local.json.lock"); }},
        // Never followed: the lock would otherwise create or lock a file elsewhere.
        {"a link to a file that does not exist",
         [&] { std::filesystem::create_symlink(tmp / "elsewhere.lock", dir + "/local.json.lock"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stores::forget();
        // Clears the previous case's lock folder or link.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        enginetest::writeAll(dir + "/local.json", "{\"theme\": \"dark\"}");
        c.arrange();
        try {
            stores::set(StoreId::Local, "lang", "pt");
            ADD_FAILURE() << "expected an error";
        } catch (const std::runtime_error& e) {
            // The error names the lock path, whichever way it failed.
            EXPECT_NE(std::string(e.what()).find("cannot open the lock file " + dir + "/local.json.lock"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(readAll(dir + "/local.json"), "{\"theme\": \"dark\"}");
        // The dangling link's target was not created.
        EXPECT_FALSE(std::filesystem::exists(tmp / "elsewhere.lock"));
        // Reads still work while the lock file cannot be opened.
        EXPECT_EQ(stores::get(StoreId::Local, "theme"), "dark") << "reading needs no lock";
    }
}
