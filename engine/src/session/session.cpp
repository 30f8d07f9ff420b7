/*
 * Simulates one connection to a scenario peer and the registry of live sessions. Session moves
 * through phases: connect either refuses after a delay, asks for a password that login checks, or
 * calls onLoggedIn, which posts the peer information and may start frameLoop. Frames are rendered
 * by renderDue under m_mutex and announced outside it, then read through rgba and rgbaSize and
 * released with nextRgba, so a pending frame's bytes stay fixed. Terminals, Transfers and Forwards
 * are created on first use and torn down in stopThreads outside the lock. The registry maps ids to
 * shared sessions, and a replaced or removed session is closed after the registry lock is
 * released.
 */
#include "session/session.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <random>
#include <stop_token>

#include "core/json_text.h"
#include "core/post.h"
#include "core/scenario.h"
#include "core/workers.h"
#include "handlers/peers.h"
#include "session/file_system.h"
#include "session/forwards.h"
#include "session/peer_settings.h"
#include "session/pixelbuffer_sinks.h"
#include "session/terminals.h"
#include "session/transfers.h"

namespace dz::sim {

using nlohmann::json;

namespace {

// The built-in cursor: cursor() answers this id with a freshly drawn arrow before looking at
// stored shapes, so postCursor under this id never changes what cursor() returns.
const char* kCursorId = "1";
// How long finding out that a peer cannot be reached takes.
constexpr std::chrono::milliseconds kLookupTime{1200};
constexpr int kCursorSize = 32;

// A negative original size means the same as the current one; virtual displays carry 0 by 0.
int originalWidth(const SimDisplay& d)
{
    return d.originalWidth < 0 ? d.width : d.originalWidth;
}

int originalHeight(const SimDisplay& d)
{
    return d.originalHeight < 0 ? d.height : d.originalHeight;
}

// A per-thread generator; shifting right by one keeps the value below 2^63, so the decimal text
// fits a signed 64-bit integer.
std::string randomDecimal()
{
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return std::to_string(rng() >> 1);
}

// hasRetry travels as the text "true" or "false" and link is always empty.
json msgbox(const char* type, const char* title, const char* text, bool retry = false)
{
    return json{{"name", "msgbox"}, {"type", type},   {"title", title},
                {"text", text},      {"link", ""},    {"hasRetry", retry ? "true" : "false"}};
}

// Items are lists tagged by their first element: 0 marks an event text, 1 a frame in announce, 2 a
// texture in postTexture and 3 a cursor in postCursorItem.
Value eventItem(const std::string& text)
{
    return Value(Value::List{Value(int32_t(0)), Value(text)});
}

} // namespace

bool passwordRemembered(const std::string& peerId)
{
    return !peers::rememberedPassword(peerId).empty();
}

// Precedence goes file transfer, camera, port forward (Rdp when isRdp), terminal, default:
// isFileTransfer with isTerminal gives FileTransfer.
ConnType connTypeOf(bool isFileTransfer, bool isViewCamera, bool isPortForward, bool isRdp, bool isTerminal)
{
    if (isFileTransfer) {
        return ConnType::FileTransfer;
    }
    if (isViewCamera) {
        return ConnType::ViewCamera;
    }
    if (isPortForward) {
        return isRdp ? ConnType::Rdp : ConnType::PortForward;
    }
    return isTerminal ? ConnType::Terminal : ConnType::Default;
}

// Accepts only the 36-character form with dashes at 8, 13, 18 and 23 and hex digits of either
// case; the 32 digits become 16 bytes in text order.
std::optional<Uuid> parseUuid(const std::string& text)
{
    if (text.size() != 36) {
        return std::nullopt;
    }
    Uuid out{};
    size_t byte = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') {
                return c - '0';
            }
            if (c >= 'a' && c <= 'f') {
                return c - 'a' + 10;
            }
            if (c >= 'A' && c <= 'F') {
                return c - 'A' + 10;
            }
            return -1;
        };
        const int hi = nibble(text[i]);
        // text[i + 1] never lands on a dash: the groups have 8, 4, 4, 4 and 12 digits, so every
        // pair starts at an even offset within its group.
        const int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out[byte++] = uint8_t(hi << 4 | lo);
        i += 2;
    }
    return out;
}

// attached makes connect log in without checking the password.
Session::Session(const Uuid& id, AddParams params, bool attached)
    : m_id(id)
    , m_params(std::move(params))
    , m_attached(attached)
{
}

// Stops threads without parking terminals, since close(false) would not park them either.
Session::~Session()
{
    stopThreads(false);
}

bool Session::loggedIn() const
{
    std::lock_guard lock(m_mutex);
    return m_phase == Phase::LoggedIn;
}

