/*
 * Tracks each list record the engine allocates for the application and takes such records back as
 * call arguments. allocList, behind the new_*_list_0 exports, registers a record's address with
 * its buffer and count in a mutex-guarded map. Arguments reads a record through take, which
 * removes it from the map, checks its pointer and length against the registration, hands the
 * elements to a reader and frees it. free_WireSyncReturn releases the value trees the engine
 * returns.
 */
#include "core/wire_records.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/dispatch.h"

namespace dz::wire {

namespace {

// A list record as the engine made it.
struct Made {
    void* buffer = nullptr;
    int32_t count = 0;
};

std::mutex g_madeMutex;

std::unordered_map<const void*, Made>& madeRecords()
{
    // Keyed by record address; an entry lives from allocation until the record is taken.
    static std::unordered_map<const void*, Made> records;
    return records;
}

void remember(const void* record, void* buffer, int32_t count)
{
    std::lock_guard lock(g_madeMutex);
    madeRecords()[record] = Made{buffer, count};
}

// How the record was made, forgetting it: a record is taken once. Nothing for a record the
// engine did not make (or took already).
std::optional<Made> forget(const void* record) noexcept
{
    try {
        std::lock_guard lock(g_madeMutex);
        const auto it = madeRecords().find(record);
        if (it == madeRecords().end()) {
            return std::nullopt;
        }
        const Made made = it->second;
        // Erasing here is what makes a second pass of the same record fail instead of freeing it
        // twice.
        madeRecords().erase(it);
        return made;
    } catch (...) {
        return std::nullopt;
    }
}

// Frees what the engine made; the pointer in the record may no longer be its own.
void release(void* record, const Made& made) noexcept
{
    std::free(made.buffer);
    std::free(record);
}

// The record's elements when it is as it was made: null with the failure described otherwise.
template <typename Record>
const auto* checkedElements(const Record* list, const Made& made, std::string& why)
{
    // Both fields must match the registration exactly; a list made with 5 elements whose len was
    // set to 4 is refused, not read.
    if (list->ptr != made.buffer) {
        why = "points to another buffer than the one it was made with";
        return static_cast<decltype(list->ptr)>(nullptr);
    }
    if (list->len != made.count) {
        why = "has a length of " + std::to_string(list->len) + ", not the " + std::to_string(made.count) +
              " it was made with";
        return static_cast<decltype(list->ptr)>(nullptr);
    }
    return list->ptr;
}

} // namespace

template <typename Describe>
void Arguments::fail(const char* name, Describe describe) noexcept
{
    if (m_failure) {
        return;
    }
    try {
        m_failure = std::string("the argument ") + name + " " + describe();
    } catch (...) {
        // Short enough to need no allocation.
        m_failure.emplace("bad argument");
    }
}

template <typename Record, typename Read>
void Arguments::take(Record* list, const char* name, Read read) noexcept
{
    // A null record is neither a failure nor freed here; callers decide what null means, as uuid
    // does.
    if (!list) {
        return;
    }
    const auto made = forget(list);
    if (!made) {
        fail(name, [] { return std::string("is not a list record made by this engine, or was passed twice"); });
        return;
    }
    try {
        std::string why;
        const auto* elements = checkedElements(list, *made, why);
        if (!elements) {
            fail(name, [&] { return why; });
        }
        // The reader runs even with null elements, so a string list can still free the entries it
        // owns.
        read(elements, *made);
    } catch (const std::exception& e) {
        fail(name, [&] { return std::string("cannot be read: ") + e.what(); });
    }
    // Reached on every path past the lookup, including a failed check or a thrown read, so each
    // registered record is freed exactly once.
    release(list, *made);
}

std::optional<std::string> Arguments::bytes(wire_uint_8_list* list, const char* name, bool exactly16) noexcept
{
    std::optional<std::string> out;
    take(list, name, [&](const uint8_t* elements, const Made&) {
        // An id must hold exactly 16 bytes; 15 or 17 fails the call and yields no text.
        if (elements && exactly16 && list->len != 16) {
            fail(name, [&] { return "holds " + std::to_string(list->len) + " bytes, not the 16 of an id"; });
        } else if (elements) {
            out.emplace(reinterpret_cast<const char*>(elements), static_cast<size_t>(list->len));
        }
    });
    return out;
}

std::string Arguments::text(wire_uint_8_list* list, const char* name) noexcept
{
    auto out = bytes(list, name, false);
    return out ? std::move(*out) : std::string();
}

std::optional<std::string> Arguments::optText(wire_uint_8_list* list, const char* name) noexcept
{
    return bytes(list, name, false);
}

Uuid Arguments::uuid(wire_uint_8_list* list, const char* name) noexcept
{
    Uuid id{};
    if (!list) {
        // Unlike text, a null id record is a failure.
        fail(name, [] { return std::string("is missing"); });
        return id;
    }
    if (const auto b = bytes(list, name, true)) {
        std::memcpy(id.data(), b->data(), id.size());
    }
    return id;
}

std::vector<std::string> Arguments::textList(wire_StringList* list, const char* name) noexcept
{
    std::vector<std::string> out;
    take(list, name, [&](wire_uint_8_list* const* elements, const Made& made) {
        // Every entry of the buffer the engine made is taken, whatever the list's own fields
        // say, so that each of them is freed.
        auto* const* entries = static_cast<wire_uint_8_list* const*>(made.buffer);
        // Each entry is itself a registered byte list taken through text, so entries are freed
        // even when the outer record failed its check.
        for (int32_t i = 0; i < made.count; ++i) {
            std::string entry = text(entries[i], name);
            // Entries are kept only while no failure is recorded, and that includes failures of
            // earlier arguments of the same call.
            if (elements && !m_failure) {
                try {
                    out.push_back(std::move(entry));
                } catch (const std::exception& e) {
                    fail(name, [&] { return std::string("cannot be read: ") + e.what(); });
                }
            }
        }
    });
    // A string list comes back whole or empty, never with part of its entries.
    if (m_failure) {
        out.clear();
    }
    return out;
}

std::vector<int32_t> Arguments::i32List(wire_int_32_list* list, const char* name) noexcept
{
    std::vector<int32_t> out;
    take(list, name, [&](const int32_t* elements, const Made&) {
        if (elements) {
            out.assign(elements, elements + list->len);
        }
    });
    return out;
}

} // namespace dz::wire

