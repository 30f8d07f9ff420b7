// The parts of the simulated peer that need no application: names, paths, frames, terminal
// text, images, loopback targets and the peers of a scenario.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/dispatch.h"
#include "core/post.h"
#include "core/scenario.h"
#include "session/file_system.h"
#include "session/forwards.h"
#include "session/frames.h"
#include "session/png.h"
#include "session/terminals.h"
#include "session/transfers.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace dz::sim;

TEST(SessionNames, OnlyPlainNamesPass)
{
    struct Case {
        const char* name;
        bool ok;
    };
    // Reserved device names are refused in any case, with an extension or with a trailing space
    // (con.txt, Nul, "AUX "), while longer names such as CONSOLE and COM10 pass. Separators, a
    // drive colon and the names . and .. are refused too.
    const Case cases[] = {
        {"report.txt", true}, {".hidden", true},  {"a..b", true},     {"CONSOLE", true},  {"COM10", true},
        {"../x", false},      {"a/b", false},     {"a\\b", false},    {"C:x", false},     {"c:", false},
        {"CON", false},       {"con.txt", false}, {"Nul", false},     {"COM1", false},    {"lpt9.log", false},
        {"AUX ", false},      {"..", false},      {".", false},       {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!nameProblem(c.name).has_value(), c.ok);
    }
    // Built with an explicit length, so the string really holds an embedded NUL among its 3 bytes.
    EXPECT_TRUE(nameProblem(std::string("a\0b", 3)).has_value());
}

