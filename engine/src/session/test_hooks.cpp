// The session hooks tests use; the application never calls these.
#include <nlohmann/json.hpp>
#include <string>

#include "core/c_text.h"
#include "dazavozovaz/engine_abi.h"
#include "session/session.h"
#include "session/terminals.h"

namespace {

std::shared_ptr<dz::sim::Session> sessionOf(const char* id)
{
    const auto uuid = id ? dz::sim::parseUuid(id) : std::nullopt;
    return uuid ? dz::sim::findSession(*uuid) : nullptr;
}

} // namespace

using dz::mallocText;

extern "C" {

// One session (by its 36-character id) as a JSON object, or every session as a list when the
// id is null or empty; "null" for an unknown id. free() the result.
DZ_EXPORT char* test_session_json(const char* sessionId)
{
    if (!sessionId || !*sessionId) {
        auto all = nlohmann::json::array();
        for (const auto& s : dz::sim::allSessions()) {
            all.push_back(s->describe());
        }
        return mallocText(all.dump());
    }
    auto s = sessionOf(sessionId);
    return mallocText(s ? s->describe().dump() : "null");
}

// The terminals closed sessions left running: {peer id: {terminal id: bytes of output kept}}.
// free() the result.
DZ_EXPORT char* test_parked_terminals_json()
{
    return mallocText(dz::sim::Terminals::describeParked().dump());
}

// Bytes held by the frame buffers of every session, open or closed.
DZ_EXPORT uint64_t test_frame_bytes()
{
    return dz::sim::liveFrameBytes();
}

// Renders the next frame of every shown display whose last frame was released, as the frame
// timer would; how many were announced, -1 without such a session.
DZ_EXPORT int32_t test_session_tick(const char* sessionId)
{
    auto s = sessionOf(sessionId);
    return s ? s->tick() : -1;
}

// Posts an event object (its JSON text), or the text "close" that ends the application's
// reading while the session stays, on the session's stream; false without such a session or
// for any other text.
DZ_EXPORT bool test_session_post_event(const char* sessionId, const char* event)
{
    auto s = sessionOf(sessionId);
    if (s && event && std::string(event) == "close") {
        s->postEventText(event);
        return true;
    }
    const auto e = nlohmann::json::parse(event ? event : "", nullptr, false);
    if (!s || !e.is_object()) {
        return false;
    }
    s->postEvent(e);
    return true;
}

// Posts a cursor image on the session's stream and serves it to session_get_cursor_shape from
// then on; false without such a session. `colors` holds `length` bytes (RGBA, any length: the
// application checks it).
DZ_EXPORT bool test_session_post_cursor(const char* sessionId, const char* cursorId, int32_t hotx, int32_t hoty,
                                        int32_t width, int32_t height, const uint8_t* colors, size_t length)
{
    auto s = sessionOf(sessionId);
    if (!s || !cursorId) {
        return false;
    }
    s->postCursor(cursorId, dz::sim::RgbaImage{hotx, hoty, width, height,
                                               std::vector<uint8_t>(colors, colors + (colors ? length : 0))});
    return true;
}

// Posts a texture item (display, GPU flag) on the session's stream; false without such a
// session.
DZ_EXPORT bool test_session_post_texture(const char* sessionId, int32_t display, bool gpu)
{
    auto s = sessionOf(sessionId);
    if (!s) {
        return false;
    }
    s->postTexture(display, gpu);
    return true;
}

// The display's next frames are width × height; unlike session_change_resolution the session
// is not told. False without such a session or display, or for a size outside 1..8192.
DZ_EXPORT bool test_session_set_frame_size(const char* sessionId, int32_t display, int32_t width, int32_t height)
{
    auto s = sessionOf(sessionId);
    return s && s->setFrameSize(display, width, height);
}

} // extern "C"