// Running means logged in and the stream not ended, so a refused or closed session is not running.
bool Session::running() const
{
    std::lock_guard lock(m_mutex);
    return m_phase == Phase::LoggedIn && m_stream && !m_stream->ended();
}

// Copies the stream under the lock and posts without it. Without a stream the handedOver callback
// still runs at once, so a caller waiting for hand-over is not left waiting.
void Session::postItem(const Value& item, post::HandedOver handedOver)
{
    std::optional<Stream> stream;
    {
        std::lock_guard lock(m_mutex);
        stream = m_stream;
    }
    if (stream) {
        stream->item(item, std::move(handedOver));
    } else if (handedOver) {
        handedOver();
    }
}

void Session::postEvent(const json& event, post::HandedOver handedOver)
{
    postItem(eventItem(jsonText(event)), std::move(handedOver));
}

void Session::postEventText(const std::string& text)
{
    postItem(eventItem(text));
}

void Session::record(json action)
{
    std::lock_guard lock(m_mutex);
    m_actions.push_back(std::move(action));
}

// The new stream replaces the old one, and the old one is ended outside the lock. connect then
// runs again; a session already logged in keeps its peer state and logs straight in.
void Session::start(const Stream& stream, std::optional<std::vector<int>> displays)
{
    std::optional<Stream> previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::exchange(m_stream, stream);
        m_requestedDisplays = std::move(displays);
        if (previous) {
            // A tab moved to another window: the old reader is gone and will release nothing.
            // Its frames count as released; their bytes stay put until the session ends, in
            // case a view of them is still being read.
            for (auto& [d, f] : m_frames) {
                if (f.pending) {
                    f.pending = false;
                    // The moved bytes wait in m_abandonedPixels until close. Clearing leaves
                    // pixels empty, so the next render allocates a fresh buffer and repaints it
                    // fully.
                    m_abandonedPixels.push_back(std::move(f.pixels));
                    f.pixels.clear();
                }
            }
        }
    }
    if (previous) {
        previous->end();
    }
    connect();
}

// The phase changes at once, but the message follows only after kLookupTime, on a worker. The
// worker finds the session by id, so it holds no pointer to this object.
void Session::refuse(json box)
{
    {
        std::lock_guard lock(m_mutex);
        m_phase = Phase::Refused;
    }
    workers::start([id = m_id, box = std::move(box)](std::stop_token stop) {
        std::mutex mutex;
        std::unique_lock lock(mutex);
        // The predicate is always false, so the wait lasts the full interval unless a stop is
        // requested.
        std::condition_variable_any().wait_for(lock, stop, kLookupTime, [] { return false; });
        if (stop.stop_requested()) {
            return;
        }
        // A session closed meanwhile is told nothing.
        if (const auto s = findSession(id)) {
            s->postEvent(box);
        }
    });
}

// A peer missing from the scenario or offline is refused, and one that never answers gets no event
// at all. The password tried is the one given, else the remembered one. The session logs in when
// attached, already logged in, the peer has no password or the candidate matches. Otherwise it
// waits: no candidate asks for one, and a wrong one reports Wrong Password.
void Session::connect()
{
    const auto scenarioNow = scenario();
    const auto it = scenarioNow->peers.find(m_params.peerId);
    if (it == scenarioNow->peers.end()) {
        refuse(msgbox("error", "Connection Error", "ID does not exist"));
        return;
    }
    if (it->second.neverAnswers) {
        return;
    }
    if (it->second.offline) {
        refuse(msgbox("error", "Connection Error", "Remote desktop is offline", true));
        return;
    }
    bool ready = m_attached;
    const std::string wanted = it->second.password;
    {
        std::lock_guard lock(m_mutex);
        // Connected once, the peer keeps what changed since (a resolution, for one).
        if (m_phase == Phase::LoggedIn) {
            ready = true;
        } else {
            // The peer is copied from the scenario only before the first login; later scenario
            // changes do not reach a logged-in session.
            m_peer = it->second;
        }
    }
    std::string candidate = m_params.password;
    if (candidate.empty()) {
        candidate = peers::rememberedPassword(m_params.peerId);
    }
    if (ready || wanted.empty() || candidate == wanted) {
        onLoggedIn();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_phase = Phase::WaitingPassword;
    }
    if (candidate.empty()) {
        postEvent(msgbox("input-password", "Password Required", ""));
    } else {
        postEvent(msgbox("re-input-password", "Connection Error", "Wrong Password"));
    }
}

// Ignored unless a password is awaited. A correct password is remembered when asked, otherwise an
// empty one is stored in its place.
void Session::login(const std::string& password, bool remember)
{
    std::string wanted;
    {
        std::lock_guard lock(m_mutex);
        if (m_phase != Phase::WaitingPassword) {
            return;
        }
        wanted = m_peer.password;
    }
    if (password != wanted) {
        postEvent(msgbox("re-input-password", "Connection Error", "Wrong Password"));
        return;
    }
    peers::rememberPassword(m_params.peerId, remember ? password : "");
    onLoggedIn();
}

