#include "native/private_folder.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

std::string ensurePrivateFolder(const std::string& path)
{
    const std::filesystem::path folder(path);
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