TEST(SessionNames, RemotePathsStayInTheSandbox)
{
    enginetest::TempDir dir;
    const PeerFs root{dir.path()};
    // An empty path is the sandbox root, shown as "/".
    EXPECT_EQ(resolveRemote(root, "").text, "/");
    // Repeated and trailing slashes collapse, and a backslash counts as a separator.
    EXPECT_EQ(resolveRemote(root, "/a//b/").real, root.root / "a" / "b");
    EXPECT_EQ(resolveRemote(root, "a\\b").text, "/a/b");
    // Each of these throws rather than being normalised: a climb out, a drive, a reserved name in
    // any part, or a "." part.
    for (const char* bad : {"/../etc", "/a/../../x", "C:/x", "/CON/x", "/./x"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(resolveRemote(root, bad), FsError);
    }
    // A link inside the sandbox is never followed.
    fs::create_directory_symlink("/", root.root / "out");
    EXPECT_THROW(resolveRemote(root, "/out/etc"), FsError);
    // Local destinations are checked for the same .. parts and reserved names; a plain path comes
    // back unchanged.
    EXPECT_THROW(checkLocalDestination("/tmp/x/../a.txt"), FsError);
    EXPECT_THROW(checkLocalDestination("/tmp/CON"), FsError);
    EXPECT_EQ(checkLocalDestination("/tmp/dl/a.txt"), fs::path("/tmp/dl/a.txt"));
}

TEST(SessionNames, WindowsPeerPathsNameADrive)
{
    enginetest::TempDir dir;
    // The second argument makes this a Windows peer.
    const PeerFs win{dir.path(), true};
    struct Case {
        const char* path;
        const char* text;
        const char* real; // below the sandbox
        bool root;
        bool driveList;
    };
    // "/" and "\" are the drive list, whose real folder is the sandbox itself. An empty path means
    // C:\, letters are written in upper case, and each drive maps to a folder named by its letter
    // below the sandbox.
    const Case cases[] = {
        {"", "C:\\", "C", true, false},
        {"/", "/", "", true, true},
        {"\\", "/", "", true, true},
        {"C:", "C:\\", "C", true, false},
        {"C:\\", "C:\\", "C", true, false},
        {"d:/", "D:\\", "D", true, false},
        {"/C:/a", "C:\\a", "C/a", false, false},
        {"C:\\a\\b\\", "C:\\a\\b", "C/a/b", false, false},
        {"c:/a\\b", "C:\\a\\b", "C/a/b", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const RemotePath r = resolveRemote(win, c.path);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.real, std::string(c.real).empty() ? win.root : win.root / c.real);
        EXPECT_EQ(r.root, c.root);
        EXPECT_EQ(r.driveList, c.driveList);
    }
    // Refused: drive E, a path without a drive, a climb out, a second drive inside the path, a
    // two-letter drive and a reserved name.
    for (const char* bad : {"E:\\x", "a\\b", "C:\\..\\x", "C:\\D:", "CC:\\x", "C:\\CON"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(resolveRemote(win, bad), FsError);
    }
}

TEST(SessionFrames, CamerasHaveColoursOfTheirOwnApartFromTheDesktop)
{
    struct Case {
        const char* name;
        int camera;
        uint8_t rgb[3];
    };
    // Pixel (20, 5) of a 41 × 21 frame: half across, a quarter down.
    const Case cases[] = {
        {"desktop", -1, {127, 63, 96}},
        {"first camera", 0, {200, 127, 63}},
        {"second camera", 1, {130, 127, 63}},
        {"fourth camera wraps", 3, {200, 127, 63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayFrame f;
        f.width = 41;
        f.height = 21;
        f.camera = c.camera;
        ASSERT_TRUE(renderNextFrame(f));
        // The bar is 4 columns wide; if it covered column 20, the sample would show the bar and
        // not the camera's colour.
        ASSERT_FALSE(f.barColumn <= 20 && 20 < f.barColumn + 4) << "the moving bar paints over the pixel";
        // Rows of 41 RGBA pixels put pixel (20, 5) at (5·41 + 20)·4 = 900 bytes.
        const uint8_t* p = f.pixels.data() + (5 * 41 + 20) * 4;
        EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{c.rgb[0], c.rgb[1], c.rgb[2], 255}));
    }
}

TEST(SessionFrames, APendingFrameIsNeverRepainted)
{
    DisplayFrame f;
    f.width = 8;
    f.height = 4;
    ASSERT_TRUE(renderNextFrame(f));
    EXPECT_EQ(f.pixels.size(), 8u * 4u * 4u);
    // The first rendered frame carries a counter of 1 in its pixels.
    EXPECT_EQ(frameCounter(f.pixels.data()), 1u);
    const auto first = f.pixels;
    const uint8_t* where = f.pixels.data();

    f.nextSize = std::make_pair(2, 2);
    // While the frame is still pending, a size change is not applied: rendering returns false, the
    // same buffer keeps the same bytes and only one frame is announced.
    EXPECT_FALSE(renderNextFrame(f));
    EXPECT_EQ(f.pixels, first);
    EXPECT_EQ(f.pixels.data(), where);
    EXPECT_EQ(f.announced, 1u);

    f.pending = false;
    // Once pending is cleared, the 2 × 2 size takes effect and the counter moves on to 2.
    ASSERT_TRUE(renderNextFrame(f));
    EXPECT_EQ(f.pixels.size(), 2u * 2u * 4u);
    EXPECT_EQ(frameCounter(f.pixels.data()), 2u);

    DisplayFrame empty;
    // A frame of zero size still renders and takes no bytes.
    EXPECT_TRUE(renderNextFrame(empty));
    EXPECT_EQ(empty.byteSize(), 0u);
    // A 4 × 3 cursor takes 4 bytes per pixel, 48 in all.
    EXPECT_EQ(arrowCursor(4, 3).size(), 4u * 3u * 4u);
}

TEST(SessionTerminalText, ReadsEndingInsideACharacterWait)
{
    struct Case {
        const char* name;
        std::string text;
        size_t whole;
    };
    // The result is the length of the longest prefix that does not end inside a multi-byte
    // character, so "a" plus two bytes of a three-byte character gives 1. A stray continuation
    // byte cuts nothing and is counted.
    const Case cases[] = {
        {"ascii", "abc", 3},
        {"two-byte whole", "a\xc3\xa9", 3},
        {"two-byte cut", "a\xc3", 1},
        {"three-byte cut after two", "a\xe2\x82", 1},
        {"four-byte cut after three", "\xf0\x9f\x98", 0},
        {"four-byte whole", "\xf0\x9f\x98\x80", 4},
        {"stray continuation", "a\x80", 2},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(completeUtf8Prefix(c.text), c.whole);
    }
    // One byte of input gives two padding signs, two bytes give one, and six bytes give none.
    EXPECT_EQ(base64Encode(""), "");
    EXPECT_EQ(base64Encode("f"), "Zg==");
    EXPECT_EQ(base64Encode("fo"), "Zm8=");
    EXPECT_EQ(base64Encode("foobar"), "Zm9vYmFy");
}

TEST(SessionTransfers, AJobGivenAgainWhileItRunsRunsOnceMore)
{
    enginetest::TempDir tmp;
    enginetest::ScopedEnv env{"ONDARO_CONFIG_DIR", tmp / "config"};
    enginetest::writeAll(tmp / "a.txt", "new");
    // The destination exists, so each run stops at the overwrite question.
    enginetest::writeAll(sandboxRoot("123456789").string() + "/a.txt", "old");

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> names;
    const auto count = [&](const std::string& name) { return std::count(names.begin(), names.end(), name); };
    // Waits at most ten seconds for the named event to have arrived the given number of times, and
    // returns false if it has not.
    const auto waitFor = [&](const std::string& name, long times) {
        std::unique_lock lock(mutex);
        return cv.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::seconds(10),
                             [&] { return count(name) >= times; });
    };
    // Each event the transfers report is recorded by its name, and any waiter is woken.
    Transfers transfers("123456789", 0, [&](const nlohmann::json& e) {
        std::lock_guard lock(mutex);
        names.push_back(e.at("name").get<std::string>());
        cv.notify_all();
    });
    const Transfers::JobOrder order{7, tmp / "a.txt", "/a.txt", 0, false, false};
    transfers.add(order, true);
    ASSERT_TRUE(waitFor("override_file_confirm", 1));
    // The job is given again while its first run waits on the overwrite question; a second
    // job_done and a second question show that the repeat runs once more after the first run
    // instead of being merged into it.
    transfers.add(order, true);
    transfers.confirmOverride(7, true, false);
    ASSERT_TRUE(waitFor("job_done", 1));
    ASSERT_TRUE(waitFor("override_file_confirm", 2));
    transfers.confirmOverride(7, true, false);
    ASSERT_TRUE(waitFor("job_done", 2));
    // The second overwrite leaves the source's text in the sandbox.
    EXPECT_EQ(enginetest::readAll(sandboxRoot("123456789").string() + "/a.txt"), "new");
}

TEST(SessionScreenshots, PngHeader)
{
    const std::vector<uint8_t> pixels(3 * 2 * 4, 0x7f);
    const std::string png = encodePng(pixels.data(), 3, 2);
    // More than 33 bytes: the 8-byte signature plus a 25-byte IHDR chunk.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // Width and height are big-endian at bytes 16–19 and 20–23, so their low bytes sit at 19 and
    // 23.
    EXPECT_EQ(uint8_t(png[19]), 3);
    EXPECT_EQ(uint8_t(png[23]), 2);
    // The IEND type sits 8 bytes from the end, followed only by its 4-byte checksum.
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
}

TEST(SessionForwards, OnlyLoopbackTargets)
{
    // Loopback means localhost, any 127.x.y.z address, or ::1 with or without brackets.
    for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3", "::1", "[::1]"}) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(isLoopbackHost(host));
    }
    // Refused: an empty host, other private or wildcard addresses, a name that only starts with
    // localhost, and an IPv4 address mapped into IPv6.
    for (const char* host : {"", "10.0.0.1", "0.0.0.0", "example.com", "localhost.example.com", "::ffff:127.0.0.1",
                             "128.0.0.1"}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(isLoopbackHost(host));
    }
    Forwards forwards;
    // A non-loopback target and a port past 65535 both throw, and neither one leaves an entry
    // behind.
    EXPECT_THROW(forwards.add(0, "8.8.8.8", 53), std::invalid_argument);
    EXPECT_THROW(forwards.add(70000, "localhost", 53), std::invalid_argument);
    EXPECT_TRUE(forwards.describe().empty());
}

