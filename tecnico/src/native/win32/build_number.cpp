#include "native/build_number.h"

#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

static_assert(sizeof(OSVERSIONINFOEXW) == 284, "the version record is 284 bytes");
static_assert(offsetof(OSVERSIONINFOEXW, dwBuildNumber) == 12, "the build number is the fourth field");

using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);

std::runtime_error lastError(const char* what)
{
    return std::runtime_error(std::string(what) + " (error " + std::to_string(GetLastError()) + ")");
}

} // namespace

uint32_t getWindowsTargetBuildNumber()
{
    // System folder only: a planted ntdll.dll beside the program is never picked up.
    HMODULE ntdll = LoadLibraryExW(L"ntdll.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!ntdll) {
        throw lastError("cannot open ntdll.dll");
    }
    FARPROC proc = GetProcAddress(ntdll, "RtlGetVersion");
    if (!proc) {
        const auto error = lastError("cannot find RtlGetVersion");
        FreeLibrary(ntdll);
        throw error;
    }
    // Through a plain function pointer type, which every function pointer converts to.
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void (*)()>(proc));

    // Zero-filled: the version numbers, the service-pack text and the eight bytes from
    // offset 276 start at zero.
    auto* info = static_cast<OSVERSIONINFOEXW*>(std::calloc(1, sizeof(OSVERSIONINFOEXW)));
    if (!info) {
        FreeLibrary(ntdll);
        throw std::runtime_error("out of memory");
    }
    info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    rtlGetVersion(info);
    const uint32_t build = info->dwBuildNumber;
    std::free(info);
    FreeLibrary(ntdll);
    return build;
}
