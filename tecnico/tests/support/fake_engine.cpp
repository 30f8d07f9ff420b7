#include "fake_engine.h"

#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {

// Set by the constructor and cleared by the destructor. Every export reads it without a check.
FakeEngine* g_current = nullptr;

// Builds a zeroed record with len + 1 zeroed elements. For len 3 the buffer has four elements, so
// index 3 past the data holds zero.
template <typename Record, typename Element>
Record* alloc(int32_t len)
{
    auto* r = static_cast<Record*>(std::calloc(1, sizeof(Record)));
    r->ptr = static_cast<Element*>(std::calloc(static_cast<size_t>(len) + 1, sizeof(Element)));
    r->len = len;
    return r;
}

// Takes ownership of the list: it copies len bytes, keeping embedded zeros, then frees the buffer
// and the record. A null list gives an empty text, so an absent optional text reads the same as an
// empty one.
std::string takeText(wire_uint_8_list* l)
{
    if (!l) {
        return {};
    }
    std::string s(reinterpret_cast<const char*>(l->ptr), static_cast<size_t>(l->len));
    std::free(l->ptr);
    std::free(l);
    return s;
}

extern "C" {

wire_uint_8_list* fake_new_uint_8_list_0(int32_t len)
{
    return alloc<wire_uint_8_list, uint8_t>(len);
}
wire_StringList* fake_new_StringList_0(int32_t len)
{
    return alloc<wire_StringList, wire_uint_8_list*>(len);
}
wire_int_32_list* fake_new_int_32_list_0(int32_t len)
{
    return alloc<wire_int_32_list, int32_t>(len);
}
void fake_free_WireSyncReturn(WireSyncReturn* v)
{
    // Counts the return and keeps only its address before freeing it, so a test can check which
    // return the application gave back.
    g_current->freedSyncReturns++;
    g_current->lastFreed = v;
    dz::freeWire(v);
}
void fake_store_app_post_cobject(dz_post_fn fn)
{
    g_current->postFn = fn;
    g_current->storePostCalls++;
}

// Asynchronous, one text argument: main_get_option.
void fake_async_text(int64_t port, wire_uint_8_list* key)
{
    g_current->ports.push_back(port);
    g_current->textArgs.push_back({takeText(key)});
}
// Asynchronous without arguments: cm_init and the like.
void fake_async_none(int64_t port)
{
    g_current->ports.push_back(port);
}
// main_http_request: url, method, optional body, header.
void fake_http_request(int64_t port, wire_uint_8_list* url, wire_uint_8_list* method, wire_uint_8_list* body,
                       wire_uint_8_list* header)
{
    g_current->ports.push_back(port);
    // Recorded before takeText, which turns null into an empty text and would hide the difference.
    g_current->optTextWasNull.push_back(body == nullptr);
    g_current->textArgs.push_back({takeText(url), takeText(method), takeText(body), takeText(header)});
}
// main_store_fav: a text list.
void fake_text_list(int64_t port, wire_StringList* favs)
{
    g_current->ports.push_back(port);
    std::vector<std::string> items;
    // takeText frees each element; the array and the record are freed after the loop.
    for (int32_t i = 0; i < favs->len; ++i) {
        items.push_back(takeText(favs->ptr[i]));
    }
    std::free(favs->ptr);
    std::free(favs);
    g_current->listArgs.push_back(items);
}
// session_switch_display: bool, session id, int32 list.
void fake_switch_display(int64_t port, bool, wire_uint_8_list* id, wire_int_32_list* value)
{
    g_current->ports.push_back(port);
    // The id bytes are copied as they are. The leading bool argument is not recorded.
    g_current->uuidArgs.push_back(QByteArray(reinterpret_cast<const char*>(id->ptr), id->len));
    g_current->intListArgs.push_back(std::vector<int32_t>(value->ptr, value->ptr + value->len));
    std::free(id->ptr);
    std::free(id);
    std::free(value->ptr);
    std::free(value);
}
// Synchronous with two texts (translate) or none (main_get_app_name_sync).
WireSyncReturn* fake_sync_two_texts(wire_uint_8_list* a, wire_uint_8_list* b)
{
    g_current->textArgs.push_back({takeText(a), takeText(b)});
    // std::exchange passes the prepared return to the caller exactly once. A second call without a
    // new one set returns null.
    return std::exchange(g_current->nextSyncReturn, nullptr);
}
WireSyncReturn* fake_sync_none()
{
    return std::exchange(g_current->nextSyncReturn, nullptr);
}

} // extern "C"

