#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/uuid.h"
#include "dazavozovaz/engine_abi.h"

// Reading the records the application filled; each take* frees what it read, because the
// records passed to an export belong to the engine.
namespace dz::wire {

std::string takeText(wire_uint_8_list* list);
std::optional<std::string> takeOptText(wire_uint_8_list* list);
std::vector<std::string> takeTextList(wire_StringList* list);
Uuid takeUuid(wire_uint_8_list* list);
std::vector<int32_t> takeI32List(wire_int_32_list* list);

} // namespace dz::wire