void Session::reconnect()
{
    connect();
}

// Reads m_peer unlocked; every caller here holds m_mutex. scaled_width is added only when
// positive.
json Session::displaysJson() const
{
    json displays = json::array();
    for (const auto& d : m_peer.displays) {
        json display{{"x", d.x},
                     {"y", d.y},
                     {"width", d.width},
                     {"height", d.height},
                     {"cursor_embedded", d.cursorEmbedded ? 1 : 0},
                     {"original_width", originalWidth(d)},
                     {"original_height", originalHeight(d)}};
        if (d.scaledWidth > 0) {
            display["scaled_width"] = d.scaledWidth;
        }
        displays.push_back(std::move(display));
    }
    return displays;
}

// Only when logged in and with a known driver in the platform additions. talvoren_idd keeps a set
// of indices 1 to 4; amyuni_idd keeps a count that index 0 raises or lowers within 0 to 4. Index
// -1 with on false unplugs all for either driver, and any other index is ignored. Both events are
// built under the lock and posted after it.
void Session::toggleVirtualDisplay(int index, bool on)
{
    json additionsEvent;
    json displaysEvent;
    {
        std::lock_guard lock(m_mutex);
        if (m_phase != Phase::LoggedIn) {
            return;
        }
        json additions = m_peer.platformAdditions.empty() ? json::object()
                                                          : json::parse(m_peer.platformAdditions, nullptr, false);
        if (!additions.is_object()) {
            return;
        }
        const std::string driver = additions.value("idd_impl", std::string());
        // The plugged virtual displays follow the peer's physical ones, each 1920 x 1080.
        int plugged = 0;
        if (driver == "talvoren_idd") {
            std::vector<int> list;
            if (additions.contains("talvoren_virtual_displays") && additions.at("talvoren_virtual_displays").is_array()) {
                for (const auto& v : additions.at("talvoren_virtual_displays")) {
                    if (v.is_number_integer()) {
                        list.push_back(v.get<int>());
                    }
                }
            }
            if (index == -1 && !on) {
                list.clear();
            } else if (index >= 1 && index <= 4) {
                // Erasing first keeps the list free of duplicates: [3] with index 1 on becomes [1,
                // 3], and turning 3 on again leaves [1, 3].
                std::erase(list, index);
                if (on) {
                    list.push_back(index);
                    std::sort(list.begin(), list.end());
                }
            } else {
                return;
            }
            additions["talvoren_virtual_displays"] = list;
            plugged = int(list.size());
        } else if (driver == "amyuni_idd") {
            int count = additions.value("amyuni_virtual_displays", 0);
            if (index == -1 && !on) {
                count = 0;
            } else if (index == 0) {
                count = std::clamp(count + (on ? 1 : -1), 0, 4);
            } else {
                return;
            }
            additions["amyuni_virtual_displays"] = count;
            plugged = count;
        } else {
            return;
        }
        m_peer.platformAdditions = additions.dump();
        // Virtual displays are those of original size 0 by 0. They are all removed and re-added to
        // the right of the rightmost remaining display: one at x 0 of width 2560 with two plugged
        // puts them at x 2560 and 4480.
        std::erase_if(m_peer.displays, [](const SimDisplay& d) { return d.originalWidth == 0 && d.originalHeight == 0; });
        int right = 0;
        for (const SimDisplay& d : m_peer.displays) {
            right = std::max(right, d.x + d.width);
        }
        for (int i = 0; i < plugged; ++i) {
            SimDisplay v;
            v.x = right + i * 1920;
            v.width = 1920;
            v.height = 1080;
            v.originalWidth = 0;
            v.originalHeight = 0;
            m_peer.displays.push_back(v);
        }
        additionsEvent = json{{"name", "sync_platform_additions"}, {"platform_additions", m_peer.platformAdditions}};
        displaysEvent = json{{"name", "sync_peer_info"}, {"displays", displaysJson().dump()}};
    }
    postEvent(additionsEvent);
    postEvent(displaysEvent);
}

// The display's current size comes first, then four standard sizes not already listed: 1920 by
// 1080 gives four entries, 2560 by 1440 five. An unknown display gets just the four standards.
json Session::resolutionsOf(int display) const
{
    json list = json::array();
    if (display >= 0 && size_t(display) < m_peer.displays.size()) {
        const SimDisplay& d = m_peer.displays[size_t(display)];
        list.push_back({{"width", d.width}, {"height", d.height}});
    }
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1920, 1080}, {1600, 900}, {1280, 720}, {1024, 768}}) {
        json r{{"width", w}, {"height", h}};
        if (std::find(list.begin(), list.end(), r) == list.end()) {
            list.push_back(r);
        }
    }
    return list;
}

