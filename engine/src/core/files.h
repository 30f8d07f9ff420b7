#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dz::files {

// The engine's config folder: ONDARO_CONFIG_DIR, else $XDG_CONFIG_HOME/ondaro/engine, else
// $HOME/.config/ondaro/engine. Empty when the environment names none.
std::string configDir();

// Creates the folder and its missing parents, each with mode 0700. Throws std::runtime_error.
void ensureDir(const std::string& dir);

// Writes under a temporary name (mode 0600, same folder) and renames it over `path`, so a
// reader sees the old or the new file, never a part. Throws std::runtime_error; on failure
// the temporary file is removed and `path` is untouched.
void writeAtomically(const std::string& path, const std::string& content);

// The whole file, or nothing when it does not exist. Throws std::runtime_error on other errors.
std::optional<std::string> readFile(const std::string& path);

// An exclusive advisory lock on the file at `path` (created with mode 0600 when missing), held
// for the life of the object; waits while another process holds it. The system releases it when
// its holder dies. Throws std::runtime_error.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

// Identifies one version of a file: a rename gives a new inode, so every write changes it.
struct Stamp {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t mtimeNs = 0;
    int64_t size = 0;
    bool operator==(const Stamp&) const = default;
};
Stamp stamp(const std::string& path);

} // namespace dz::files
