// The built library, opened and closed the way a program does.
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <vector>

#include "dazavozovaz/engine_abi.h"
#include "temp_dir.h"

using enginetest::ScopedEnv;
using enginetest::TempDir;

namespace {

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

std::mutex g_mutex;
std::vector<std::string> g_posts;

bool capture(int64_t port, dz_value* message)
{
    std::lock_guard lock(g_mutex);
    g_posts.push_back(std::to_string(port) + ":" + describe(message));
    return true;
}

std::vector<std::string> posts()
{
    std::lock_guard lock(g_mutex);
    return g_posts;
}

class Library {
public:
    Library() { open(); }
    ~Library() { close(); }

    void open()
    {
        m_handle = ::dlopen(DZ_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << ::dlerror();
        sym<void (*)(dz_post_fn)>("store_app_post_cobject")(&capture);
    }
    void close()
    {
        if (m_handle) {
            ::dlclose(std::exchange(m_handle, nullptr));
        }
    }
    static bool resident()
    {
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
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<Fn>(p);
    }

    wire_uint_8_list* text(const std::string& s)
    {
        auto* list = sym<wire_uint_8_list* (*)(int32_t)>("new_uint_8_list_0")(static_cast<int32_t>(s.size()));
        std::memcpy(list->ptr, s.data(), s.size());
        return list;
    }

    // Runs a synchronous export and returns its [value, ok] as text.
    template <typename Fn, typename... Args>
    std::string sync(const char* name, Args... args)
    {
        WireSyncReturn* r = sym<Fn>(name)(args...);
        std::string out = describe(r);
        sym<void (*)(WireSyncReturn*)>("free_WireSyncReturn")(r);
        return out;
    }

private:
    void* m_handle = nullptr;
};

using TextArg = wire_uint_8_list*;

class EngineLibrary : public ::testing::Test {
protected:
    TempDir tmp;
    ScopedEnv config{"ONDARO_CONFIG_DIR", tmp.path()};

    void SetUp() override
    {
        std::lock_guard lock(g_mutex);
        g_posts.clear();
    }
};

} // namespace

TEST_F(EngineLibrary, ValuesSurviveReloadingTheLibrary)
{
    Library lib;
    lib.sym<void (*)(bool)>("test_set_inline_posts")(true);
    lib.sym<void (*)(int64_t, TextArg, TextArg)>("wire_main_set_local_option")(5, lib.text("theme"), lib.text("dark"));
    EXPECT_EQ(posts(), std::vector<std::string>{"5:[0, null]"});
    EXPECT_EQ((lib.sync<WireSyncReturn* (*)(TextArg, TextArg, TextArg)>(
                  "wire_main_set_peer_ui_option_sync", lib.text("123"), lib.text("wm_outgoing_RemoteDesktop"),
                  lib.text("{}"))),
              "[null, true]");
    lib.close();
    ASSERT_FALSE(Library::resident()) << "the library stayed loaded";

    lib.open();
    EXPECT_EQ(lib.sync<WireSyncReturn* (*)(TextArg)>("wire_main_get_local_option", lib.text("theme")),
              "[\"dark\", true]");
    EXPECT_EQ((lib.sync<WireSyncReturn* (*)(TextArg, TextArg)>("wire_main_get_peer_ui_option_sync", lib.text("123"),
                                                                 lib.text("wm_outgoing_RemoteDesktop"))),
              "[\"{}\", true]");
}

TEST_F(EngineLibrary, UnloadingEndsEveryGlobalStream)
{
    Library lib;
    lib.sym<void (*)(int64_t, TextArg)>("wire_start_global_event_stream")(11, lib.text("main"));
    lib.sym<void (*)(int64_t, TextArg)>("wire_start_global_event_stream")(12, lib.text("remote,3"));
    EXPECT_EQ(lib.sym<int32_t (*)(const char*, const char*)>("test_post_global_event")("remote,3", "{\"name\":\"x\"}"), 1);
    lib.close();
    ASSERT_FALSE(Library::resident());
    EXPECT_EQ(posts(), (std::vector<std::string>{"12:[0, \"{\"name\":\"x\"}\"]", "11:[2]", "12:[2]"}));
}

TEST_F(EngineLibrary, ResetAndUnloadingStopEveryWorker)
{
    Library lib;
    auto hold = lib.sym<void (*)(bool)>("test_hold_id_change");
    auto changeId = lib.sym<void (*)(int64_t, TextArg)>("wire_main_change_id");
    // A held change keeps its worker waiting until it is told to stop.
    hold(true);
    changeId(21, lib.text("ondaro_1"));
    lib.sym<void (*)()>("test_reset")();
    hold(true);
    changeId(22, lib.text("ondaro_2"));
    lib.close();
    ASSERT_FALSE(Library::resident()) << "the library stayed loaded";
    EXPECT_EQ(posts(), (std::vector<std::string>{"21:[0, null]", "22:[0, null]"}));
}
