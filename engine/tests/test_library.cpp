// The built library, opened and closed the way a program does.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <vector>

#include "dazavozovaz/engine_abi.h"
#include "temp_dir.h"

using enginetest::ScopedEnv;
using enginetest::TempDir;

namespace {

// Renders a reply tree as the text the tests compare against. Arrays recurse with ", " between
// items, so a reply of code 0 and no value reads "[0, null]". Strings are wrapped in quotes
// without escaping, which is why an event body shows its inner quotes raw. An unknown type prints
// "?".
std::string describe(const dz_value* v)
{
    switch (v->type) {
    case DZ_VALUE_NULL: return "null";
    case DZ_VALUE_BOOL: return v->value.as_bool ? "true" : "false";
    case DZ_VALUE_INT32: return std::to_string(v->value.as_int32);
    case DZ_VALUE_INT64: return std::to_string(v->value.as_int64);
    case DZ_VALUE_STRING: return std::string("\"") + v->value.as_string + "\"";
    case DZ_VALUE_ARRAY: {
        std::string out = "[";
        for (int64_t i = 0; i < v->value.as_array.length; ++i) {
            out += (i ? ", " : "") + describe(v->value.as_array.values[i]);
        }
        return out + "]";
    }
    default: return "?";
    }
}

// Guards g_posts, since capture may be called from threads of the library as well as from the test
// thread.
std::mutex g_mutex;
std::vector<std::string> g_posts;

// Installed as the library's post target; it records each message as "port:description" and
// reports it as delivered.
bool capture(int64_t port, dz_value* message)
{
    std::lock_guard lock(g_mutex);
    g_posts.push_back(std::to_string(port) + ":" + describe(message));
    return true;
}

// Returns a copy taken under the lock, so callers can inspect it while the library keeps posting.
std::vector<std::string> posts()
{
    std::lock_guard lock(g_mutex);
    return g_posts;
}

// Owns one dlopen handle. Every open registers capture as the post target again, so a reopened
// library posts into the same g_posts.
class Library {
public:
    Library() { open(); }
    ~Library() { close(); }

