/*
 * Makes sure a folder exists, is a real folder owned by the effective user and is closed to
 * others; an empty string means success, anything else is the message.
 */
#include "native/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

std::string ensurePrivateFolder(const std::string& path)
{
    const std::filesystem::path folder(path);
    std::error_code ec;
    if (folder.has_parent_path()) {
        std::filesystem::create_directories(folder.parent_path(), ec);
        if (ec) {
            return "cannot create " + folder.parent_path().string() + ": " + ec.message();
        }
    }
    // An existing path passes here and is vetted by the checks below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return "cannot create " + path + ": " + std::strerror(errno);
    }
    struct stat st {};
    // lstat does not follow links, so a symlink fails the folder test.
    if (::lstat(path.c_str(), &st) != 0) {
        return "cannot inspect " + path + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return path + " is not a folder";
    }
    if (st.st_uid != ::geteuid()) {
        return path + " belongs to another user";
    }
    // Any group or other bit sets the mode to exactly 0700, e.g. 0755 becomes 0700.
    if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        return "cannot close " + path + " to others: " + std::strerror(errno);
    }
    return {};
}