TEST(SessionScenario, PeersAndTheirProblems)
{
    std::vector<std::string> problems;
    const dz::Scenario s = dz::parseScenario(R"({
        "peers": {
            "1": {},
            "2": {"password": "p", "hostname": "h", "displays": [{"width": 10, "height": 20, "x": -10}],
                  "events": [{"name": "toast", "text": "hi"}], "frame_interval_ms": 0},
            "3": {"displays": [{"width": -1}], "events": [{"text": "no name"}], "frame_interval_ms": "fast"},
            "4": 7
        }
    })",
                                             problems);
    ASSERT_EQ(s.peers.count("1"), 1u);
    EXPECT_TRUE(s.peers.at("1").password.empty());
    // A peer given as an empty object still gets one default display.
    EXPECT_EQ(s.peers.at("1").displays.size(), 1u);
    const auto& two = s.peers.at("2");
    EXPECT_EQ(two.hostname, "h");
    EXPECT_EQ(two.displays.at(0).x, -10);
    EXPECT_EQ(two.frameIntervalMs, 0);
    EXPECT_EQ(nlohmann::json::parse(two.events.at(0)).at("text"), "hi");
    // Bad parts are reported and keep their defaults.
    EXPECT_EQ(s.peers.at("3").displays.at(0).width, 1280);
    EXPECT_TRUE(s.peers.at("3").events.empty());
    EXPECT_EQ(s.peers.at("3").frameIntervalMs, 50);
    // A peer that is not an object is dropped; its problem and the three of peer 3 make the four
    // reported.
    EXPECT_FALSE(s.peers.contains("4"));
    EXPECT_EQ(problems.size(), 4u);
}