// Nested values go out as JSON text via dump(); callers hold m_mutex.
json Session::peerInfo() const
{
    const json displays = displaysJson();
    json info{{"name", "peer_info"},
                {"version", m_peer.version},
                {"username", m_peer.username},
                {"hostname", m_peer.hostname},
                {"platform", m_peer.platform},
                {"sas_enabled", m_peer.sasEnabled ? "true" : "false"},
                {"current_display", std::to_string(m_currentDisplay)},
                {"displays", displays.dump()},
                {"features", json{{"privacy_mode", m_peer.privacyModeFeature}}.dump()},
                {"resolutions", json{{"resolutions", resolutionsOf(m_currentDisplay)}}.dump()}};
    if (!m_peer.platformAdditions.empty()) {
        info["platform_additions"] = m_peer.platformAdditions;
    }
    return info;
}

// Each unfinished job of the peer becomes one load_last_job event; auto_start and id are added
// only when the peer auto-starts last jobs.
void Session::postUnfinishedJobs()
{
    for (const Transfers::JobOrder& job : takeUnfinishedJobs(m_params.peerId)) {
        // "remote" names the peer's side and "to" ours, whichever way the job goes.
        json value{{"remote", job.fromRemote ? job.path : job.to},
                   {"to", job.fromRemote ? job.to : job.path},
                   {"show_hidden", job.includeHidden},
                   {"file_num", job.fileNum},
                   {"is_remote", job.fromRemote}};
        // Without auto_start the application is only offered the job, with no id to resume it by.
        if (m_peer.autoStartLastJobs) {
            value["auto_start"] = true;
            value["id"] = job.id;
        }
        postEvent(json{{"name", "load_last_job"}, {"value", value.dump()}});
    }
}

// at() throws for an unknown display; every caller checks the range first.
json Session::switchDisplayEvent(int display) const
{
    const SimDisplay& d = m_peer.displays.at(size_t(display));
    return json{{"name", "switch_display"},
                {"display", std::to_string(display)},
                {"x", std::to_string(d.x)},
                {"y", std::to_string(d.y)},
                {"width", std::to_string(d.width)},
                {"height", std::to_string(d.height)},
                {"cursor_embedded", d.cursorEmbedded ? "1" : "0"},
                {"original_width", std::to_string(originalWidth(d))},
                {"original_height", std::to_string(originalHeight(d))},
                {"resolutions", json{{"resolutions", resolutionsOf(display)}}.dump()}};
}

// Shows the requested displays that exist, deduplicated and in order, else display 0: with 3
// displays, [2, 5, 2] shows [2]. Each login draws a new connection session id. Events go out as
// connection_ready, peer_info, unfinished jobs, cursor, then the scenario's events, and the frame
// thread starts last.
void Session::onLoggedIn()
{
    json info;
    std::vector<int> first;
    int interval = 0;
    bool startThread = false;
    {
        std::lock_guard lock(m_mutex);
        m_phase = Phase::LoggedIn;
        m_values.connSessionId = randomDecimal();
        m_shown.clear();
        const int count = int(m_peer.displays.size());
        if (m_requestedDisplays) {
            for (int d : *m_requestedDisplays) {
                if (d >= 0 && d < count && std::find(m_shown.begin(), m_shown.end(), d) == m_shown.end()) {
                    m_shown.push_back(d);
                }
            }
        } else if (count > 0) {
            m_shown.push_back(0);
        }
        m_currentDisplay = m_shown.empty() ? 0 : m_shown.front();
        info = peerInfo();
        interval = m_peer.frameIntervalMs;
        // The joinable check keeps a reconnection from starting a second frame thread.
        startThread = showsFrames() && interval > 0 && !m_frameThread.joinable();
    }
    peers::recordConnected(m_params.peerId, {m_peer.username, m_peer.hostname, m_peer.platform});
    if (m_params.type == ConnType::PortForward) {
        listenStoredForwards();
    }
    postEvent(json{{"name", "connection_ready"}, {"secure", "true"}, {"direct", "true"}, {"stream_type", ""}});
    postEvent(info);
    if (m_params.type == ConnType::FileTransfer) {
        postUnfinishedJobs();
    }
    if (showsFrames()) {
        // cursor() always returns a value for the built-in id, so the dereference holds.
        postCursorItem(kCursorId, *cursor(kCursorId));
        postEvent(json{{"name", "cursor_id"}, {"id", kCursorId}});
    }
    for (const auto& e : m_peer.events) {
        postItem(eventItem(e));
    }
    // The first frame comes a frame interval after the peer information, as from a peer whose
    // video starts once connected, when the application knows the display's size.
    if (startThread) {
        std::lock_guard lock(m_mutex);
        m_frameThread = std::thread([this] { frameLoop(); });
    }
}

