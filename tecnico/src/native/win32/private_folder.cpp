#include "native/private_folder.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The path arrives as UTF-8; a narrow std::filesystem::path would read it in the ANSI code page
// and miss any folder with an accent in its name (a user profile such as "C:\Users\João").
std::wstring wide(const std::string& utf8)
{
    if (utf8.empty()) {
        return {};
    }
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    }
    return w;
}

} // namespace

std::string ensurePrivateFolder(const std::string& path)
{
    const std::filesystem::path folder(wide(path));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return "cannot create " + path + ": " + ec.message();
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return path + " is not a folder";
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return path + " is a link";
    }
    return {};
}
