#pragma once

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QStringList>
#include <QUuid>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/native_model.h"

namespace testsupport {

// The real stand-in engine, opened the way the program opens it, and its test hooks.
class StandIn final {
public:
    static std::shared_ptr<QLibrary> library()
    {
        static std::shared_ptr<QLibrary> lib = openEngineLibrary();
        return lib;
    }

    template <typename Fn>
    static Fn hook(const char* name)
    {
        auto fn = reinterpret_cast<Fn>(library()->resolve(name));
        if (!fn) {
            throw std::runtime_error(std::string("the stand-in has no hook ") + name);
        }
        return fn;
    }

    // Failures cleared, global streams ended, memory state dropped; the scenario and the stores
    // are read again from the environment.
    static void reset() { hook<void (*)()>("test_reset")(); }

    // Empties every store in the config folder, then resets.
    static void resetWithEmptyStores()
    {
        QDir config(QString::fromLocal8Bit(qgetenv("ONDARO_CONFIG_DIR")));
        for (const QString& f : config.entryList({QStringLiteral("*.json")}, QDir::Files)) {
            config.remove(f);
        }
        reset();
    }

    static void failFunction(const char* function, const char* code, const char* message)
    {
        hook<void (*)(const char*, const char*, const char*)>("test_fail_function")(function, code, message);
    }

    // The next `count` calls of an asynchronous or stream function (-1: all) wait, neither run
    // nor answered, until releaseFunction runs them in order; reset drops them.
    static void holdFunction(const char* function, int count = -1)
    {
        hook<void (*)(const char*, int32_t)>("test_hold_function")(function, count);
    }

    static void releaseFunction(const char* function) { hook<void (*)(const char*)>("test_release_function")(function); }

    // Posts to the global streams opened with exactly this app type; how many it reached.
    static int postGlobalEvent(const char* appType, const QByteArray& json)
    {
        return hook<int32_t (*)(const char*, const char*)>("test_post_global_event")(appType, json.constData());
    }

    // The engine's log since the last call.
    static std::string takeLog() { return takeText("test_take_log"); }

    // What the start-up functions recorded.
    static QJsonObject state() { return QJsonDocument::fromJson(QByteArray::fromStdString(takeText("test_state_json"))).object(); }

    // A session as the stand-in sees it: peer, phase, frames per display, recorded calls,
    // terminals, forwards; an empty object for an unknown session.
    static QJsonObject session(const QUuid& id)
    {
        const QByteArray text = id.toByteArray(QUuid::WithoutBraces);
        char* raw = hook<char* (*)(const char*)>("test_session_json")(text.constData());
        const QJsonObject out = QJsonDocument::fromJson(QByteArray(raw ? raw : "")).object();
        std::free(raw);
        return out;
    }

    // Renders the next frame of every shown display whose last frame was released; how many
    // were announced.
    static int tick(const QUuid& id)
    {
        return hook<int32_t (*)(const char*)>("test_session_tick")(id.toByteArray(QUuid::WithoutBraces).constData());
    }

    // A texture item of the display on the session's stream.
    static bool postTexture(const QUuid& id, int display, bool gpu)
    {
        return hook<bool (*)(const char*, int32_t, bool)>("test_session_post_texture")(
            id.toByteArray(QUuid::WithoutBraces).constData(), display, gpu);
    }
    // The display's next frames take this size without the session being told.
    static bool setFrameSize(const QUuid& id, int display, int width, int height)
    {
        return hook<bool (*)(const char*, int32_t, int32_t, int32_t)>("test_session_set_frame_size")(
            id.toByteArray(QUuid::WithoutBraces).constData(), display, width, height);
    }
    // Bytes the engine's frame buffers hold, in every session.
    static uint64_t frameBytes() { return hook<uint64_t (*)()>("test_frame_bytes")(); }
    // Returns when everything the engine posted so far was handed to the application's ports.
    static void flushPosts() { hook<void (*)()>("test_flush_posts")(); }

    // Posts an event object, or the text "close", on the session's stream.
    static bool postSessionEvent(const QUuid& id, const QByteArray& json)
    {
        return hook<bool (*)(const char*, const char*)>("test_session_post_event")(
            id.toByteArray(QUuid::WithoutBraces).constData(), json.constData());
    }

    // Posts a cursor image on the session's stream; the stand-in serves its shape from then on.
    static bool postSessionCursor(const QUuid& id, const QString& cursorId, int hotx, int hoty, int width, int height,
                                  const QByteArray& colors)
    {
        return hook<bool (*)(const char*, const char*, int32_t, int32_t, int32_t, int32_t, const uint8_t*, size_t)>(
            "test_session_post_cursor")(id.toByteArray(QUuid::WithoutBraces).constData(), cursorId.toUtf8().constData(),
                                        hotx, hoty, width, height,
                                        reinterpret_cast<const uint8_t*>(colors.constData()), size_t(colors.size()));
    }

    // The texts of the session's recorded actions of one kind ("send_mouse", "send_pointer"), in
    // order.
    static QStringList sessionTexts(const QUuid& id, const QString& kind)
    {
        QStringList out;
        for (const QJsonValue& a : session(id).value(QStringLiteral("actions")).toArray()) {
            const QJsonObject action = a.toObject();
            if (action.value(QStringLiteral("fn")).toString() == kind) {
                out << action.value(QStringLiteral("msg")).toString();
            }
        }
        return out;
    }

    // The terminals closed sessions left running: {peer id: {terminal id: bytes of output kept}}.
    static QJsonObject parkedTerminals()
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(takeText("test_parked_terminals_json"))).object();
    }

private:
    static std::string takeText(const char* name)
    {
        char* raw = hook<char* (*)()>(name)();
        std::string out = raw ? raw : "";
        std::free(raw);
        return out;
    }
};

} // namespace testsupport