// Stored entries are [localPort, host, remotePort] with a positive local port; anything else is
// skipped, and one failing forward does not stop the rest.
void Session::listenStoredForwards()
{
    const json list = json::parse(peers::portForwards(m_params.peerId), nullptr, false);
    for (const auto& f : list.is_array() ? list : json::array()) {
        if (!(f.is_array() && f.size() == 3 && f[0].is_number_integer() && f[1].is_string() &&
              f[2].is_number_integer() && f[0].get<int>() > 0)) {
            continue;
        }
        try {
            forwards().add(f[0].get<int>(), f[1].get<std::string>(), f[2].get<int>());
        } catch (const std::exception&) {
            // Taken by another program, or already listening after a reconnection: it stays
            // listed, and removing it still works.
        }
    }
}

// Callers hold m_mutex. A display's frame takes the display's size on first use, and frames still
// pending are skipped, so only frames rendered in this call are returned. The texture path needs
// more than one shown display and a registered pixel-buffer sink that accepts the copy.
std::vector<Session::Due> Session::renderDue(const std::vector<int>& displays)
{
    std::vector<Due> out;
    if (m_phase != Phase::LoggedIn) {
        return out;
    }
    for (int d : displays) {
        if (d < 0 || size_t(d) >= m_peer.displays.size()) {
            continue;
        }
        auto [it, added] = m_frames.try_emplace(d);
        if (added) {
            it->second.width = m_peer.displays[size_t(d)].width;
            it->second.height = m_peer.displays[size_t(d)].height;
        }
        // For camera connections each display is its own camera, so its index picks the colours.
        it->second.camera = m_params.type == ConnType::ViewCamera ? d : -1;
        if (!renderNextFrame(it->second)) {
            continue;
        }
        // Several displays at once are shown through their textures: the frame is copied into
        // the display's pixel buffer and released at once.
        const auto texture = m_textures.find(d);
        DisplayFrame& f = it->second;
        if (m_shown.size() > 1 && !f.pixels.empty() && texture != m_textures.end() &&
            texture->second.first == "pixelbuffer" &&
            deliverToPixelbufferSink(texture->second.second, f.pixels.data(), f.pixels.size(), f.width, f.height,
                                     f.width * 4)) {
            // The sink holds a copy, so the frame is released at once and the next tick renders
            // again.
            f.pending = false;
            ++f.released;
            out.push_back({d, true});
        } else {
            out.push_back({d, false});
        }
    }
    return out;
}

// Runs without the lock, since posting may block: a texture frame posts [2, display, false], any
// other frame [1, display].
void Session::announce(const std::vector<Due>& displays)
{
    for (const Due& d : displays) {
        if (d.texture) {
            postTexture(d.display, false);
        } else {
            postItem(Value(Value::List{Value(int32_t(1)), Value(int32_t(d.display))}));
        }
    }
}

// Renders and announces one step by hand and returns how many displays got a new frame, 0 for
// sessions that show no frames.
int Session::tick()
{
    if (!showsFrames()) {
        return 0;
    }
    std::vector<Due> due;
    {
        std::lock_guard lock(m_mutex);
        due = renderDue(m_shown);
    }
    announce(due);
    return int(due.size());
}

// Holds the lock except while announcing; the interval is read once, and the stop flag ends the
// loop whether it is set during the wait or during announcing.
void Session::frameLoop()
{
    std::unique_lock lock(m_mutex);
    const auto interval = std::chrono::milliseconds(m_peer.frameIntervalMs);
    while (!m_stopFrames) {
        m_frameCv.wait_for(lock, interval, [&] { return m_stopFrames; });
        if (m_stopFrames) {
            break;
        }
        const auto due = renderDue(m_shown);
        lock.unlock();
        announce(due);
        lock.lock();
    }
}

// 0 unless a frame is pending; a resize waiting for release does not change this size.
uint64_t Session::rgbaSize(int display)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_frames.find(display);
    return it != m_frames.end() && it->second.pending ? it->second.byteSize() : 0;
}

// The pointer stays valid while the frame is pending, since renders and resizes leave pending
// frames alone; after release the next render may overwrite the bytes.
const uint8_t* Session::rgba(int display)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_frames.find(display);
    if (it == m_frames.end() || !it->second.pending || it->second.pixels.empty()) {
        return nullptr;
    }
    return it->second.pixels.data();
}

// A release without a pending frame is counted apart; operator[] gives an unknown display an empty
// entry.
void Session::nextRgba(int display)
{
    std::lock_guard lock(m_mutex);
    auto& f = m_frames[display];
    if (f.pending) {
        f.pending = false;
        ++f.released;
    } else {
        ++f.strayReleases;
    }
}