    void open()
    {
        // RTLD_NOW resolves every symbol at load time, so an unresolved one fails here rather than
        // at its first call.
        m_handle = ::dlopen(DZ_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        // Inside a void function, a failing ASSERT returns from open itself and records the
        // failure for the test.
        ASSERT_NE(m_handle, nullptr) << ::dlerror();
        sym<void (*)(dz_post_fn)>("store_app_post_cobject")(&capture);
    }
    void close()
    {
        // exchange clears the handle before dlclose, so an explicit close followed by the
        // destructor closes only once.
        if (m_handle) {
            ::dlclose(std::exchange(m_handle, nullptr));
        }
    }
    static bool resident()
    {
        // RTLD_NOLOAD returns a handle only when the library is already in memory and never loads
        // it; that handle holds a reference, so it is closed straight away.
        void* h = ::dlopen(DZ_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
        if (h) {
            ::dlclose(h);
        }
        return h != nullptr;
    }

    template <typename Fn>
    Fn sym(const char* name)
    {
        void* p = ::dlsym(m_handle, name);
        // A missing export records a failure here and is returned as a null function pointer.
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<Fn>(p);
    }

    // Allocates through the library's own constructor so the record is one the engine made; the
    // bytes are copied without a terminator, so "theme" has a length of 5.
    wire_uint_8_list* text(const std::string& s)
    {
        auto* list = sym<wire_uint_8_list* (*)(int32_t)>("new_uint_8_list_0")(static_cast<int32_t>(s.size()));
        std::memcpy(list->ptr, s.data(), s.size());
        return list;
    }

    wire_StringList* texts(const std::vector<std::string>& items)
    {
        auto* list = sym<wire_StringList* (*)(int32_t)>("new_StringList_0")(static_cast<int32_t>(items.size()));
        for (size_t i = 0; i < items.size(); ++i) {
            // Each entry is also made by the engine, through text.
            list->ptr[i] = text(items[i]);
        }
        return list;
    }

    wire_int_32_list* ints(const std::vector<int32_t>& items)
    {
        auto* list = sym<wire_int_32_list* (*)(int32_t)>("new_int_32_list_0")(static_cast<int32_t>(items.size()));
        std::copy(items.begin(), items.end(), list->ptr);
        return list;
    }

    // Runs a synchronous export and returns its [value, ok] as text.
    template <typename Fn, typename... Args>
    std::string sync(const char* name, Args... args)
    {
        WireSyncReturn* r = sym<Fn>(name)(args...);
        std::string out = describe(r);
        // The reply is described before it is freed, so the returned text does not depend on the
        // freed record.
        sym<void (*)(WireSyncReturn*)>("free_WireSyncReturn")(r);
        return out;
    }

private:
    void* m_handle = nullptr;
};

using TextArg = wire_uint_8_list*;

class EngineLibrary : public ::testing::Test {
protected:
    // tmp is declared before config, so the folder exists before the variable points at it.
    // Members are destroyed in reverse order, so the variable is restored before the folder is
    // removed.
    TempDir tmp;
    ScopedEnv config{"ONDARO_CONFIG_DIR", tmp.path()};

    void SetUp() override
    {
        std::lock_guard lock(g_mutex);
        // g_posts is shared by the whole process, so without this a test would see the posts of
        // earlier tests.
        g_posts.clear();
    }
};

} // namespace

TEST_F(EngineLibrary, ValuesSurviveReloadingTheLibrary)
{
    Library lib;
    // Inline posts make an asynchronous reply arrive before the call returns, so posts() can be
    // checked right after it.
    lib.sym<void (*)(bool)>("test_set_inline_posts")(true);
    lib.sym<void (*)(int64_t, TextArg, TextArg)>("wire_main_set_local_option")(5, lib.text("theme"), lib.text("dark"));
    EXPECT_EQ(posts(), std::vector<std::string>{"5:[0, null]"});
    EXPECT_EQ((lib.sync<WireSyncReturn* (*)(TextArg, TextArg, TextArg)>(
                  "wire_main_set_peer_ui_option_sync", lib.text("123"), lib.text("wm_outgoing_RemoteDesktop"),
                  lib.text("{}"))),
              "[null, true]");
    lib.close();
    // Confirms that dlclose really unloaded the library, so whatever is read after reopening did
    // not stay in its memory.
    ASSERT_FALSE(Library::resident()) << "the library stayed loaded";

    lib.open();
    // A fresh load has to give back both the local option and the peer UI option written before
    // the unload.
    EXPECT_EQ(lib.sync<WireSyncReturn* (*)(TextArg)>("wire_main_get_local_option", lib.text("theme")),
              "[\"dark\", true]");
    EXPECT_EQ((lib.sync<WireSyncReturn* (*)(TextArg, TextArg)>("wire_main_get_peer_ui_option_sync", lib.text("123"),
                                                                 lib.text("wm_outgoing_RemoteDesktop"))),
              "[\"{}\", true]");
}

TEST_F(EngineLibrary, UnloadingEndsEveryGlobalStream)
{
    Library lib;
    // Two streams, on ports 11 and 12, for different application types.
    lib.sym<void (*)(int64_t, TextArg)>("wire_start_global_event_stream")(11, lib.text("main"));
    lib.sym<void (*)(int64_t, TextArg)>("wire_start_global_event_stream")(12, lib.text("remote,3"));
    // The event is addressed to "remote,3", so only the stream on port 12 receives it; the call
    // returns 1.
    EXPECT_EQ(lib.sym<int32_t (*)(const char*, const char*)>("test_post_global_event")("remote,3", "{\"name\":\"x\"}"), 1);
    lib.close();
    ASSERT_FALSE(Library::resident());
    // First the event on port 12 with code 0 and its text. Then the unload ends each open stream
    // with [2], port 11 first and then port 12.
    EXPECT_EQ(posts(), (std::vector<std::string>{"12:[0, \"{\"name\":\"x\"}\"]", "11:[2]", "12:[2]"}));
}

TEST_F(EngineLibrary, ResetAndUnloadingStopEveryWorker)
{
    Library lib;
    // Both symbols are looked up once and stay usable across test_reset, since the library stays
    // loaded until close.
    auto hold = lib.sym<void (*)(bool)>("test_hold_id_change");
    auto changeId = lib.sym<void (*)(int64_t, TextArg)>("wire_main_change_id");
    // A held change keeps its worker waiting until it is told to stop.
    hold(true);
    changeId(21, lib.text("ondaro_1"));
    lib.sym<void (*)()>("test_reset")();
    // The hold is set again so that the second change waits as well.
    hold(true);
    changeId(22, lib.text("ondaro_2"));
    lib.close();
    ASSERT_FALSE(Library::resident()) << "the library stayed loaded";
    // Each held change posts its reply exactly once: the first one after the reset, the second one
    // when the library is unloaded.
    EXPECT_EQ(posts(), (std::vector<std::string>{"21:[0, null]", "22:[0, null]"}));
}

TEST_F(EngineLibrary, ARecordNotAsTheEngineMadeItFailsItsCallWithTheReplyOfItsKind)
{
    Library lib;
    lib.sym<void (*)(bool)>("test_set_inline_posts")(true);
    using Texts = wire_StringList*;
    using Ints = wire_int_32_list*;
    // The answer a call posted to its port.
    const auto posted = [](int64_t port) {
        const auto all = posts();
        const auto it = std::find_if(all.rbegin(), all.rend(),
                                     [&](const std::string& p) { return p.starts_with(std::to_string(port) + ":"); });
        return it == all.rend() ? std::string("nothing") : it->substr(it->find(':') + 1);
    };
    const auto refusedAsync = [](const std::string& why) {
        // The reply an asynchronous call posts for a refused argument: code 1, the kind, the
        // message and no value.
        return "[1, \"INVALID_ARGUMENT\", \"the argument " + why + "\", null]";
    };
    const auto refusedSync = [](const std::string& why) { return "[\"the argument " + why + "\", false]"; };
    // static, so the bytes outlive every case; the record foreign points at them without the
    // engine ever having made it.
    static uint8_t elsewhere[4] = {'a', 'b', 'c', 'd'};
    wire_uint_8_list foreign{elsewhere, 4};

    struct Case {
        const char* name;
        std::function<std::string()> call;
        std::string expected;
    };
    const Case cases[] = {
        {"a text list of negative length",
         [&] {
             Texts favs = lib.texts({"123", "456"});
             // Each case tampers with a record after the engine made it; the message gives both
             // the tampered value and the made one, here -1 against 2.
             favs->len = -1;
             lib.sym<void (*)(int64_t, Texts)>("wire_main_store_fav")(31, favs);
             return posted(31);
         },
         refusedAsync("favs has a length of -1, not the 2 it was made with")},
        {"a text list of absurd length",
         [&] {
             Texts ids = lib.texts({"123"});
             ids->len = INT32_MAX;
             lib.sym<void (*)(int64_t, Texts)>("wire_query_onlines")(32, ids);
             return posted(32);
         },
         refusedAsync("ids has a length of 2147483647, not the 1 it was made with")},
        {"an entry of a text list of absurd length",
         [&] {
             Texts favs = lib.texts({"123", "456"});
             // Only the entry "456", made with 3 bytes, is changed, yet the message names the list
             // favs with that entry's lengths.
             favs->ptr[1]->len = INT32_MAX;
             lib.sym<void (*)(int64_t, Texts)>("wire_main_store_fav")(33, favs);
             return posted(33);
         },
         refusedAsync("favs has a length of 2147483647, not the 3 it was made with")},
        {"a text of negative length, synchronous",
         [&] {
             TextArg name = lib.text("Close");
             name->len = -1;
             return lib.sync<WireSyncReturn* (*)(TextArg, TextArg)>("wire_translate", name, lib.text("en"));
         },
         refusedSync("name has a length of -1, not the 5 it was made with")},
        {"a text of absurd length, synchronous",
         [&] {
             TextArg key = lib.text("theme");
             key->len = INT32_MAX;
             return lib.sync<WireSyncReturn* (*)(TextArg)>("wire_main_get_local_option", key);
         },
         refusedSync("key has a length of 2147483647, not the 5 it was made with")},
        {"a text of negative length opening a stream",
         [&] {
             TextArg appType = lib.text("main");
             appType->len = -7;
             lib.sym<void (*)(int64_t, TextArg)>("wire_start_global_event_stream")(34, appType);
             return posted(34);
         },
         refusedAsync("appType has a length of -7, not the 4 it was made with")},
        {"an int list of absurd length",
         [&] {
             Ints value = lib.ints({0, 1});
             value->len = 1 << 30;
             lib.sym<void (*)(int64_t, bool, TextArg, Ints)>("wire_session_switch_display")(
                 35, true, lib.text(std::string(16, '\x07')), value);
             return posted(35);
         },
         refusedAsync("value has a length of 1073741824, not the 2 it was made with")},
        {"an id of 5 bytes",
         [&] {
             return lib.sync<WireSyncReturn* (*)(TextArg, TextArg, Ints, bool)>(
                 "wire_session_add_existed_sync", lib.text("123"), lib.text("12345"), lib.ints({0}), false);
         },
         refusedSync("sessionId holds 5 bytes, not the 16 of an id")},
        {"a record the engine never made",
         [&] { return lib.sync<WireSyncReturn* (*)(TextArg)>("wire_main_get_local_option", &foreign); },
         refusedSync("key is not a list record made by this engine, or was passed twice")},
        {"one record passed twice",
         [&] {
             TextArg twice = lib.text("123");
             // The same record is given as both arguments; its use as key is refused with the same
             // message as a foreign record.
             return lib.sync<WireSyncReturn* (*)(TextArg, TextArg)>("wire_main_get_peer_option_sync", twice, twice);
         },
         refusedSync("key is not a list record made by this engine, or was passed twice")},
        {"a buffer pointer replaced",
         [&] {
             TextArg name = lib.text("Close");
             // Only the data pointer is swapped; the check after the loop confirms the engine
             // neither wrote to nor released elsewhere.
             name->ptr = elsewhere;
             return lib.sync<WireSyncReturn* (*)(TextArg, TextArg)>("wire_translate", name, lib.text("en"));
         },
         refusedSync("name points to another buffer than the one it was made with")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.expected);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(elsewhere), 4), "abcd") << "a foreign buffer is left alone";
    // The engine goes on answering sound calls.
    lib.sym<void (*)(int64_t, TextArg, TextArg)>("wire_main_set_local_option")(36, lib.text("theme"), lib.text("dark"));
    EXPECT_EQ(posted(36), "[0, null]");
    EXPECT_EQ(lib.sync<WireSyncReturn* (*)(TextArg)>("wire_main_get_local_option", lib.text("theme")), "[\"dark\", true]");
}
