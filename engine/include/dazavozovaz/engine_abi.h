/* The engine's C interface, shared by the stand-in engine and the application.
 * Every layout here is fixed: the application reads these records in place. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(DZ_BUILDING_ENGINE)
#    define DZ_EXPORT __declspec(dllexport)
#  else
#    define DZ_EXPORT __declspec(dllimport)
#  endif
#else
#  define DZ_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Value codes of a value record. */
enum {
    DZ_VALUE_NULL = 0,
    DZ_VALUE_BOOL = 1,
    DZ_VALUE_INT32 = 2,
    DZ_VALUE_INT64 = 3,
    DZ_VALUE_DOUBLE = 4,
    DZ_VALUE_STRING = 5,
    DZ_VALUE_ARRAY = 6,
    DZ_VALUE_TYPED_DATA = 7,
    DZ_VALUE_EXTERNAL_TYPED_DATA = 8
};

/* Element types of (external) typed data. */
enum {
    DZ_TYPED_BYTE_DATA = 0,
    DZ_TYPED_INT8 = 1,
    DZ_TYPED_UINT8 = 2,
    DZ_TYPED_UINT8_CLAMPED = 3,
    DZ_TYPED_INT16 = 4,
    DZ_TYPED_UINT16 = 5,
    DZ_TYPED_INT32 = 6,
    DZ_TYPED_UINT32 = 7,
    DZ_TYPED_INT64 = 8,
    DZ_TYPED_UINT64 = 9,
    DZ_TYPED_FLOAT32 = 10,
    DZ_TYPED_FLOAT64 = 11
};

/* Actions, the first element of every posted message. */
enum { DZ_ACTION_SUCCESS = 0, DZ_ACTION_FAILURE = 1, DZ_ACTION_CLOSE_STREAM = 2 };

typedef void (*dz_release_fn)(void* peer);

typedef struct dz_value dz_value;

typedef struct dz_array {
    int64_t length;
    dz_value** values;
} dz_array;

typedef struct dz_typed_data {
    int32_t type;
    int64_t length;
    uint8_t* values;
} dz_typed_data;

typedef struct dz_external_typed_data {
    int32_t type;
    int64_t length;
    uint8_t* data;
    void* peer;
    dz_release_fn release;
} dz_external_typed_data;

/* What the engine posts and what a synchronous export returns. */
struct dz_value {
    int32_t type;
    union {
        bool as_bool;
        int32_t as_int32;
        int64_t as_int64;
        double as_double;
        char* as_string;
        dz_array as_array;
        dz_typed_data as_typed_data;
        dz_external_typed_data as_external_typed_data;
    } value;
};

typedef dz_value WireSyncReturn;

/* List records allocated by the engine; the application fills the buffer behind `ptr`. */
typedef struct wire_uint_8_list {
    uint8_t* ptr;
    int32_t len;
} wire_uint_8_list;

typedef struct wire_StringList {
    wire_uint_8_list** ptr;
    int32_t len;
} wire_StringList;

typedef struct wire_int_32_list {
    int32_t* ptr;
    int32_t len;
} wire_int_32_list;

/* Delivery function of the application: copies the message before it returns. */
typedef bool (*dz_post_fn)(int64_t port, dz_value* message);

/* A pixel-buffer texture of the application. The engine copies each frame of the display the
 * texture is registered for into it, then posts the texture item. The record is copied when the
 * sink is opened; the application keeps `user` alive until dz_pixelbuffer_sink_close returns. */
#define DZ_PIXELBUFFER_SINK_VERSION 1
typedef struct dz_pixelbuffer_sink {
    uint32_t struct_size; /* sizeof(dz_pixelbuffer_sink) */
    uint32_t version;     /* DZ_PIXELBUFFER_SINK_VERSION */
    void* user;
    /* One RGBA frame: `height` rows of `stride` bytes, `length` = stride * height. Called on an
     * engine thread, one call at a time; the sink copies what it keeps. True when taken. */
    bool (*deliver)(void* user, const uint8_t* rgba, size_t length, int32_t width, int32_t height, int32_t stride);
} dz_pixelbuffer_sink;