// Start-up exports that record their name.
void recordCall(const char* name, int64_t port, std::vector<std::string> texts, bool stream)
{
    // Every call adds its port and name. portOf keeps only the latest port for each name. Texts
    // are pushed only when there are some, so cm_init adds no textArgs entry. With autoAnswer, a
    // non-stream export posts answers[name], or ok(null) = [0, null], from inside the call itself.
    FakeEngine& f = *g_current;
    f.ports.push_back(port);
    if (!texts.empty()) {
        f.textArgs.push_back(std::move(texts));
    }
    f.calls.push_back(name);
    f.portOf[name] = port;
    if (f.autoAnswer && !stream) {
        const auto it = f.answers.find(name);
        f.post(port, it == f.answers.end() ? ok(dz::Value()) : it->second);
    }
}
// The name is a template argument, so each start-up symbol gets its own function address. A string
// literal cannot be a template argument, which is why the names below are char arrays.
template <const char* Name>
void named_async_none(int64_t port)
{
    recordCall(Name, port, {}, false);
}
template <const char* Name>
void named_async_text(int64_t port, wire_uint_8_list* a)
{
    recordCall(Name, port, {takeText(a)}, false);
}
template <const char* Name>
void named_async_two_texts(int64_t port, wire_uint_8_list* a, wire_uint_8_list* b)
{
    recordCall(Name, port, {takeText(a), takeText(b)}, false);
}
void named_stream_text(int64_t port, wire_uint_8_list* a)
{
    recordCall("wire_start_global_event_stream", port, {takeText(a)}, true);
}
constexpr char kCmInit[] = "wire_cm_init";
constexpr char kDeviceId[] = "wire_main_device_id";
constexpr char kDeviceName[] = "wire_main_device_name";
constexpr char kSetHomeDir[] = "wire_main_set_home_dir";
constexpr char kMainInit[] = "wire_main_init";

// The id arrives as a plain C text and is copied into rgbaIds. The display goes into sizeArgs as a
// one-element list, and the test's frame pointer is returned as it is.
const uint8_t* fake_session_get_rgba(const char* id, int32_t display)
{
    g_current->rgbaIds.push_back(id);
    g_current->sizeArgs.push_back({static_cast<uint64_t>(display)});
    return g_current->rgbaFrame;
}
// session_get_rgba_size, session_next_rgba: session id, display.
WireSyncReturn* fake_sync_session_display(wire_uint_8_list* id, uintptr_t display)
{
    g_current->uuidArgs.push_back(QByteArray(reinterpret_cast<const char*>(id->ptr), id->len));
    // A one-element entry, {display}. The texture exports push {display, address}, so a test can
    // tell the two apart by length.
    g_current->sizeArgs.push_back({display});
    std::free(id->ptr);
    std::free(id);
    return std::exchange(g_current->nextSyncReturn, nullptr);
}
// The texture registrations: session id, display, address.
WireSyncReturn* fake_sync_session_texture(wire_uint_8_list* id, uintptr_t display, uintptr_t address)
{
    g_current->uuidArgs.push_back(QByteArray(reinterpret_cast<const char*>(id->ptr), id->len));
    g_current->sizeArgs.push_back({display, address});
    std::free(id->ptr);
    std::free(id);
    return std::exchange(g_current->nextSyncReturn, nullptr);
}


