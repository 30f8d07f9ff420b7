/*
 * Lets a test answer, watch or hold chosen engine functions, while every other function still goes
 * to the wrapped library. lookup() gives the bridge a resolver. For a wire_ symbol whose function
 * is listed in exports() and has been answered, watched or held, the resolver returns a local
 * wrapper; every other symbol comes from the inner lookup. Each wrapper turns its wire arguments
 * into strings and records them. It then either builds a reply from the test's Answer and frees
 * the argument lists itself, or passes the untouched arguments to the library's own function of
 * the same wire_ name. The wrappers reach the overrides through one global pointer, so only one
 * instance may exist at a time.
 */
#include "engine_overrides.h"

#include <QByteArray>
#include <QUuid>

#include <cstdlib>
#include <stdexcept>

#include "dazavozovaz/engine_abi.h"
#include "generated_bridge/port_registry.h"

namespace testsupport {

namespace {

// The one live instance, set by the constructor and cleared by the destructor. recordCall
// dereferences it without a check, so wrappers may only run while an instance exists.
EngineOverrides* g_current = nullptr;

// Copies exactly len bytes, so embedded zero bytes are kept. A null list gives the empty string,
// the same as an empty list; optText is used where the two must be told apart.
std::string text(const wire_uint_8_list* l)
{
    return l ? std::string(reinterpret_cast<const char*>(l->ptr), static_cast<size_t>(l->len)) : std::string();
}

// Reads the list as the 16-byte binary form of a UUID in RFC 4122 byte order and formats it
// without braces, so recorded session ids compare against QUuid::toString(WithoutBraces). The list
// must not be null.
std::string uuidText(const wire_uint_8_list* l)
{
    return QUuid::fromRfc4122(QByteArray(reinterpret_cast<const char*>(l->ptr), l->len)).toString(QUuid::WithoutBraces).toStdString();
}

// Frees the buffer first and then the list header, and ignores null. It is called only on answered
// paths; on the pass-through path the same lists are handed to the inner function instead.
void release(wire_uint_8_list* l)
{
    if (l) {
        std::free(l->ptr);
        std::free(l);
    }
}

// Posts an async reply to the port as the two-item list [int32 0, value]; every local answer uses
// that same leading 0. The wire built here is freed as soon as deliver returns.
void postOk(int64_t port, const dz::Value& value)
{
    dz_value* wire = dz::Value(dz::Value::List{dz::Value(int32_t(0)), value}).toWire();
    talvoren::PortRegistry::deliver(port, wire);
    dz::freeWire(wire);
}

// The overridden answer, or null when the wrapped library answers.
const EngineOverrides::Answer* recordCall(const char* function, std::vector<std::string> args)
{
    // Records the call before looking up an answer, so it appears in calls() and in the log
    // whether it is then answered here or passed on.
    EngineOverrides& o = *EngineOverrides::current();
    o.record(function, std::move(args));
    return o.answerFor(function);
}

// Asks the inner lookup for "wire_" plus the function name and casts the result to the signature
// the caller names. The cast is only correct when Fn matches the real export, so each wrapper
// spells out its own parameter list. A missing symbol throws std::logic_error instead of returning
// null.
template <typename Fn>
Fn innerOf(const char* function)
{
    auto fn = reinterpret_cast<Fn>(EngineOverrides::current()->inner((std::string("wire_") + function).c_str()));
    if (!fn) {
        throw std::logic_error(std::string("the wrapped library lacks wire_") + function);
    }
    return fn;
}

// Runs the answer now, or keeps it while the function is held.
void answerOrHold(const char* function, std::function<void()> answer)
{
    // When the function is held, the closure is queued and runs later from
    // EngineOverrides::release(); otherwise it runs at once on the calling thread.
    if (!EngineOverrides::current()->deferIfHeld(function, answer)) {
        answer();
    }
}

// Shapes of the session shortcut, quality, audit, screenshot and print functions.
std::string boolText(bool b)
{
    // These are the exact words used for a bool in recorded arguments, so tests compare against
    // "true" and "false".
    return b ? "true" : "false";
}

// Sync wrapper. With an answer, the id list is freed here and the reply is the list [answer value,
// true] turned into a WireSyncReturn. Without one, the call and its list go untouched to the
// library's own function. F is both the name used for recording and what makes each exported
// wrapper a separate function.
template <const char* F>
WireSyncReturn* syncUuidOnly(wire_uint_8_list* id)
{
    std::vector<std::string> args{uuidText(id)};
    if (const auto* a = recordCall(F, args)) {
        release(id);
        return dz::Value(dz::Value::List{(*a)(args), dz::Value(true)}).toWire();
    }
    return innerOf<WireSyncReturn* (*)(wire_uint_8_list*)>(F)(id);
}

// Same as syncUuidOnly with one more text argument; both lists are freed on the answered path.
template <const char* F>
WireSyncReturn* syncUuidAndText(wire_uint_8_list* id, wire_uint_8_list* a1)
{
    std::vector<std::string> args{uuidText(id), text(a1)};
    if (const auto* a = recordCall(F, args)) {
        release(id);
        release(a1);
        return dz::Value(dz::Value::List{(*a)(args), dz::Value(true)}).toWire();
    }
    return innerOf<WireSyncReturn* (*)(wire_uint_8_list*, wire_uint_8_list*)>(F)(id, a1);
}

// Async shapes post the answer to the port through postOk instead of returning it. This shape
// never consults holds, so a held function of this shape is still answered or passed on at once.
template <const char* F>
void asyncUuidAndBool(int64_t port, wire_uint_8_list* id, bool b)
{
    std::vector<std::string> args{uuidText(id), boolText(b)};
    if (const auto* a = recordCall(F, args)) {
        release(id);
        postOk(port, (*a)(args));
        return;
    }
    innerOf<void (*)(int64_t, wire_uint_8_list*, bool)>(F)(port, id, b);
}

// session_handle_ui_key_event: character, usb code, lock modes, down.
template <const char* F>
void asyncUiKey(int64_t port, wire_uint_8_list* id, wire_uint_8_list* ch, int32_t code, int32_t locks, bool down)
{
    // Numbers are recorded in decimal, so a code of 30 appears as "30" in calls().
    std::vector<std::string> args{uuidText(id), text(ch), std::to_string(code), std::to_string(locks), boolText(down)};
    if (const auto* a = recordCall(F, args)) {
        release(id);
        release(ch);
        postOk(port, (*a)(args));
        return;
    }
    innerOf<void (*)(int64_t, wire_uint_8_list*, wire_uint_8_list*, int32_t, int32_t, bool)>(F)(port, id, ch, code,
                                                                                               locks, down);
}

// session_printer_response: job id, path, printer name.
template <const char* F>
void asyncPrinterResponse(int64_t port, wire_uint_8_list* id, int32_t job, wire_uint_8_list* path,
                          wire_uint_8_list* printer)
{
    // The three lists are freed on the answered path; job is a plain int and is only turned into
    // text.
    std::vector<std::string> args{uuidText(id), std::to_string(job), text(path), text(printer)};
    if (const auto* a = recordCall(F, args)) {
        for (auto* l : {id, path, printer}) {
            release(l);
        }
        postOk(port, (*a)(args));
        return;
    }
    innerOf<void (*)(int64_t, wire_uint_8_list*, int32_t, wire_uint_8_list*, wire_uint_8_list*)>(F)(port, id, job,
                                                                                                   path, printer);
}

// The terminal functions: session id, terminal id, then rows and columns or the input text.
template <const char* F>
void asyncTerminal(int64_t port, wire_uint_8_list* id, int32_t terminal)
{
    // Arguments are turned into text before the closure is built, so the record shows the call as
    // it arrived even if the reply is held.
    std::vector<std::string> args{uuidText(id), std::to_string(terminal)};
    // The answer pointer is taken now. A held call that had no answer at this moment still goes to
    // the library when released, even if an answer was set in between.
    const auto* a = recordCall(F, args);
    // The closure keeps the raw list pointers, so the lists stay owned by this call until it runs;
    // only then are they freed or handed on.
    answerOrHold(F, [a, port, id, terminal, args] {
        if (a) {
            release(id);
            postOk(port, (*a)(args));
            return;
        }
        innerOf<void (*)(int64_t, wire_uint_8_list*, int32_t)>(F)(port, id, terminal);
    });
}

// session_add_port_forward: session id, local port, remote host, remote port.
template <const char* F>
void asyncPortForward(int64_t port, wire_uint_8_list* id, int32_t local, wire_uint_8_list* host, int32_t remote)
{
    // Not holdable. The host list and the id are freed when answered, and the two ports are
    // recorded in parameter order.
    std::vector<std::string> args{uuidText(id), std::to_string(local), text(host), std::to_string(remote)};
    if (const auto* a = recordCall(F, args)) {
        release(id);
        release(host);
        postOk(port, (*a)(args));
        return;
    }
    innerOf<void (*)(int64_t, wire_uint_8_list*, int32_t, wire_uint_8_list*, int32_t)>(F)(port, id, local, host,
                                                                                          remote);
}

// Serves both opening and resizing a terminal, which share the (id, terminal, rows, cols)
// parameter list; rows and cols are recorded as unsigned decimals.
template <const char* F>
void asyncTerminalSize(int64_t port, wire_uint_8_list* id, int32_t terminal, uint32_t rows, uint32_t cols)
{
    std::vector<std::string> args{uuidText(id), std::to_string(terminal), std::to_string(rows), std::to_string(cols)};
    const auto* a = recordCall(F, args);
    answerOrHold(F, [a, port, id, terminal, rows, cols, args] {
        if (a) {
            release(id);
            postOk(port, (*a)(args));
            return;
        }
        innerOf<void (*)(int64_t, wire_uint_8_list*, int32_t, uint32_t, uint32_t)>(F)(port, id, terminal, rows, cols);
    });
}

// Holdable like the other terminal shapes; on an answered release, both the id list and the input
// data list are freed.
template <const char* F>
void asyncTerminalText(int64_t port, wire_uint_8_list* id, int32_t terminal, wire_uint_8_list* data)
{
    std::vector<std::string> args{uuidText(id), std::to_string(terminal), text(data)};
    const auto* a = recordCall(F, args);
    answerOrHold(F, [a, port, id, terminal, data, args] {
        if (a) {
            release(id);
            release(data);
            postOk(port, (*a)(args));
            return;
        }
        innerOf<void (*)(int64_t, wire_uint_8_list*, int32_t, wire_uint_8_list*)>(F)(port, id, terminal, data);
    });
}

template <const char* F>
void asyncNone(int64_t port)
{
    // With no arguments, the recorded call is an empty vector and the answer also receives {}.
    const auto* a = recordCall(F, {});
    answerOrHold(F, [a, port] {
        if (a) {
            postOk(port, (*a)({}));
            return;
        }
        innerOf<void (*)(int64_t)>(F)(port);
    });
}

template <const char* F>
void asyncText(int64_t port, wire_uint_8_list* a0)
{
    // Holdable single-text shape; most option getters and peer functions in exports() use it.
    std::vector<std::string> args{text(a0)};
    const auto* a = recordCall(F, args);
    answerOrHold(F, [a, port, a0, args] {
        if (a) {
            release(a0);
            postOk(port, (*a)(args));
            return;
        }
        innerOf<void (*)(int64_t, wire_uint_8_list*)>(F)(port, a0);
    });
}

template <const char* F>
void asyncTextText(int64_t port, wire_uint_8_list* a0, wire_uint_8_list* a1)
{
    // Holdable; when answered, both lists are freed inside the closure, at whatever time it runs.
    std::vector<std::string> args{text(a0), text(a1)};
    const auto* a = recordCall(F, args);
    answerOrHold(F, [a, port, a0, a1, args] {
        if (a) {
            release(a0);
            release(a1);
            postOk(port, (*a)(args));
            return;
        }
        innerOf<void (*)(int64_t, wire_uint_8_list*, wire_uint_8_list*)>(F)(port, a0, a1);
    });
}

template <const char* F>
void asyncTextTextText(int64_t port, wire_uint_8_list* a0, wire_uint_8_list* a1, wire_uint_8_list* a2)
{
    // Holdable; exports() uses it for the socks settings, which take three texts.
    std::vector<std::string> args{text(a0), text(a1), text(a2)};
    const auto* a = recordCall(F, args);
    answerOrHold(F, [a, port, a0, a1, a2, args] {
        if (a) {
            release(a0);
            release(a1);
            release(a2);
            postOk(port, (*a)(args));
            return;
        }
        innerOf<void (*)(int64_t, wire_uint_8_list*, wire_uint_8_list*, wire_uint_8_list*)>(F)(port, a0, a1, a2);
    });
}

template <const char* F>
void asyncBool(int64_t port, bool b)
{
    // Not holdable. The bool is recorded, and handed to the answer, as "true" or "false".
    const auto* a = recordCall(F, {b ? "true" : "false"});
    if (a) {
        postOk(port, (*a)({b ? "true" : "false"}));
        return;
    }
    innerOf<void (*)(int64_t, bool)>(F)(port, b);
}

template <const char* F>
void asyncBoolText(int64_t port, bool b, wire_uint_8_list* a1)
{
    // The bool comes first and then the text; only the text list needs freeing.
    std::vector<std::string> args{b ? "true" : "false", text(a1)};
    if (const auto* a = recordCall(F, args)) {
        release(a1);
        postOk(port, (*a)(args));
        return;
    }
    innerOf<void (*)(int64_t, bool, wire_uint_8_list*)>(F)(port, b, a1);
}

template <const char* F>
void asyncUuidText(int64_t port, wire_uint_8_list* id, wire_uint_8_list* a1)
{
    // Holdable shape for a session id plus one text; most session getters and setters in exports()
    // use it.
    std::vector<std::string> args{uuidText(id), text(a1)};
    const auto* a = recordCall(F, args);
    answerOrHold(F, [a, port, id, a1, args] {
        if (a) {
            release(id);
            release(a1);
            postOk(port, (*a)(args));
            return;
        }
        innerOf<void (*)(int64_t, wire_uint_8_list*, wire_uint_8_list*)>(F)(port, id, a1);
    });
}

template <const char* F>
void asyncUuidTextText(int64_t port, wire_uint_8_list* id, wire_uint_8_list* a1, wire_uint_8_list* a2)
{
    // Holdable; all three lists are freed together when the call is answered.
    std::vector<std::string> args{uuidText(id), text(a1), text(a2)};
    const auto* a = recordCall(F, args);
    answerOrHold(F, [a, port, id, a1, a2, args] {
        if (a) {
            for (auto* l : {id, a1, a2}) {
                release(l);
            }
            postOk(port, (*a)(args));
            return;
        }
        innerOf<void (*)(int64_t, wire_uint_8_list*, wire_uint_8_list*, wire_uint_8_list*)>(F)(port, id, a1, a2);
    });
}

// session_login: OS user name, OS password, peer password, remember.
template <const char* F>
void asyncLogin(int64_t port, wire_uint_8_list* id, wire_uint_8_list* a1, wire_uint_8_list* a2, wire_uint_8_list* a3,
                bool a4)
{
    // The two passwords are recorded as plain text like any other argument, so calls() and the log
    // hold them as given.
    std::vector<std::string> args{uuidText(id), text(a1), text(a2), text(a3), boolText(a4)};
    if (const auto* a = recordCall(F, args)) {
        for (auto* l : {id, a1, a2, a3}) {
            release(l);
        }
        postOk(port, (*a)(args));
        return;
    }
    innerOf<void (*)(int64_t, wire_uint_8_list*, wire_uint_8_list*, wire_uint_8_list*, wire_uint_8_list*, bool)>(F)(
        port, id, a1, a2, a3, a4);
}

template <const char* F>
void asyncUuidTextBool(int64_t port, wire_uint_8_list* id, wire_uint_8_list* a1, bool a2)
{
    // Not holdable; the trailing bool is recorded as "true" or "false".
    std::vector<std::string> args{uuidText(id), text(a1), boolText(a2)};
    if (const auto* a = recordCall(F, args)) {
        release(id);
        release(a1);
        postOk(port, (*a)(args));
        return;
    }
    innerOf<void (*)(int64_t, wire_uint_8_list*, wire_uint_8_list*, bool)>(F)(port, id, a1, a2);
}

template <const char* F>
void asyncUuidInt(int64_t port, wire_uint_8_list* id, int32_t a1)
{
    // The int is recorded in decimal; for example a quality of 50 appears as "50".
    std::vector<std::string> args{uuidText(id), std::to_string(a1)};
    if (const auto* a = recordCall(F, args)) {
        release(id);
        postOk(port, (*a)(args));
        return;
    }
    innerOf<void (*)(int64_t, wire_uint_8_list*, int32_t)>(F)(port, id, a1);
}

template <const char* F>
void asyncTextBool(int64_t port, wire_uint_8_list* a0, bool a1)
{
    // Not holdable; the text is freed when answered, and the bool follows it in the recorded
    // arguments.
    std::vector<std::string> args{text(a0), a1 ? "true" : "false"};
    if (const auto* a = recordCall(F, args)) {
        release(a0);
        postOk(port, (*a)(args));
        return;
    }
    innerOf<void (*)(int64_t, wire_uint_8_list*, bool)>(F)(port, a0, a1);
}

// main_http_request: url, method, optional body, header.
template <const char* F>
void asyncTextTextOptTextText(int64_t port, wire_uint_8_list* a0, wire_uint_8_list* a1, wire_uint_8_list* a2,
                              wire_uint_8_list* a3)
{
    // A null body is recorded as EngineOverrides::kAbsent instead of "", so a test can tell a
    // missing body from an empty one.
    std::vector<std::string> args{text(a0), text(a1), a2 ? text(a2) : std::string(EngineOverrides::kAbsent),
                                  text(a3)};
    if (const auto* a = recordCall(F, args)) {
        // a2 may be null here; release() skips null lists.
        for (auto* l : {a0, a1, a2, a3}) {
            release(l);
        }
        postOk(port, (*a)(args));
        return;
    }
    innerOf<void (*)(int64_t, wire_uint_8_list*, wire_uint_8_list*, wire_uint_8_list*, wire_uint_8_list*)>(F)(
        port, a0, a1, a2, a3);
}

// Shapes of the session input functions.
template <const char* F>
void asyncUuid(int64_t port, wire_uint_8_list* id)
{
    // Not holdable: an answer is posted at once.
    std::vector<std::string> args{uuidText(id)};
    if (const auto* a = recordCall(F, args)) {
        release(id);
        postOk(port, (*a)(args));
        return;
    }
    innerOf<void (*)(int64_t, wire_uint_8_list*)>(F)(port, id);
}

template <const char* F>
WireSyncReturn* syncUuidAndBool(wire_uint_8_list* id, bool b)
{
    // Sync shape with a bool after the id; kEnterOrLeave is the only export that uses it.
    std::vector<std::string> args{uuidText(id), boolText(b)};
    if (const auto* a = recordCall(F, args)) {
        release(id);
        return dz::Value(dz::Value::List{(*a)(args), dz::Value(true)}).toWire();
    }
    return innerOf<WireSyncReturn* (*)(wire_uint_8_list*, bool)>(F)(id, b);
}

// session_input_key: name, down, press, alt, ctrl, shift, command.
template <const char* F>
void asyncInputKey(int64_t port, wire_uint_8_list* id, wire_uint_8_list* name, bool down, bool press, bool alt,
                   bool ctrl, bool shift, bool command)
{
    // Seven values follow the id, in parameter order; only the id and name lists are freed when
    // answered.
    std::vector<std::string> args{uuidText(id),     text(name),      boolText(down),  boolText(press),
                                  boolText(alt),    boolText(ctrl),  boolText(shift), boolText(command)};
    if (const auto* a = recordCall(F, args)) {
        release(id);
        release(name);
        postOk(port, (*a)(args));
        return;
    }
    innerOf<void (*)(int64_t, wire_uint_8_list*, wire_uint_8_list*, bool, bool, bool, bool, bool, bool)>(F)(
        port, id, name, down, press, alt, ctrl, shift, command);
}

// main_clip_cursor: left, top, right, bottom, enable.
template <const char* F>
WireSyncReturn* syncClip(int32_t left, int32_t top, int32_t right, int32_t bottom, bool enable)
{
    // There are no lists here, so the answered path only builds the reply.
    std::vector<std::string> args{std::to_string(left), std::to_string(top), std::to_string(right),
                                  std::to_string(bottom), boolText(enable)};
    if (const auto* a = recordCall(F, args)) {
        return dz::Value(dz::Value::List{(*a)(args), dz::Value(true)}).toWire();
    }
    return innerOf<WireSyncReturn* (*)(int32_t, int32_t, int32_t, int32_t, bool)>(F)(left, top, right, bottom, enable);
}

template <const char* F>
WireSyncReturn* syncIntInt(int32_t x, int32_t y)
{
    // Both coordinates are recorded in decimal; for example (-5, 12) is recorded as "-5" and "12".
    std::vector<std::string> args{std::to_string(x), std::to_string(y)};
    if (const auto* a = recordCall(F, args)) {
        return dz::Value(dz::Value::List{(*a)(args), dz::Value(true)}).toWire();
    }
    return innerOf<WireSyncReturn* (*)(int32_t, int32_t)>(F)(x, y);
}

template <const char* F>
WireSyncReturn* syncNone()
{
    // The answer receives an empty argument list, matching what was recorded.
    if (const auto* a = recordCall(F, {})) {
        return dz::Value(dz::Value::List{(*a)({}), dz::Value(true)}).toWire();
    }
    return innerOf<WireSyncReturn* (*)()>(F)();
}

template <const char* F>
WireSyncReturn* syncBool(bool b)
{
    // Not holdable; the bool is recorded as "true" or "false".
    std::vector<std::string> args{boolText(b)};
    if (const auto* a = recordCall(F, args)) {
        return dz::Value(dz::Value::List{(*a)(args), dz::Value(true)}).toWire();
    }
    return innerOf<WireSyncReturn* (*)(bool)>(F)(b);
}

template <const char* F>
WireSyncReturn* syncText(wire_uint_8_list* a0)
{
    // Sync single-text shape; the list is freed only when the call is answered locally.
    std::vector<std::string> args{text(a0)};
    if (const auto* a = recordCall(F, args)) {
        release(a0);
        return dz::Value(dz::Value::List{(*a)(args), dz::Value(true)}).toWire();
    }
    return innerOf<WireSyncReturn* (*)(wire_uint_8_list*)>(F)(a0);
}

template <const char* F>
WireSyncReturn* syncTextText(wire_uint_8_list* a0, wire_uint_8_list* a1)
{
    // Used for translate and for peer options; both lists are freed when answered.
    std::vector<std::string> args{text(a0), text(a1)};
    if (const auto* a = recordCall(F, args)) {
        release(a0);
        release(a1);
        return dz::Value(dz::Value::List{(*a)(args), dz::Value(true)}).toWire();
    }
    return innerOf<WireSyncReturn* (*)(wire_uint_8_list*, wire_uint_8_list*)>(F)(a0, a1);
}

std::string optText(const wire_uint_8_list* l)
{
    // Keeps null apart from empty, which text() cannot do.
    return l ? text(l) : std::string(EngineOverrides::kAbsent);
}

std::string flag(bool b)
{
    // Same words as boolText.
    return b ? "true" : "false";
}

// "1,2" for [1, 2].
std::string intList(const wire_int_32_list* l)
{
    // Values are joined with commas and no spaces; a null list or a zero length gives the empty
    // string.
    std::string out;
    // The null check sits in the loop condition, so a null list simply yields no items.
    for (int32_t i = 0; l && i < l->len; ++i) {
        out += (i ? "," : "") + std::to_string(l->ptr[i]);
    }
    return out;
}

// The session functions are watched only: the stand-in answers them.
template <const char* F>
WireSyncReturn* syncSessionAdd(wire_uint_8_list* id, wire_uint_8_list* peer, bool ft, bool camera, bool forward, bool rdp,
                               bool terminal, wire_uint_8_list* switchUuid, bool forceRelay, wire_uint_8_list* password,
                               bool shared, wire_uint_8_list* token, wire_uint_8_list* loginMethod)
{
    // The result of recordCall is ignored, so a registered answer is never used and the library
    // always answers. switchUuid is recorded with text() as raw bytes, not as a formatted UUID,
    // and the token and login method become kAbsent when null.
    recordCall(F, {uuidText(id), text(peer), flag(ft), flag(camera), flag(forward), flag(rdp), flag(terminal),
                   text(switchUuid), flag(forceRelay), text(password), flag(shared), optText(token), optText(loginMethod)});
    // All thirteen arguments are passed on unchanged, lists included, so nothing is freed here.
    return innerOf<WireSyncReturn* (*)(wire_uint_8_list*, wire_uint_8_list*, bool, bool, bool, bool, bool,
                                       wire_uint_8_list*, bool, wire_uint_8_list*, bool, wire_uint_8_list*,
                                       wire_uint_8_list*)>(F)(id, peer, ft, camera, forward, rdp, terminal, switchUuid,
                                                              forceRelay, password, shared, token, loginMethod);
}

// Watch-only like syncSessionAdd; the int list is recorded through intList, for example "0,1".
template <const char* F>
WireSyncReturn* syncTextUuidListBool(wire_uint_8_list* peer, wire_uint_8_list* id, wire_int_32_list* list, bool b)
{
    recordCall(F, {text(peer), uuidText(id), intList(list), flag(b)});
    return innerOf<WireSyncReturn* (*)(wire_uint_8_list*, wire_uint_8_list*, wire_int_32_list*, bool)>(F)(peer, id,
                                                                                                        list, b);
}

// Watch-only; the count is recorded in decimal from its uintptr_t value.
template <const char* F>
WireSyncReturn* syncUuidUsize(wire_uint_8_list* id, uintptr_t n)
{
    recordCall(F, {uuidText(id), std::to_string(n)});
    return innerOf<WireSyncReturn* (*)(wire_uint_8_list*, uintptr_t)>(F)(id, n);
}

// Unlike syncUuidUsize, this uintptr_t shape does use an answer and frees the id when it does.
template <const char* F>
WireSyncReturn* syncUuidUsizeUsize(wire_uint_8_list* id, uintptr_t a1, uintptr_t a2)
{
    std::vector<std::string> args{uuidText(id), std::to_string(a1), std::to_string(a2)};
    if (const auto* a = recordCall(F, args)) {
        release(id);
        return dz::Value(dz::Value::List{(*a)(args), dz::Value(true)}).toWire();
    }
    return innerOf<WireSyncReturn* (*)(wire_uint_8_list*, uintptr_t, uintptr_t)>(F)(id, a1, a2);
}

// Stream shapes are watch-only: every call is recorded and then forwarded with its port.
template <const char* F>
void streamUuidText(int64_t port, wire_uint_8_list* id, wire_uint_8_list* a1)
{
    recordCall(F, {uuidText(id), text(a1)});
    innerOf<void (*)(int64_t, wire_uint_8_list*, wire_uint_8_list*)>(F)(port, id, a1);
}

template <const char* F>
void streamUuidTextList(int64_t port, wire_uint_8_list* id, wire_uint_8_list* a1, wire_int_32_list* list)
{
    // The display list is recorded through intList before the call is forwarded unchanged.
    recordCall(F, {uuidText(id), text(a1), intList(list)});
    innerOf<void (*)(int64_t, wire_uint_8_list*, wire_uint_8_list*, wire_int_32_list*)>(F)(port, id, a1, list);
}

// The functions a test may override or watch; add a line for another one of a known shape.
constexpr char kApiServer[] = "main_get_api_server";
constexpr char kUiKeyEvent[] = "session_handle_ui_key_event";
constexpr char kAuditServer[] = "session_get_audit_server_sync";
constexpr char kAuditGuid[] = "session_get_audit_guid";
constexpr char kConnSessionId[] = "session_get_conn_session_id";
constexpr char kSetAuditGuid[] = "session_set_audit_guid";
constexpr char kDisableAccount[] = "is_disable_account";
constexpr char kPrinterResponse[] = "session_printer_response";
constexpr char kHandleScreenshot[] = "session_handle_screenshot";
constexpr char kRecordScreen[] = "session_record_screen";
constexpr char kOpenTerminal[] = "session_open_terminal";
constexpr char kResizeTerminal[] = "session_resize_terminal";
constexpr char kSendTerminalInput[] = "session_send_terminal_input";
constexpr char kCloseTerminal[] = "session_close_terminal";
constexpr char kReconnect[] = "session_reconnect";
constexpr char kAddPortForward[] = "session_add_port_forward";
constexpr char kRemovePortForward[] = "session_remove_port_forward";
constexpr char kNewRdp[] = "session_new_rdp";
constexpr char kDefaultShortcuts[] = "main_get_default_keyboard_shortcuts";
constexpr char kReloadShortcuts[] = "main_reload_keyboard_shortcuts";
constexpr char kGetToggleOption[] = "session_get_toggle_option";
constexpr char kUriPrefix[] = "main_uri_prefix_sync";
constexpr char kCheckMouseTime[] = "main_check_mouse_time";
constexpr char kMouseTime[] = "main_get_mouse_time";
constexpr char kCmClickTime[] = "cm_get_click_time";
constexpr char kSuperUser[] = "main_check_super_user_permission";
constexpr char kPresetPassword[] = "is_preset_password";
constexpr char kInputSource[] = "main_get_input_source";
constexpr char kPrinterNames[] = "main_get_printer_names";
constexpr char kSetInputSource[] = "main_set_input_source";
constexpr char kSessionUiOption[] = "session_get_ui_option";
constexpr char kSetOption[] = "main_set_option";
constexpr char kGetOption[] = "main_get_option";
constexpr char kGetCommon[] = "main_get_common";
constexpr char kTestServer[] = "main_test_if_valid_server";
constexpr char kBuildinOption[] = "main_get_buildin_option";
constexpr char kVideoSaveDirectory[] = "main_video_save_directory";
constexpr char kCustomClient[] = "is_custom_client";
constexpr char kTranslate[] = "translate";
constexpr char kHttpRequest[] = "main_http_request";
constexpr char kHttpStatus[] = "main_get_http_status";
constexpr char kProxyStatus[] = "main_get_proxy_status";
constexpr char kIsWayland[] = "main_current_is_wayland";
constexpr char kDisplays[] = "main_get_displays";
constexpr char kGetPeer[] = "main_get_peer_sync";
constexpr char kGetPeerOption[] = "main_get_peer_option_sync";
constexpr char kGetLocalOption[] = "main_get_local_option";
constexpr char kSetLocalOption[] = "main_set_local_option";
constexpr char kChangeTheme[] = "main_change_theme";
constexpr char kDoubleClickTime[] = "get_double_click_time";
constexpr char kIncomingOnly[] = "is_incoming_only";
constexpr char kOutgoingOnly[] = "is_outgoing_only";
constexpr char kHideDock[] = "main_hide_dock";
constexpr char kCmGetConfig[] = "cm_get_config";
constexpr char kSessionSetCommon[] = "session_set_common";
constexpr char kSetLocalUiOption[] = "set_local_ui_option";
constexpr char kSoftwareUpdateUrl[] = "main_get_software_update_url";
constexpr char kHandleRelayId[] = "main_handle_relay_id";
constexpr char kSetEnv[] = "main_set_env";
constexpr char kSendUrlScheme[] = "send_url_scheme";
constexpr char kConnectStatus[] = "main_get_connect_status";
constexpr char kCmClientsState[] = "cm_get_clients_state";
constexpr char kGetError[] = "main_get_error";
constexpr char kMyId[] = "main_get_my_id";
constexpr char kTemporaryPassword[] = "main_get_temporary_password";
constexpr char kUpdateTemporaryPassword[] = "main_update_temporary_password";
constexpr char kSetPermanentPassword[] = "main_set_permanent_password_with_result";
constexpr char kUsingPublicServer[] = "main_is_using_public_server";
constexpr char kStartService[] = "main_start_service";
constexpr char kGotoInstall[] = "main_goto_install";
constexpr char kUpdateMe[] = "main_update_me";
constexpr char kNewVersion[] = "main_get_new_version";
constexpr char kAppNameSync[] = "main_get_app_name_sync";
constexpr char kCursorShape[] = "session_get_cursor_shape";
constexpr char kSendMouse[] = "session_send_mouse";
constexpr char kSessionAdd[] = "session_add_sync";
constexpr char kSessionAddExisted[] = "session_add_existed_sync";
constexpr char kSessionStart[] = "session_start";
constexpr char kSessionStartWithDisplays[] = "session_start_with_displays";
constexpr char kSessionClose[] = "session_close";
constexpr char kSessionNextRgba[] = "session_next_rgba";
constexpr char kSendPointer[] = "session_send_pointer";
constexpr char kEnterOrLeave[] = "session_enter_or_leave";
constexpr char kCurSessionId[] = "set_cur_session_id";
constexpr char kInputKey[] = "session_input_key";
constexpr char kTrackpadSpeed[] = "session_get_trackpad_speed";
constexpr char kKeyboardMode[] = "session_get_keyboard_mode";
constexpr char kSetKeyboardMode[] = "session_set_keyboard_mode";
constexpr char kClipCursor[] = "main_clip_cursor";
constexpr char kSetCursorPosition[] = "main_set_cursor_position";
constexpr char kSessionSetUiOption[] = "session_set_ui_option";
constexpr char kHasGpuTextureRender[] = "main_has_gpu_texture_render";
constexpr char kUseTextureRender[] = "main_get_use_texture_render";
constexpr char kNextTextureKey[] = "get_next_texture_key";
constexpr char kRegisterPixelbuffer[] = "session_register_pixelbuffer_texture";
constexpr char kRegisterGpu[] = "session_register_gpu_texture";
constexpr char kSoundInputs[] = "main_get_sound_inputs";
constexpr char kLoopback[] = "main_audio_support_loopback";
constexpr char kGetVoiceDevice[] = "get_voice_call_input_device";
constexpr char kHostStopSystemKeys[] = "host_stop_system_key_propagate";
constexpr char kSetVoiceDevice[] = "set_voice_call_input_device";
constexpr char kGetUserDefault[] = "main_get_user_default_option";
constexpr char kSetUserDefault[] = "main_set_user_default_option";
constexpr char kWol[] = "main_wol";
constexpr char kCreateShortcut[] = "main_create_shortcut";
constexpr char kLoadRecentPeers[] = "main_load_recent_peers";
constexpr char kLoadFavPeers[] = "main_load_fav_peers";
constexpr char kLoadLanPeers[] = "main_load_lan_peers";
constexpr char kDiscover[] = "main_discover";
constexpr char kGetLastRemoteId[] = "main_get_last_remote_id";
constexpr char kRemoveDiscovered[] = "main_remove_discovered";
constexpr char kGetCommonSync[] = "main_get_common_sync";
constexpr char kWaylandToken[] = "main_handle_wayland_screencast_restore_token";
constexpr char kSetCommon[] = "main_set_common";
constexpr char kSessionGetOption[] = "session_get_option";
constexpr char kSessionPeerOption[] = "session_peer_option";
constexpr char kSetSocks[] = "main_set_socks";
constexpr char kGetUnlockPin[] = "main_get_unlock_pin";
constexpr char kSetUnlockPin[] = "main_set_unlock_pin";
constexpr char kChangeId[] = "main_change_id";
constexpr char kAsyncStatus[] = "main_get_async_status";
constexpr char kClearTrusted[] = "main_clear_trusted_devices";
constexpr char kRemoveTrusted[] = "main_remove_trusted_devices";
constexpr char kRenewTrusted[] = "main_renew_trusted_devices";
constexpr char kVerifyBot[] = "main_verify_bot";
constexpr char kHas2Fa[] = "main_has_valid_2fa_sync";
constexpr char kPrivacyImpls[] = "main_supported_privacy_mode_impls";
constexpr char kDefaultPrivacyImpl[] = "main_default_privacy_mode_impl";
constexpr char kHwDecodings[] = "main_supported_hwdecodings";
constexpr char kHasHwcodec[] = "main_has_hwcodec";
constexpr char kHasVram[] = "main_has_vram";
constexpr char kRemoveWallpaper[] = "main_support_remove_wallpaper";
constexpr char kCheckHwcodec[] = "main_check_hwcodec";
constexpr char kInstallOptions[] = "install_install_options";
constexpr char kInstallPath[] = "install_install_path";
constexpr char kInstallMe[] = "install_install_me";
constexpr char kRunWithoutInstall[] = "install_run_without_install";
constexpr char kIsInstalled[] = "main_is_installed";

// The names below follow the same rule: a name must be listed in exports() before it can be
// answered, watched or held.
constexpr char kSessionLogin[] = "session_login";
constexpr char kGetRemember[] = "session_get_remember";
constexpr char kSend2Fa[] = "session_send2fa";
constexpr char kTrustedDevices[] = "session_get_enable_trusted_devices";
constexpr char kSelectedSession[] = "session_send_selected_session_id";
constexpr char kElevateDirect[] = "session_elevate_direct";
constexpr char kElevateWithLogon[] = "session_elevate_with_logon";
constexpr char kInputOsPassword[] = "session_input_os_password";
constexpr char kSwitchSides[] = "session_switch_sides";
constexpr char kRestartRemote[] = "session_restart_remote_device";
constexpr char kSendNote[] = "session_send_note";
constexpr char kSetCustomQuality[] = "session_set_custom_image_quality";
constexpr char kSetCustomFps[] = "session_set_custom_fps";
constexpr char kSetTrackpadSpeed[] = "session_set_trackpad_speed";
constexpr char kGetCustomQuality[] = "session_get_custom_image_quality";
constexpr char kLastAuditNote[] = "session_get_last_audit_note";

// Maps each function name, without the wire_ prefix, to the wrapper instantiated for it. The
// wrapper's parameter list must match the real export, since the bridge calls whatever lookup()
// returns through that signature. answer(), watch() and hold() throw for any name missing here.
const std::map<std::string, void*>& exports()
{
    // A function-local static: it is built once, on first use, and lasts until the program exits.
    static const std::map<std::string, void*> e = {
        {kOpenTerminal, reinterpret_cast<void*>(&asyncTerminalSize<kOpenTerminal>)},
        {kResizeTerminal, reinterpret_cast<void*>(&asyncTerminalSize<kResizeTerminal>)},
        {kSendTerminalInput, reinterpret_cast<void*>(&asyncTerminalText<kSendTerminalInput>)},
        {kCloseTerminal, reinterpret_cast<void*>(&asyncTerminal<kCloseTerminal>)},
        {kAddPortForward, reinterpret_cast<void*>(&asyncPortForward<kAddPortForward>)},
        // Session id and local port: the terminal shape.
        {kRemovePortForward, reinterpret_cast<void*>(&asyncTerminal<kRemovePortForward>)},
        {kNewRdp, reinterpret_cast<void*>(&asyncUuid<kNewRdp>)},
        {kApiServer, reinterpret_cast<void*>(&asyncNone<kApiServer>)},
        {kUiKeyEvent, reinterpret_cast<void*>(&asyncUiKey<kUiKeyEvent>)},
        {kAuditServer, reinterpret_cast<void*>(&syncUuidAndText<kAuditServer>)},
        {kAuditGuid, reinterpret_cast<void*>(&syncUuidOnly<kAuditGuid>)},
        {kConnSessionId, reinterpret_cast<void*>(&syncUuidOnly<kConnSessionId>)},
        {kSetAuditGuid, reinterpret_cast<void*>(&asyncUuidText<kSetAuditGuid>)},
        {kDisableAccount, reinterpret_cast<void*>(&syncNone<kDisableAccount>)},
        {kPrinterResponse, reinterpret_cast<void*>(&asyncPrinterResponse<kPrinterResponse>)},
        {kHandleScreenshot, reinterpret_cast<void*>(&asyncUuidText<kHandleScreenshot>)},
        {kRecordScreen, reinterpret_cast<void*>(&asyncUuidAndBool<kRecordScreen>)},
        {kReconnect, reinterpret_cast<void*>(&asyncUuidAndBool<kReconnect>)},
        {kDefaultShortcuts, reinterpret_cast<void*>(&syncNone<kDefaultShortcuts>)},
        {kReloadShortcuts, reinterpret_cast<void*>(&syncNone<kReloadShortcuts>)},
        {kGetToggleOption, reinterpret_cast<void*>(&asyncUuidText<kGetToggleOption>)},
        {kUriPrefix, reinterpret_cast<void*>(&syncNone<kUriPrefix>)},
        {kCheckMouseTime, reinterpret_cast<void*>(&asyncNone<kCheckMouseTime>)},
        {kMouseTime, reinterpret_cast<void*>(&asyncNone<kMouseTime>)},
        {kCmClickTime, reinterpret_cast<void*>(&asyncNone<kCmClickTime>)},
        {kSuperUser, reinterpret_cast<void*>(&asyncNone<kSuperUser>)},
        {kPresetPassword, reinterpret_cast<void*>(&asyncNone<kPresetPassword>)},
        {kInputSource, reinterpret_cast<void*>(&syncNone<kInputSource>)},
        {kPrinterNames, reinterpret_cast<void*>(&syncNone<kPrinterNames>)},
        {kSetInputSource, reinterpret_cast<void*>(&asyncUuidText<kSetInputSource>)},
        {kSessionUiOption, reinterpret_cast<void*>(&asyncUuidText<kSessionUiOption>)},
        {kCursorShape, reinterpret_cast<void*>(&asyncUuidText<kCursorShape>)},
        {kSendMouse, reinterpret_cast<void*>(&asyncUuidText<kSendMouse>)},
        {kSendPointer, reinterpret_cast<void*>(&asyncUuidText<kSendPointer>)},
        {kEnterOrLeave, reinterpret_cast<void*>(&syncUuidAndBool<kEnterOrLeave>)},
        {kCurSessionId, reinterpret_cast<void*>(&asyncUuid<kCurSessionId>)},
        {kInputKey, reinterpret_cast<void*>(&asyncInputKey<kInputKey>)},
        {kTrackpadSpeed, reinterpret_cast<void*>(&asyncUuid<kTrackpadSpeed>)},
        {kKeyboardMode, reinterpret_cast<void*>(&asyncUuid<kKeyboardMode>)},
        {kSetKeyboardMode, reinterpret_cast<void*>(&asyncUuidText<kSetKeyboardMode>)},
        {kClipCursor, reinterpret_cast<void*>(&syncClip<kClipCursor>)},
        {kSetCursorPosition, reinterpret_cast<void*>(&syncIntInt<kSetCursorPosition>)},
        {kSetOption, reinterpret_cast<void*>(&asyncTextText<kSetOption>)},
        {kGetOption, reinterpret_cast<void*>(&asyncText<kGetOption>)},
        {kGetCommon, reinterpret_cast<void*>(&asyncText<kGetCommon>)},
        {kTestServer, reinterpret_cast<void*>(&asyncTextBool<kTestServer>)},
        {kBuildinOption, reinterpret_cast<void*>(&syncText<kBuildinOption>)},
        {kVideoSaveDirectory, reinterpret_cast<void*>(&syncBool<kVideoSaveDirectory>)},
        {kCustomClient, reinterpret_cast<void*>(&syncNone<kCustomClient>)},
        {kTranslate, reinterpret_cast<void*>(&syncTextText<kTranslate>)},
        {kHttpRequest, reinterpret_cast<void*>(&asyncTextTextOptTextText<kHttpRequest>)},
        {kHttpStatus, reinterpret_cast<void*>(&asyncText<kHttpStatus>)},
        {kProxyStatus, reinterpret_cast<void*>(&asyncNone<kProxyStatus>)},
        {kIsWayland, reinterpret_cast<void*>(&syncNone<kIsWayland>)},
        {kDisplays, reinterpret_cast<void*>(&syncNone<kDisplays>)},
        {kGetPeer, reinterpret_cast<void*>(&syncText<kGetPeer>)},
        {kGetPeerOption, reinterpret_cast<void*>(&syncTextText<kGetPeerOption>)},
        {kGetLocalOption, reinterpret_cast<void*>(&syncText<kGetLocalOption>)},
        {kSetLocalOption, reinterpret_cast<void*>(&asyncTextText<kSetLocalOption>)},
        {kChangeTheme, reinterpret_cast<void*>(&asyncText<kChangeTheme>)},
        {kDoubleClickTime, reinterpret_cast<void*>(&syncNone<kDoubleClickTime>)},
        {kIncomingOnly, reinterpret_cast<void*>(&syncNone<kIncomingOnly>)},
        {kOutgoingOnly, reinterpret_cast<void*>(&syncNone<kOutgoingOnly>)},
        {kHideDock, reinterpret_cast<void*>(&syncNone<kHideDock>)},
        {kCmGetConfig, reinterpret_cast<void*>(&asyncText<kCmGetConfig>)},
        {kSessionSetCommon, reinterpret_cast<void*>(&asyncUuidTextText<kSessionSetCommon>)},
        {kSetLocalUiOption, reinterpret_cast<void*>(&asyncTextText<kSetLocalUiOption>)},
        {kSoftwareUpdateUrl, reinterpret_cast<void*>(&asyncNone<kSoftwareUpdateUrl>)},
        {kHandleRelayId, reinterpret_cast<void*>(&asyncText<kHandleRelayId>)},
        {kSetEnv, reinterpret_cast<void*>(&syncTextText<kSetEnv>)},
        {kSendUrlScheme, reinterpret_cast<void*>(&asyncText<kSendUrlScheme>)},
        {kConnectStatus, reinterpret_cast<void*>(&asyncNone<kConnectStatus>)},
        {kCmClientsState, reinterpret_cast<void*>(&asyncNone<kCmClientsState>)},
        {kGetError, reinterpret_cast<void*>(&asyncNone<kGetError>)},
        {kMyId, reinterpret_cast<void*>(&asyncNone<kMyId>)},
        {kTemporaryPassword, reinterpret_cast<void*>(&asyncNone<kTemporaryPassword>)},
        {kUpdateTemporaryPassword, reinterpret_cast<void*>(&asyncNone<kUpdateTemporaryPassword>)},
        {kSetPermanentPassword, reinterpret_cast<void*>(&asyncText<kSetPermanentPassword>)},
        {kUsingPublicServer, reinterpret_cast<void*>(&asyncNone<kUsingPublicServer>)},
        {kStartService, reinterpret_cast<void*>(&asyncNone<kStartService>)},
        {kGotoInstall, reinterpret_cast<void*>(&syncNone<kGotoInstall>)},
        {kUpdateMe, reinterpret_cast<void*>(&syncNone<kUpdateMe>)},
        {kNewVersion, reinterpret_cast<void*>(&syncNone<kNewVersion>)},
        {kAppNameSync, reinterpret_cast<void*>(&syncNone<kAppNameSync>)},
        {kSessionAdd, reinterpret_cast<void*>(&syncSessionAdd<kSessionAdd>)},
        {kSessionAddExisted, reinterpret_cast<void*>(&syncTextUuidListBool<kSessionAddExisted>)},
        {kSessionStart, reinterpret_cast<void*>(&streamUuidText<kSessionStart>)},
        {kSessionStartWithDisplays, reinterpret_cast<void*>(&streamUuidTextList<kSessionStartWithDisplays>)},
        {kSessionClose, reinterpret_cast<void*>(&asyncUuid<kSessionClose>)},
        {kSessionNextRgba, reinterpret_cast<void*>(&syncUuidUsize<kSessionNextRgba>)},
        {kSessionSetUiOption, reinterpret_cast<void*>(&asyncUuidTextText<kSessionSetUiOption>)},
        {kHasGpuTextureRender, reinterpret_cast<void*>(&syncNone<kHasGpuTextureRender>)},
        {kUseTextureRender, reinterpret_cast<void*>(&syncNone<kUseTextureRender>)},
        {kNextTextureKey, reinterpret_cast<void*>(&syncNone<kNextTextureKey>)},
        {kRegisterPixelbuffer, reinterpret_cast<void*>(&syncUuidUsizeUsize<kRegisterPixelbuffer>)},
        {kWol, reinterpret_cast<void*>(&asyncText<kWol>)},
        {kCreateShortcut, reinterpret_cast<void*>(&asyncText<kCreateShortcut>)},
        {kLoadRecentPeers, reinterpret_cast<void*>(&asyncNone<kLoadRecentPeers>)},
        {kLoadFavPeers, reinterpret_cast<void*>(&asyncNone<kLoadFavPeers>)},
        {kLoadLanPeers, reinterpret_cast<void*>(&asyncNone<kLoadLanPeers>)},
        {kGetLastRemoteId, reinterpret_cast<void*>(&asyncNone<kGetLastRemoteId>)},
        {kDiscover, reinterpret_cast<void*>(&asyncNone<kDiscover>)},
        {kRemoveDiscovered, reinterpret_cast<void*>(&asyncText<kRemoveDiscovered>)},
        {kRegisterGpu, reinterpret_cast<void*>(&syncUuidUsizeUsize<kRegisterGpu>)},
        {kSoundInputs, reinterpret_cast<void*>(&asyncNone<kSoundInputs>)},
        {kLoopback, reinterpret_cast<void*>(&syncNone<kLoopback>)},
        {kGetVoiceDevice, reinterpret_cast<void*>(&asyncBool<kGetVoiceDevice>)},
        {kHostStopSystemKeys, reinterpret_cast<void*>(&asyncBool<kHostStopSystemKeys>)},
        {kSetVoiceDevice, reinterpret_cast<void*>(&asyncBoolText<kSetVoiceDevice>)},
        {kGetUserDefault, reinterpret_cast<void*>(&syncText<kGetUserDefault>)},
        {kSetUserDefault, reinterpret_cast<void*>(&asyncTextText<kSetUserDefault>)},
        {kGetCommonSync, reinterpret_cast<void*>(&syncText<kGetCommonSync>)},
        {kWaylandToken, reinterpret_cast<void*>(&asyncTextText<kWaylandToken>)},
        {kSetCommon, reinterpret_cast<void*>(&asyncTextText<kSetCommon>)},
        {kSessionGetOption, reinterpret_cast<void*>(&asyncUuidText<kSessionGetOption>)},
        {kSessionPeerOption, reinterpret_cast<void*>(&asyncUuidTextText<kSessionPeerOption>)},
        {kSetSocks, reinterpret_cast<void*>(&asyncTextTextText<kSetSocks>)},
        {kGetUnlockPin, reinterpret_cast<void*>(&syncNone<kGetUnlockPin>)},
        {kSetUnlockPin, reinterpret_cast<void*>(&syncText<kSetUnlockPin>)},
        {kChangeId, reinterpret_cast<void*>(&asyncText<kChangeId>)},
        {kAsyncStatus, reinterpret_cast<void*>(&asyncNone<kAsyncStatus>)},
        {kClearTrusted, reinterpret_cast<void*>(&asyncNone<kClearTrusted>)},
        {kRemoveTrusted, reinterpret_cast<void*>(&asyncText<kRemoveTrusted>)},
        {kRenewTrusted, reinterpret_cast<void*>(&asyncText<kRenewTrusted>)},
        {kVerifyBot, reinterpret_cast<void*>(&asyncText<kVerifyBot>)},
        {kHas2Fa, reinterpret_cast<void*>(&syncNone<kHas2Fa>)},
        {kPrivacyImpls, reinterpret_cast<void*>(&syncNone<kPrivacyImpls>)},
        {kDefaultPrivacyImpl, reinterpret_cast<void*>(&syncNone<kDefaultPrivacyImpl>)},
        {kHwDecodings, reinterpret_cast<void*>(&syncNone<kHwDecodings>)},
        {kHasHwcodec, reinterpret_cast<void*>(&syncNone<kHasHwcodec>)},
        {kHasVram, reinterpret_cast<void*>(&syncNone<kHasVram>)},
        {kRemoveWallpaper, reinterpret_cast<void*>(&asyncNone<kRemoveWallpaper>)},
        {kCheckHwcodec, reinterpret_cast<void*>(&asyncNone<kCheckHwcodec>)},
        {kInstallOptions, reinterpret_cast<void*>(&syncNone<kInstallOptions>)},
        {kInstallPath, reinterpret_cast<void*>(&syncNone<kInstallPath>)},
        {kInstallMe, reinterpret_cast<void*>(&asyncTextText<kInstallMe>)},
        {kRunWithoutInstall, reinterpret_cast<void*>(&asyncNone<kRunWithoutInstall>)},
        {kIsInstalled, reinterpret_cast<void*>(&syncNone<kIsInstalled>)},
        {kSessionLogin, reinterpret_cast<void*>(&asyncLogin<kSessionLogin>)},
        {kGetRemember, reinterpret_cast<void*>(&asyncUuid<kGetRemember>)},
        {kSend2Fa, reinterpret_cast<void*>(&asyncUuidTextBool<kSend2Fa>)},
        {kTrustedDevices, reinterpret_cast<void*>(&syncUuidOnly<kTrustedDevices>)},
        {kSelectedSession, reinterpret_cast<void*>(&asyncUuidText<kSelectedSession>)},
        {kElevateDirect, reinterpret_cast<void*>(&asyncUuid<kElevateDirect>)},
        {kElevateWithLogon, reinterpret_cast<void*>(&asyncUuidTextText<kElevateWithLogon>)},
        {kInputOsPassword, reinterpret_cast<void*>(&asyncUuidText<kInputOsPassword>)},
        {kSwitchSides, reinterpret_cast<void*>(&asyncUuid<kSwitchSides>)},
        {kRestartRemote, reinterpret_cast<void*>(&asyncUuid<kRestartRemote>)},
        {kSendNote, reinterpret_cast<void*>(&asyncUuidText<kSendNote>)},
        {kSetCustomQuality, reinterpret_cast<void*>(&asyncUuidInt<kSetCustomQuality>)},
        {kSetCustomFps, reinterpret_cast<void*>(&asyncUuidInt<kSetCustomFps>)},
        {kSetTrackpadSpeed, reinterpret_cast<void*>(&asyncUuidInt<kSetTrackpadSpeed>)},
        {kGetCustomQuality, reinterpret_cast<void*>(&asyncUuid<kGetCustomQuality>)},
        {kLastAuditNote, reinterpret_cast<void*>(&syncUuidOnly<kLastAuditNote>)},
    };
    return e;
}

} // namespace

// Takes the inner resolver, which serves every symbol not taken over and every forwarded call. A
// second live instance throws std::logic_error, and the global keeps pointing at the first.
EngineOverrides::EngineOverrides(talvoren::TalvorenWire::Lookup inner)
    : m_inner(std::move(inner))
{
    if (g_current) {
        throw std::logic_error("one EngineOverrides at a time");
    }
    g_current = this;
}

// Clears the global, so wrappers must not be called after this; calls still queued by a hold are
// dropped with the object.
EngineOverrides::~EngineOverrides()
{
    g_current = nullptr;
}

EngineOverrides* EngineOverrides::current()
{
    // Null when no instance exists.
    return g_current;
}

// The returned resolver captures this, so it must not outlive the instance. It decides again for
// every symbol it is asked about, so setting an answer, watch or hold affects only symbols
// resolved after it.
talvoren::TalvorenWire::Lookup EngineOverrides::lookup()
{
    return [this](const char* symbol) -> void* {
        const std::string s(symbol);
        if (s.starts_with("wire_")) {
            // For example "wire_main_wol" gives "main_wol", the key used by exports() and by every
            // member map.
            const std::string function = s.substr(5);
            const auto it = exports().find(function);
            // A listed function is taken over only once a test has asked for it; otherwise it
            // still resolves to the library.
            if (it != exports().end() && (m_answers.contains(function) || m_watched.contains(function) || m_held.contains(function))) {
                return it->second;
            }
        }
        // Symbols without the wire_ prefix, and functions no test asked for, come straight from
        // the wrapped library.
        return m_inner(symbol);
    };
}

void EngineOverrides::answer(const std::string& function, Answer answer)
{
    // An unknown name throws before anything is stored.
    if (!exports().contains(function)) {
        throw std::logic_error("EngineOverrides cannot take over " + function);
    }
    // Replaces any earlier answer for the same function.
    m_answers[function] = std::move(answer);
}

void EngineOverrides::watch(const std::string& function)
{
    if (!exports().contains(function)) {
        throw std::logic_error("EngineOverrides cannot watch " + function);
    }
    // The stored value is never read; lookup() only checks whether the key is present.
    m_watched[function] = true;
}

void EngineOverrides::hold(const std::string& function)
{
    if (!exports().contains(function)) {
        throw std::logic_error("EngineOverrides cannot hold " + function);
    }
    // try_emplace leaves an existing queue alone, so holding twice keeps the calls already
    // waiting.
    m_held.try_emplace(function);
}

size_t EngineOverrides::heldCount(const std::string& function) const
{
    const auto it = m_held.find(function);
    // Counts the calls queued since the hold; it is 0 both when nothing waits and when the
    // function is not held.
    return it == m_held.end() ? 0 : it->second.size();
}

void EngineOverrides::release(const std::string& function)
{
    const auto it = m_held.find(function);
    // Releasing a function that is not held does nothing.
    if (it == m_held.end()) {
        return;
    }
    // The queue is moved out and the entry erased before any answer runs. An answer that calls a
    // held function, or holds this one again, then works on a fresh entry, never on the vector
    // being walked. After this, new calls are answered at once unless the function is held again.
    std::vector<std::function<void()>> waiting = std::move(it->second);
    m_held.erase(it);
    // Queued answers run in the order the calls arrived, on the thread that calls release.
    for (const auto& answer : waiting) {
        answer();
    }
}

bool EngineOverrides::deferIfHeld(const std::string& function, std::function<void()> answer)
{
    const auto it = m_held.find(function);
    // When the function is not held, answer is left untouched and false tells the caller to run it
    // itself.
    if (it == m_held.end()) {
        return false;
    }
    it->second.push_back(std::move(answer));
    return true;
}

const std::vector<std::vector<std::string>>& EngineOverrides::calls(const std::string& function) const
{
    // A function that was never called gets a reference to one shared empty vector, which stays
    // valid for the life of the program.
    static const std::vector<std::vector<std::string>> none;
    const auto it = m_calls.find(function);
    return it == m_calls.end() ? none : it->second;
}

void* EngineOverrides::inner(const char* symbol) const
{
    // innerOf uses this to reach the wrapped library's own entry points.
    return m_inner(symbol);
}

const EngineOverrides::Answer* EngineOverrides::answerFor(const std::string& function) const
{
    const auto it = m_answers.find(function);
    // The pointer refers into m_answers; null means the call is passed to the library.
    return it == m_answers.end() ? nullptr : &it->second;
}

void EngineOverrides::record(const std::string& function, std::vector<std::string> args)
{
    // args is copied into the per-function list first and only then moved into the ordered log, so
    // both keep the full arguments.
    m_calls[function].push_back(args);
    m_log.emplace_back(function, std::move(args));
}

} // namespace testsupport