// Keeps the known displays, deduplicated in order; an empty result or a session not logged in
// changes nothing. With several displays shown, the current display becomes -1.
void Session::switchDisplays(const std::vector<int>& displays)
{
    std::vector<json> events;
    std::vector<Due> due;
    {
        std::lock_guard lock(m_mutex);
        std::vector<int> shown;
        for (int d : displays) {
            const bool known = d >= 0 && size_t(d) < m_peer.displays.size();
            if (known && std::find(shown.begin(), shown.end(), d) == shown.end()) {
                shown.push_back(d);
            }
        }
        if (shown.empty() || m_phase != Phase::LoggedIn) {
            return;
        }
        m_shown = shown;
        m_currentDisplay = shown.size() == 1 ? shown.front() : -1;
        for (int d : shown) {
            events.push_back(switchDisplayEvent(d));
        }
        due = showsFrames() ? renderDue(m_shown) : std::vector<Due>{};
    }
    for (const auto& e : events) {
        postEvent(e);
    }
    announce(due);
}

// Sizes of 1 to 8192 on a known display. A new frame takes the size at once; an existing one only
// after its pending frame is released.
bool Session::setFrameSize(int display, int width, int height)
{
    std::lock_guard lock(m_mutex);
    if (display < 0 || size_t(display) >= m_peer.displays.size() || width <= 0 || height <= 0 || width > 8192 ||
        height > 8192) {
        return false;
    }
    auto [it, added] = m_frames.try_emplace(display);
    if (added) {
        it->second.width = width;
        it->second.height = height;
    } else {
        it->second.nextSize = std::make_pair(width, height);
    }
    return true;
}

void Session::postTexture(int display, bool gpu)
{
    postItem(Value(Value::List{Value(int32_t(2)), Value(int32_t(display)), Value(gpu)}));
}

// The peer display changes at once, and its frame follows on release. If a frame is pending,
// renderDue renders nothing, so only the switch_display event goes out.
void Session::changeResolution(int display, int width, int height)
{
    json event;
    std::vector<Due> due;
    {
        std::lock_guard lock(m_mutex);
        if (display < 0 || size_t(display) >= m_peer.displays.size() || width <= 0 || height <= 0 || width > 8192 ||
            height > 8192 || m_phase != Phase::LoggedIn) {
            return;
        }
        SimDisplay& d = m_peer.displays[size_t(display)];
        d.width = width;
        d.height = height;
        if (auto it = m_frames.find(display); it != m_frames.end()) {
            // The pending frame keeps its bytes and size until the application releases it.
            it->second.nextSize = std::make_pair(width, height);
        }
        event = switchDisplayEvent(display);
        if (std::find(m_shown.begin(), m_shown.end(), display) != m_shown.end() && showsFrames()) {
            due = renderDue({display});
        }
    }
    postEvent(event);
    announce(due);
}

// Only for displays that already have a frame. The flag makes the next render repaint everything;
// an unshown display gets that repaint when it is next rendered.
void Session::refresh(int display)
{
    std::vector<Due> due;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_frames.find(display);
        if (it == m_frames.end()) {
            return;
        }
        it->second.refresh = true;
        if (std::find(m_shown.begin(), m_shown.end(), display) != m_shown.end()) {
            due = renderDue({display});
        }
    }
    announce(due);
}

// Resends the display's switch_display event to a logged-in session, with no frame.
void Session::requestDisplayInit(int display)
{
    json event;
    {
        std::lock_guard lock(m_mutex);
        if (display < 0 || size_t(display) >= m_peer.displays.size() || m_phase != Phase::LoggedIn) {
            return;
        }
        event = switchDisplayEvent(display);
    }
    postEvent(event);
}

// Copies whether or not the frame is pending; the hotspot is 0, 0.
std::optional<RgbaImage> Session::frameCopy(int display)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_frames.find(display);
    if (it == m_frames.end() || it->second.pixels.empty()) {
        return std::nullopt;
    }
    const DisplayFrame& f = it->second;
    // A resize waiting for a release has not touched the bytes: they still have the old size.
    return RgbaImage{0, 0, f.width, f.height, std::vector<uint8_t>(f.pixels.begin(), f.pixels.end())};
}

// The built-in arrow is drawn on each call without the lock; other ids return a copy of the stored
// shape.
std::optional<RgbaImage> Session::cursor(const std::string& cursorId) const
{
    if (cursorId == kCursorId) {
        return RgbaImage{0, 0, kCursorSize, kCursorSize, arrowCursor(kCursorSize, kCursorSize)};
    }
    std::lock_guard lock(m_mutex);
    const auto it = m_cursors.find(cursorId);
    if (it == m_cursors.end()) {
        return std::nullopt;
    }
    return it->second;
}

void Session::postCursor(const std::string& cursorId, const RgbaImage& shape)
{
    {
        std::lock_guard lock(m_mutex);
        m_cursors[cursorId] = shape;
    }
    postCursorItem(cursorId, shape);
}