/* Fixed exports. */
DZ_EXPORT wire_uint_8_list* new_uint_8_list_0(int32_t len);
DZ_EXPORT wire_StringList* new_StringList_0(int32_t len);
DZ_EXPORT wire_int_32_list* new_int_32_list_0(int32_t len);
DZ_EXPORT void free_WireSyncReturn(WireSyncReturn* value);
DZ_EXPORT void store_app_post_cobject(dz_post_fn post);
DZ_EXPORT const uint8_t* session_get_rgba(const char* session_id, int32_t display);
/* Makes a sink known: its handle (never 0, never reused) is the texture address the application
 * registers with session_register_pixelbuffer_texture; 0 for a record this engine does not take.
 * Addresses that are no open handle are never written to. */
DZ_EXPORT uint64_t dz_pixelbuffer_sink_open(const dz_pixelbuffer_sink* sink);
/* Forgets the sink. When it returns, no delivery into it runs or will start. */
DZ_EXPORT void dz_pixelbuffer_sink_close(uint64_t handle);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
#  define DZ_STATIC_ASSERT static_assert
#else
#  define DZ_STATIC_ASSERT _Static_assert
#endif

DZ_STATIC_ASSERT(sizeof(void*) == 8, "the engine interface is 64-bit only");
DZ_STATIC_ASSERT(offsetof(dz_value, type) == 0, "value code at 0");
DZ_STATIC_ASSERT(offsetof(dz_value, value) == 8, "value at 8");
DZ_STATIC_ASSERT(offsetof(dz_value, value.as_array.length) == 8, "list count at 8");
DZ_STATIC_ASSERT(offsetof(dz_value, value.as_array.values) == 16, "list pointer at 16");
DZ_STATIC_ASSERT(offsetof(dz_value, value.as_typed_data.type) == 8, "element type at 8");
DZ_STATIC_ASSERT(offsetof(dz_value, value.as_typed_data.length) == 16, "element count at 16");
DZ_STATIC_ASSERT(offsetof(dz_value, value.as_typed_data.values) == 24, "elements at 24");
DZ_STATIC_ASSERT(offsetof(dz_value, value.as_external_typed_data.type) == 8, "external element type at 8");
DZ_STATIC_ASSERT(offsetof(dz_value, value.as_external_typed_data.length) == 16, "external count at 16");
DZ_STATIC_ASSERT(offsetof(dz_value, value.as_external_typed_data.data) == 24, "external elements at 24");
DZ_STATIC_ASSERT(offsetof(dz_value, value.as_external_typed_data.peer) == 32, "external peer at 32");
DZ_STATIC_ASSERT(offsetof(dz_value, value.as_external_typed_data.release) == 40, "release function at 40");
DZ_STATIC_ASSERT(offsetof(wire_uint_8_list, ptr) == 0, "byte buffer first");
DZ_STATIC_ASSERT(offsetof(wire_uint_8_list, len) == 8, "byte count at 8");
DZ_STATIC_ASSERT(offsetof(wire_StringList, ptr) == 0, "string buffer first");
DZ_STATIC_ASSERT(offsetof(wire_StringList, len) == 8, "string count at 8");
DZ_STATIC_ASSERT(offsetof(wire_int_32_list, ptr) == 0, "int32 buffer first");
DZ_STATIC_ASSERT(offsetof(wire_int_32_list, len) == 8, "int32 count at 8");
DZ_STATIC_ASSERT(offsetof(dz_pixelbuffer_sink, struct_size) == 0, "sink size first");
DZ_STATIC_ASSERT(offsetof(dz_pixelbuffer_sink, version) == 4, "sink version at 4");
DZ_STATIC_ASSERT(offsetof(dz_pixelbuffer_sink, user) == 8, "sink user at 8");
DZ_STATIC_ASSERT(offsetof(dz_pixelbuffer_sink, deliver) == 16, "sink delivery at 16");