namespace {

template <typename Record, typename Element>
Record* allocList(int32_t len)
{
    if (len < 0) {
        len = 0;
    }
    auto* r = static_cast<Record*>(std::calloc(1, sizeof(Record)));
    if (!r) {
        return nullptr;
    }
    // One extra zeroed element keeps the buffer non-null for a length of 0, and leaves every
    // StringList entry null until the application fills it.
    r->ptr = static_cast<Element*>(std::calloc(static_cast<size_t>(len) + 1, sizeof(Element)));
    if (!r->ptr) {
        std::free(r);
        return nullptr;
    }
    r->len = len;
    try {
        // Registration can throw on allocation; the record is then freed and the export returns
        // null, as for any other allocation failure.
        dz::wire::remember(r, r->ptr, len);
    } catch (...) {
        std::free(r->ptr);
        std::free(r);
        return nullptr;
    }
    return r;
}

} // namespace

extern "C" {

DZ_EXPORT wire_uint_8_list* new_uint_8_list_0(int32_t len)
{
    return allocList<wire_uint_8_list, uint8_t>(len);
}

DZ_EXPORT wire_StringList* new_StringList_0(int32_t len)
{
    return allocList<wire_StringList, wire_uint_8_list*>(len);
}

DZ_EXPORT wire_int_32_list* new_int_32_list_0(int32_t len)
{
    return allocList<wire_int_32_list, int32_t>(len);
}

DZ_EXPORT void free_WireSyncReturn(WireSyncReturn* value)
{
    dz::freeWire(value);
}

} // extern "C"