namespace {

std::vector<std::string> g_posted;

bool capturePost(int64_t, dz_value* message)
{
    // Takes the code from element 1 and the text from element 2 of the posted array, the shape
    // that error replies have.
    const dz_value* code = message->value.as_array.values[1];
    const dz_value* text = message->value.as_array.values[2];
    g_posted.push_back(std::string(code->value.as_string) + ": " + text->value.as_string);
    return true;
}

} // namespace

// Every function of the table has its handler now; an empty slot still names its function.
TEST(Dispatch, AnEmptySlotNamesItsFunction)
{
    // An empty SyncResult becomes a two-item reply: the message naming the function, then false.
    WireSyncReturn* r = dz::runSync("some_function", [] { return dz::SyncResult(); }, false);
    ASSERT_EQ(r->type, DZ_VALUE_ARRAY);
    ASSERT_EQ(r->value.as_array.length, 2);
    EXPECT_STREQ(r->value.as_array.values[0]->value.as_string,
                 "some_function is not implemented by the stand-in engine yet");
    EXPECT_FALSE(r->value.as_array.values[1]->value.as_bool);
    dz::freeWire(r);

    g_posted.clear();
    dz::post::setTarget(&capturePost);
    // Inline posting makes both replies arrive inside their calls, so g_posted is complete when
    // checked; the target is cleared afterwards so that later tests do not post into capturePost.
    dz::post::setInline(true);
    dz::runAsync(dz::Reply(1, "other_function"), [](dz::Reply) {}, false);
    dz::runStream(dz::Stream(2, "stream_function"), [](dz::Stream) {}, false);
    dz::post::setInline(false);
    dz::post::setTarget(nullptr);
    EXPECT_EQ(g_posted, (std::vector<std::string>{
                            "UNIMPLEMENTED: other_function is not implemented by the stand-in engine yet",
                            "UNIMPLEMENTED: stream_function is not implemented by the stand-in engine yet"}));
}