// Posts [3, id, hotx, hoty, width, height, bytes] with the colours typed as uint8.
void Session::postCursorItem(const std::string& cursorId, const RgbaImage& shape)
{
    postItem(Value(Value::List{Value(int32_t(3)), Value(cursorId), Value(int32_t(shape.hotx)), Value(int32_t(shape.hoty)),
                               Value(int32_t(shape.width)), Value(int32_t(shape.height)),
                               Value(Bytes{DZ_TYPED_UINT8, shape.colors})}));
}

// Created on first use. A terminal connection first adopts the shells its peer's last terminal
// session left parked; otherwise the shells start in the peer's sandbox folder, or at home when it
// is unavailable.
Terminals& Session::terminals()
{
    std::lock_guard lock(m_mutex);
    if (!m_terminals) {
        const Terminals::Format format{m_peer.terminalDataAsBytes, m_peer.terminalExitCodeAsText};
        auto poster = [this](const json& e, post::HandedOver handedOver) { postEvent(e, std::move(handedOver)); };
        // The shells a closed terminal session of the peer left running.
        if (m_params.type == ConnType::Terminal) {
            m_terminals = Terminals::adopt(m_params.peerId, poster, format);
        }
        if (!m_terminals) {
            std::string folder;
            try {
                folder = sandboxRoot(m_params.peerId).string();
            } catch (const FsError&) {
                // Without a config folder the shells start at home.
            }
            m_terminals = std::make_unique<Terminals>(poster, format, std::move(folder));
        }
    }
    return *m_terminals;
}

Transfers& Session::transfers()
{
    std::lock_guard lock(m_mutex);
    if (!m_transfers) {
        m_transfers = std::make_unique<Transfers>(m_params.peerId, m_peer.transferBytesPerSecond,
                                                  [this](const json& e) { postEvent(e); });
    }
    return *m_transfers;
}

Forwards& Session::forwards()
{
    std::lock_guard lock(m_mutex);
    if (!m_forwards) {
        m_forwards = std::make_unique<Forwards>();
    }
    return *m_forwards;
}

// Address 0 unregisters the display. renderDue delivers only to kind "pixelbuffer".
void registerTexture(Session& s, int display, const char* kind, uint64_t address)
{
    std::lock_guard lock(s.m_mutex);
    if (address == 0) {
        s.m_textures.erase(display);
    } else {
        s.m_textures[display] = {kind, address};
    }
}

// Takes the threads and helpers out under the lock, then joins and destroys them outside it.
// Terminals are parked only when mayPark is set, the session is a terminal one and the peer's
// terminal-persistent toggle is on. m_stopFrames is never cleared again.
void Session::stopThreads(bool mayPark)
{
    std::thread frames;
    std::unique_ptr<Terminals> terminals;
    std::unique_ptr<Transfers> transfers;
    std::unique_ptr<Forwards> forwards;
    {
        std::lock_guard lock(m_mutex);
        m_stopFrames = true;
        frames = std::move(m_frameThread);
        terminals = std::move(m_terminals);
        transfers = std::move(m_transfers);
        forwards = std::move(m_forwards);
    }
    m_frameCv.notify_all();
    // Joined without the lock: these threads post through it.
    if (frames.joinable()) {
        frames.join();
    }
    if (mayPark && terminals && m_params.type == ConnType::Terminal &&
        peerToggle(m_params.peerId, "terminal-persistent")) {
        Terminals::park(m_params.peerId, std::move(terminals));
    }
    terminals.reset();
    transfers.reset();
    forwards.reset();
}

// Returns the phase to Added. close(true) posts a close event and ends the stream; close(false)
// ends it at once. Unreleased frames and abandoned buffers are freed at return, outside the lock.
void Session::close(bool announceClose)
{
    // Unloading the library parks nothing.
    stopThreads(announceClose);
    std::optional<Stream> stream;
    std::map<int, DisplayFrame> frames;
    std::vector<FramePixels> abandoned;
    {
        std::lock_guard lock(m_mutex);
        stream = std::exchange(m_stream, std::nullopt);
        m_phase = Phase::Added;
        // Whatever the application did not release is not read any more.
        frames.swap(m_frames);
        abandoned.swap(m_abandonedPixels);
    }
    if (!stream) {
        return;
    }
    if (announceClose) {
        stream->item(eventItem("close"));
        stream->end();
    } else {
        stream->endNow();
    }
}

