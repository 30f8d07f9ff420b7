#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/value.h"
#include "generated_bridge/talvoren_wire.h"

namespace testsupport {

// Wraps a symbol lookup (usually the stand-in's) and lets a test answer some engine functions
// itself, for functions the stand-in does not answer yet or answers in a way a test must
// steer. Every call of a watched function is recorded with its arguments (texts as they are,
// session ids as their text form, bools as "true"/"false"). One instance at a time.
class EngineOverrides final {
public:
    // Turns the call's arguments into the value the function answers.
    using Answer = std::function<dz::Value(const std::vector<std::string>& args)>;
    // How an absent optional text (a null pointer) is recorded.
    static constexpr const char* kAbsent = "<absent>";

    explicit EngineOverrides(talvoren::TalvorenWire::Lookup inner);
    ~EngineOverrides();
    EngineOverrides(const EngineOverrides&) = delete;
    EngineOverrides& operator=(const EngineOverrides&) = delete;

    talvoren::TalvorenWire::Lookup lookup();

    // Set these before the engine API object first calls the function: it keeps what it looked up.
    // The function answers from `answer` instead of the wrapped library: an asynchronous one
    // posts [0, value], a synchronous one returns [value, true].
    void answer(const std::string& function, Answer answer);
    // The function is answered by the wrapped library, but its calls are recorded. The session
    // functions (session_add_sync, session_add_existed_sync, session_start,
    // session_start_with_displays, session_close, session_next_rgba) can only be watched.
    void watch(const std::string& function);

    // Asynchronous functions only: from now on each call waits, answered by neither `answer` nor
    // the wrapped library, until `release`. A test proves that a caller sends no second call
    // while one is open, or that it drops an answer that comes too late. A function held only after
    // its first call must be watched or answered before that call.
    void hold(const std::string& function);
    // How many calls of the function wait.
    size_t heldCount(const std::string& function) const;
    // Answers the waiting calls in order and stops holding the function.
    void release(const std::string& function);

    const std::vector<std::vector<std::string>>& calls(const std::string& function) const;
    // Every recorded call in order: the function name and its arguments.
    const std::vector<std::pair<std::string, std::vector<std::string>>>& log() const { return m_log; }

    // Forgets the calls recorded so far.
    void clearCalls()
    {
        m_calls.clear();
        m_log.clear();
    }

    // Used by the exports.
    static EngineOverrides* current();
    void* inner(const char* symbol) const;
    const Answer* answerFor(const std::string& function) const;
    void record(const std::string& function, std::vector<std::string> args);
    // Keeps the answer for later when the function is held; false when it answers now.
    bool deferIfHeld(const std::string& function, std::function<void()> answer);

private:
    talvoren::TalvorenWire::Lookup m_inner;
    std::map<std::string, Answer> m_answers;
    std::map<std::string, bool> m_watched;
    std::map<std::string, std::vector<std::function<void()>>> m_held;
    std::map<std::string, std::vector<std::vector<std::string>>> m_calls;
    std::vector<std::pair<std::string, std::vector<std::string>>> m_log;
};

} // namespace testsupport
