#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/uuid.h"
#include "dazavozovaz/engine_abi.h"

// Reading the records the application filled. The records passed to an export belong to the
// engine, so every record is freed once read.
namespace dz::wire {

// Takes the argument records of one call. The engine remembers each list record it made (its
// element count and buffer); a record it did not make, or already took, or whose count or
// buffer pointer the application changed, is not read and fails the call. A record the engine
// knows is freed in every case; an unknown one is left alone, since freeing it could free
// anything. Never throws, so every record of a call is taken even after one failed.
class Arguments final {
public:
    // A null record reads as the empty text.
    std::string text(wire_uint_8_list* list, const char* name) noexcept;
    // A null record is the absent text.
    std::optional<std::string> optText(wire_uint_8_list* list, const char* name) noexcept;
    // Entries left null read as empty texts.
    std::vector<std::string> textList(wire_StringList* list, const char* name) noexcept;
    // Exactly 16 bytes.
    Uuid uuid(wire_uint_8_list* list, const char* name) noexcept;
    std::vector<int32_t> i32List(wire_int_32_list* list, const char* name) noexcept;

    // Why the call cannot run (the first bad argument), or nothing.
    const std::optional<std::string>& failure() const { return m_failure; }

private:
    // Forgets and frees one record; `read` gets its elements, or null when the record is not as
    // it was made, and how it was made.
    template <typename Record, typename Read>
    void take(Record* list, const char* name, Read read) noexcept;
    std::optional<std::string> bytes(wire_uint_8_list* list, const char* name, bool exactly16) noexcept;
    // Keeps the first failure; `describe` says what is wrong after the argument's name.
    template <typename Describe>
    void fail(const char* name, Describe describe) noexcept;

    std::optional<std::string> m_failure;
};

} // namespace dz::wire