// Phase names are picked by Phase's integer value; forwards and terminals appear only once
// created.
json Session::describe()
{
    std::lock_guard lock(m_mutex);
    static const char* phases[] = {"added", "waiting_password", "logged_in", "refused"};
    json frames = json::object();
    for (const auto& [d, f] : m_frames) {
        frames[std::to_string(d)] = {{"width", f.width},
                                     {"height", f.height},
                                     {"counter", f.counter},
                                     {"pending", f.pending},
                                     {"announced", f.announced},
                                     {"released", f.released},
                                     {"stray_releases", f.strayReleases}};
    }
    json textures = json::object();
    for (const auto& [d, t] : m_textures) {
        textures[std::to_string(d)] = {{"kind", t.first}, {"address", t.second}};
    }
    json terminalIds = json::object();
    if (m_terminals) {
        for (const auto& [id, pid] : m_terminals->processes()) {
            terminalIds[std::to_string(id)] = pid;
        }
    }
    return json{{"id", uuidToString(m_id)},
                {"peer_id", m_params.peerId},
                {"conn_type", int32_t(m_params.type)},
                {"phase", phases[int(m_phase)]},
                {"stream_open", m_stream.has_value() && !m_stream->ended()},
                {"shown", m_shown},
                {"current_display", m_currentDisplay},
                {"frames", frames},
                {"textures", textures},
                {"actions", m_actions},
                {"terminals", terminalIds},
                {"forwards", m_forwards ? m_forwards->describe() : json::array()},
                {"recording", m_values.recording},
                {"audit_guid", m_values.auditGuid},
                {"conn_session_id", m_values.connSessionId},
                {"last_audit_note", m_values.lastAuditNote}};
}

// --- the registry ---

namespace {

// Its destructor closes any session still registered without announcing it.
class Registry {
public:
    Registry()
    {
        // The poster exists before the registry, so it is destroyed after the sessions end.
        post::flush();
    }
    ~Registry()
    {
        for (auto& [id, s] : m_live) {
            s->close(false);
        }
    }

    std::mutex mutex;
    std::map<Uuid, std::shared_ptr<Session>> m_live;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

// The same id replaces the live session, and the old one is closed with an announcement after the
// registry lock is released.
std::shared_ptr<Session> addSession(const Uuid& id, AddParams params, bool attached)
{
    auto s = std::make_shared<Session>(id, std::move(params), attached);
    std::shared_ptr<Session> previous;
    {
        std::lock_guard lock(registry().mutex);
        auto& slot = registry().m_live[id];
        previous = std::exchange(slot, s);
    }
    if (previous) {
        previous->close(true);
    }
    return s;
}

std::shared_ptr<Session> findSession(const Uuid& id)
{
    std::lock_guard lock(registry().mutex);
    const auto it = registry().m_live.find(id);
    return it == registry().m_live.end() ? nullptr : it->second;
}

void releaseFrame(const Uuid& id, int display)
{
    if (auto s = findSession(id)) {
        s->nextRgba(display);
    }
}

// A null or malformed id, or an unknown session, gives null.
const uint8_t* pendingFrame(const char* sessionIdText, int display)
{
    const auto id = sessionIdText ? parseUuid(sessionIdText) : std::nullopt;
    auto s = id ? findSession(*id) : nullptr;
    return s ? s->rgba(display) : nullptr;
}

// Removed from the registry before closing, so findSession no longer returns it and a pending
// refusal finds nothing to post to.
bool closeSession(const Uuid& id)
{
    std::shared_ptr<Session> s;
    {
        std::lock_guard lock(registry().mutex);
        const auto it = registry().m_live.find(id);
        if (it == registry().m_live.end()) {
            return false;
        }
        s = std::move(it->second);
        registry().m_live.erase(it);
    }
    s->close(true);
    return true;
}

// Parked terminals are closed last, after every session closed with parking allowed.
void closeAllSessions()
{
    std::map<Uuid, std::shared_ptr<Session>> live;
    {
        std::lock_guard lock(registry().mutex);
        live.swap(registry().m_live);
    }
    for (auto& [id, s] : live) {
        s->close(true);
    }
    Terminals::closeParked();
}

// A snapshot: callers walk it without the registry lock.
std::vector<std::shared_ptr<Session>> allSessions()
{
    std::lock_guard lock(registry().mutex);
    std::vector<std::shared_ptr<Session>> out;
    for (const auto& [id, s] : registry().m_live) {
        out.push_back(s);
    }
    return out;
}

// Compares the connection type by its integer value.
size_t countSessions(const std::string& peerId, int32_t connType)
{
    std::lock_guard lock(registry().mutex);
    return size_t(std::count_if(registry().m_live.begin(), registry().m_live.end(), [&](const auto& e) {
        return e.second->params().peerId == peerId && int32_t(e.second->params().type) == connType;
    }));
}

// Checks each session from a snapshot, so the registry lock is not held while running() takes each
// session's own lock.
bool peerRunning(const std::string& peerId)
{
    for (const auto& s : allSessions()) {
        if (s->params().peerId == peerId && s->running()) {
            return true;
        }
    }
    return false;
}

} // namespace dz::sim
