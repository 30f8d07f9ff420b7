#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/value.h"
#include "dazavozovaz/engine_abi.h"
#include "generated_bridge/talvoren_wire.h"

namespace testsupport {

// A programmable stand-in for the engine library behind a symbol lookup: it records what the
// application passed and lets a test post any message to any port, from any thread.
class FakeEngine final {
public:
    FakeEngine();
    ~FakeEngine();

    talvoren::TalvorenWire::Lookup lookup();

    // Symbols the lookup pretends not to have.
    QSet<QByteArray> missing;
    // How often each symbol was looked up.
    std::map<std::string, int> lookups;

    // Posts through the delivery function the application stored; returns its answer.
    bool post(int64_t port, const dz::Value& message);
    bool postRaw(int64_t port, dz_value* message);

    // What the next synchronous export returns (ownership passes to the caller).
    dz_value* nextSyncReturn = nullptr;
    int freedSyncReturns = 0;
    dz_value* lastFreed = nullptr;

    // Ports and arguments of the asynchronous and stream exports, in call order.
    std::vector<int64_t> ports;
    std::vector<std::vector<std::string>> textArgs;
    std::vector<bool> optTextWasNull;
    std::vector<std::vector<std::string>> listArgs;
    std::vector<QByteArray> uuidArgs;
    std::vector<std::vector<int32_t>> intListArgs;

    dz_post_fn postFn = nullptr;
    int storePostCalls = 0;

    // The window start-up exports (cm_init, main_device_id, main_device_name,
    // main_set_home_dir, main_init, start_global_event_stream), by name in call order, and
    // the port of each one's last call.
    std::vector<std::string> calls;
    std::map<std::string, int64_t> portOf;
    // With autoAnswer, the asynchronous start-up exports answer at once: `answers` holds the
    // message for a symbol, [0, null] otherwise.
    bool autoAnswer = false;
    std::map<std::string, dz::Value> answers;

    // session_get_rgba: the id texts it was given, and what it returns.
    std::vector<std::string> rgbaIds;
    const uint8_t* rgbaFrame = nullptr;
    // The display and address arguments of the frame and texture exports.
    std::vector<std::vector<uint64_t>> sizeArgs;

    static FakeEngine* current();
};

// Value helpers for the messages of tests.
dz::Value ok(const dz::Value& v);
dz::Value failure(const std::string& code, const std::string& message, const dz::Value& details = {});
dz::Value endOfStream();

} // namespace testsupport