// Built once, on first use. Several symbols share one fake whose signature fits them all, and
// every pointer is cast to void* because that is the type the lookup returns.
const std::map<std::string, void*>& exports()
{
    static const std::map<std::string, void*> e = {
        {"new_uint_8_list_0", reinterpret_cast<void*>(&fake_new_uint_8_list_0)},
        {"new_StringList_0", reinterpret_cast<void*>(&fake_new_StringList_0)},
        {"new_int_32_list_0", reinterpret_cast<void*>(&fake_new_int_32_list_0)},
        {"free_WireSyncReturn", reinterpret_cast<void*>(&fake_free_WireSyncReturn)},
        {"store_app_post_cobject", reinterpret_cast<void*>(&fake_store_app_post_cobject)},
        {"wire_main_get_option", reinterpret_cast<void*>(&fake_async_text)},
        {"wire_main_get_common", reinterpret_cast<void*>(&fake_async_text)},
        {"wire_main_get_fav", reinterpret_cast<void*>(&fake_async_none)},
        {"wire_main_get_mouse_time", reinterpret_cast<void*>(&fake_async_none)},
        {"wire_main_is_using_public_server", reinterpret_cast<void*>(&fake_async_none)},
        {"wire_cm_init", reinterpret_cast<void*>(&named_async_none<kCmInit>)},
        {"wire_main_device_id", reinterpret_cast<void*>(&named_async_text<kDeviceId>)},
        {"wire_main_device_name", reinterpret_cast<void*>(&named_async_text<kDeviceName>)},
        {"wire_main_set_home_dir", reinterpret_cast<void*>(&named_async_text<kSetHomeDir>)},
        {"wire_main_init", reinterpret_cast<void*>(&named_async_two_texts<kMainInit>)},
        {"session_get_rgba", reinterpret_cast<void*>(&fake_session_get_rgba)},
        {"wire_session_get_rgba_size", reinterpret_cast<void*>(&fake_sync_session_display)},
        {"wire_session_next_rgba", reinterpret_cast<void*>(&fake_sync_session_display)},
        {"wire_session_register_pixelbuffer_texture", reinterpret_cast<void*>(&fake_sync_session_texture)},
        {"wire_session_register_gpu_texture", reinterpret_cast<void*>(&fake_sync_session_texture)},
        {"wire_cm_get_clients_length", reinterpret_cast<void*>(&fake_async_none)},
        {"wire_main_http_request", reinterpret_cast<void*>(&fake_http_request)},
        {"wire_main_store_fav", reinterpret_cast<void*>(&fake_text_list)},
        {"wire_session_switch_display", reinterpret_cast<void*>(&fake_switch_display)},
        {"wire_start_global_event_stream", reinterpret_cast<void*>(&named_stream_text)},
        {"wire_translate", reinterpret_cast<void*>(&fake_sync_two_texts)},
        {"wire_main_get_app_name_sync", reinterpret_cast<void*>(&fake_sync_none)},
        {"wire_is_outgoing_only", reinterpret_cast<void*>(&fake_sync_none)},
        {"wire_get_next_texture_key", reinterpret_cast<void*>(&fake_sync_none)},
    };
    return e;
}

} // namespace

FakeEngine::FakeEngine()
{
    // A second instance takes over g_current, and either destructor clears it.
    g_current = this;
}

FakeEngine::~FakeEngine()
{
    // Frees a prepared synchronous return that no export handed out.
    dz::freeWire(nextSyncReturn);
    g_current = nullptr;
}

FakeEngine* FakeEngine::current()
{
    return g_current;
}

talvoren::TalvorenWire::Lookup FakeEngine::lookup()
{
    // Counts every request, including symbols marked missing and symbols not in the table; both of
    // those give null. The lambda captures this, so it must not be used after the FakeEngine is
    // gone.
    return [this](const char* symbol) -> void* {
        lookups[symbol]++;
        if (missing.contains(QByteArray(symbol))) {
            return nullptr;
        }
        const auto it = exports().find(symbol);
        return it == exports().end() ? nullptr : it->second;
    };
}

bool FakeEngine::post(int64_t port, const dz::Value& message)
{
    dz_value* wire = message.toWire();
    const bool accepted = postRaw(port, wire);
    dz::freeWire(wire);
    return accepted;
}

bool FakeEngine::postRaw(int64_t port, dz_value* message)
{
    // False when the application never stored a post function; otherwise whatever that function
    // returns.
    return postFn && postFn(port, message);
}

dz::Value ok(const dz::Value& v)
{
    // Messages are lists tagged by their first element: ok(Value(5)) gives [0, 5], failure gives
    // [1, code, message, details], and endOfStream gives [2].
    return dz::Value(dz::Value::List{dz::Value(int32_t(0)), v});
}

dz::Value failure(const std::string& code, const std::string& message, const dz::Value& details)
{
    return dz::Value(dz::Value::List{dz::Value(int32_t(1)), dz::Value(code), dz::Value(message), details});
}

dz::Value endOfStream()
{
    return dz::Value(dz::Value::List{dz::Value(int32_t(2))});
}

} // namespace testsupport
