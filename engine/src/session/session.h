#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/reply.h"
#include "core/uuid.h"
#include "session/frames.h"
#include "session/sim_peer.h"

// A session of the stand-in engine with the simulated peer it is connected to.
namespace dz::sim {

// The kinds of session, numbered as the application numbers them.
enum class ConnType : int32_t {
    Default = 0,
    FileTransfer = 1,
    PortForward = 2,
    Rdp = 3,
    ViewCamera = 4,
    Terminal = 5,
};

struct AddParams {
    std::string peerId;
    ConnType type = ConnType::Default;
    std::string switchUuid;
    bool forceRelay = false;
    // What the application was given; kept in memory only and never logged.
    std::string password;
    bool sharedPassword = false;
    std::optional<std::string> connToken;
    std::string loginMethod;
};

struct RgbaImage {
    int hotx = 0;
    int hoty = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> colors;
};

class Terminals;
class Transfers;
class Forwards;

class Session final {
public:
    // `attached`: joins the running connection of its peer (session_add_existed_sync), which
    // has logged in already.
    Session(const Uuid& id, AddParams params, bool attached);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const Uuid& id() const { return m_id; }
    const AddParams& params() const { return m_params; }
    // Fixed from the scenario when the session is made.
    const SimPeer& peer() const { return m_peer; }
    bool showsFrames() const { return m_params.type == ConnType::Default || m_params.type == ConnType::ViewCamera; }

    // Opens the event stream (a second start replaces the first) and connects: the peer asks
    // for its password, or the session logs in at once.
    void start(const Stream& stream, std::optional<std::vector<int>> displays);
    // The answer to the password prompt.
    void login(const std::string& password, bool remember);
    // Connects again on the same stream, with a new connection session id.
    void reconnect();
    // Stops every thread of the session; with `announce`, posts "close" and ends the stream,
    // otherwise ends it at once (the library is being unloaded).
    void close(bool announce);

    bool loggedIn() const;
    bool running() const;

    // Posts an event object (it carries its "name") on the session's stream; `handedOver` runs
    // once it left the engine (at once without a stream).
    void postEvent(const nlohmann::json& event, post::HandedOver handedOver = {});
    // Posts an event item's text as it is (tests post "close" without closing the session).
    void postEventText(const std::string& text);
    // What the application asked of the peer, in order, for test_session_json.
    void record(nlohmann::json action);

    // Frames of the shown displays.
    uint64_t rgbaSize(int display);
    const uint8_t* rgba(int display);
    void nextRgba(int display);
    // Renders and announces every shown display whose last frame was released; the count.
    int tick();
    void switchDisplays(const std::vector<int>& displays);
    void changeResolution(int display, int width, int height);
    // Plugs virtual displays in or out as the peer's driver does (its platform additions say
    // which), and tells the application: new platform additions, then the new display list.
    void toggleVirtualDisplay(int index, bool on);
    // Tests: the display's next frames take this size; the application is not told.
    bool setFrameSize(int display, int width, int height);
    // Tests: a texture item of the display, as the engine posts when it renders there.
    void postTexture(int display, bool gpu);
    void refresh(int display);
    void requestDisplayInit(int display);
    // The display's last frame, copied: for screenshots.
    std::optional<RgbaImage> frameCopy(int display);
    // The built-in arrow ("1") or a shape posted by a test; nothing for any other id.
    std::optional<RgbaImage> cursor(const std::string& cursorId) const;
    // Keeps the shape (a later fetch serves it) and posts it as a cursor item.
    void postCursor(const std::string& cursorId, const RgbaImage& shape);

    Terminals& terminals();
    Transfers& transfers();
    // "load_last_job" for each job the peer's earlier sessions left unfinished.
    void postUnfinishedJobs();
    Forwards& forwards();

    // Session values of the remote actions.
    template <typename F>
    auto locked(F f)
    {
        std::lock_guard lock(m_mutex);
        return f(m_values);
    }
    struct Values {
        std::string auditGuid;
        std::string connSessionId;
        std::string lastAuditNote;
        bool recording = false;
        std::optional<RgbaImage> screenshot;
    };

    // The session as test_session_json shows it.
    nlohmann::json describe();

private:
    enum class Phase { Added, WaitingPassword, LoggedIn, Refused };

    void connect();
    // Ends the connection as refused: the message box comes after the time a lookup of the
    // peer takes, so it follows the window's "Connecting..." as a real refusal does.
    void refuse(nlohmann::json box);
    void onLoggedIn();
    // Listens again on the forwards that the peer record keeps from earlier sessions.
    void listenStoredForwards();
    nlohmann::json peerInfo() const;
    nlohmann::json switchDisplayEvent(int display) const;
    nlohmann::json resolutionsOf(int display) const;
    nlohmann::json displaysJson() const;
    // A rendered frame to announce: as an RGBA item, or as a texture item once it was copied
    // into the display's pixel-buffer texture.
    struct Due {
        int display;
        bool texture;
    };
    // Renders the due frames; the displays to announce. Holds m_mutex.
    std::vector<Due> renderDue(const std::vector<int>& displays);
    void announce(const std::vector<Due>& displays);
    void postItem(const Value& item, post::HandedOver handedOver = {});
    void postCursorItem(const std::string& cursorId, const RgbaImage& shape);
    void frameLoop();
    // With `mayPark`, a persistent terminal session leaves its shells running for the next one.
    void stopThreads(bool mayPark);

    const Uuid m_id;
    const AddParams m_params;
    const bool m_attached;

    mutable std::mutex m_mutex;
    std::map<std::string, RgbaImage> m_cursors;
    std::optional<Stream> m_stream;
    Phase m_phase = Phase::Added;
    SimPeer m_peer;
    std::optional<std::vector<int>> m_requestedDisplays;
    std::vector<int> m_shown;
    int m_currentDisplay = 0;
    std::map<int, DisplayFrame> m_frames;
    std::vector<FramePixels> m_abandonedPixels;
    nlohmann::json m_actions = nlohmann::json::array();
    std::map<int, std::pair<std::string, uint64_t>> m_textures;
    Values m_values;

    std::thread m_frameThread;
    std::condition_variable m_frameCv;
    bool m_stopFrames = false;

    std::unique_ptr<Terminals> m_terminals;
    std::unique_ptr<Transfers> m_transfers;
    std::unique_ptr<Forwards> m_forwards;

    friend void registerTexture(Session&, int, const char*, uint64_t);
};

void registerTexture(Session& s, int display, const char* kind, uint64_t address);

// The sessions of the process.
std::shared_ptr<Session> addSession(const Uuid& id, AddParams params, bool attached);
std::shared_ptr<Session> findSession(const Uuid& id);
// Releases the display's pending frame; nothing once the session is closed.
void releaseFrame(const Uuid& id, int display);
// The pending frame's bytes for session_get_rgba: the session id as its text form.
const uint8_t* pendingFrame(const char* sessionIdText, int display);
// Closes the session (posting "close") and drops its frames, read or not; false when there is
// none.
bool closeSession(const Uuid& id);
// Closes every session: test_reset.
void closeAllSessions();
std::vector<std::shared_ptr<Session>> allSessions();
size_t countSessions(const std::string& peerId, int32_t connType);
// A session of the peer that logged in and has its stream open.
bool peerRunning(const std::string& peerId);

// The user asked to remember the peer's password.
bool passwordRemembered(const std::string& peerId);

std::optional<Uuid> parseUuid(const std::string& text);
ConnType connTypeOf(bool isFileTransfer, bool isViewCamera, bool isPortForward, bool isRdp, bool isTerminal);

} // namespace dz::sim
