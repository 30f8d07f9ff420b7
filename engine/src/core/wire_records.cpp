#include "core/wire_records.h"

#include <cstdlib>
#include <cstring>

#include "core/dispatch.h"

namespace dz::wire {

std::string takeText(wire_uint_8_list* list)
{
    return takeOptText(list).value_or(std::string());
}

std::optional<std::string> takeOptText(wire_uint_8_list* list)
{
    if (!list) {
        return std::nullopt;
    }
    std::string s(reinterpret_cast<const char*>(list->ptr), static_cast<size_t>(list->len));
    std::free(list->ptr);
    std::free(list);
    return s;
}

std::vector<std::string> takeTextList(wire_StringList* list)
{
    std::vector<std::string> out;
    if (!list) {
        return out;
    }
    out.reserve(static_cast<size_t>(list->len));
    for (int32_t i = 0; i < list->len; ++i) {
        out.push_back(takeText(list->ptr[i]));
    }
    std::free(list->ptr);
    std::free(list);
    return out;
}

Uuid takeUuid(wire_uint_8_list* list)
{
    Uuid id{};
    if (list && list->len == static_cast<int32_t>(id.size())) {
        std::memcpy(id.data(), list->ptr, id.size());
    }
    if (list) {
        std::free(list->ptr);
        std::free(list);
    }
    return id;
}

std::vector<int32_t> takeI32List(wire_int_32_list* list)
{
    std::vector<int32_t> out;
    if (!list) {
        return out;
    }
    out.assign(list->ptr, list->ptr + list->len);
    std::free(list->ptr);
    std::free(list);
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
    r->ptr = static_cast<Element*>(std::calloc(static_cast<size_t>(len) + 1, sizeof(Element)));
    if (!r->ptr) {
        std::free(r);
        return nullptr;
    }
    r->len = len;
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
