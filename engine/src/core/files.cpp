/*
 * Provides the engine's file helpers over POSIX calls: finding and creating the config folder,
 * whole-file reads, replacement through a temporary file and rename, an exclusive flock lock, and
 * a stamp that tells one file version from another. Failures become std::runtime_error carrying
 * the action, the path and the system error text. TempFile ties cleanup of a partial write to
 * scope, so every early throw in writeAtomically closes and removes the temporary file.
 */
#include "core/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dz::files {

namespace {

std::runtime_error ioError(const std::string& what, const std::string& path, int err)
{
    return std::runtime_error(what + " " + path + ": " + std::strerror(err));
}

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    // An unset variable and an empty one both give an empty string.
    return v ? std::string(v) : std::string();
}

// Closes the descriptor and removes the temporary file unless the rename took it over.
struct TempFile {
    int fd = -1;
    std::string path;
    // Set only after the rename succeeds; from then on the path names the real file and must not
    // be unlinked.
    bool renamed = false;
    ~TempFile()
    {
        if (fd >= 0) {
            ::close(fd);
        }
        if (!renamed && !path.empty()) {
            ::unlink(path.c_str());
        }
    }
};

} // namespace

std::string configDir()
{
    // A set ONDARO_CONFIG_DIR is used as it stands, relative or not.
    if (auto dir = env("ONDARO_CONFIG_DIR"); !dir.empty()) {
        return dir;
    }
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (auto xdg = env("XDG_CONFIG_HOME"); !xdg.empty() && xdg.front() == '/') {
        return xdg + "/ondaro/engine";
    }
    if (auto home = env("HOME"); !home.empty()) {
        return home + "/.config/ondaro/engine";
    }
    // An empty result makes ensureDir throw.
    return {};
}

void ensureDir(const std::string& dir)
{
    if (dir.empty()) {
        throw std::runtime_error("no config folder: set ONDARO_CONFIG_DIR or HOME");
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            throw std::runtime_error("not a folder: " + dir);
        }
        return;
    }
    // Parents are made first by recursing on the text before the last slash; a slash at index 0
    // stops at the root, and a name without a slash has no parent to make.
    const auto slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        ensureDir(dir.substr(0, slash));
    }
    // EEXIST is accepted because the folder can appear between stat and mkdir.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        throw ioError("cannot create folder", dir, errno);
    }
}

void writeAtomically(const std::string& path, const std::string& content)
{
    const auto slash = path.find_last_of('/');
    // For "a.json" with no slash, dir is "." and the pattern is "./.a.json.XXXXXX"; for
    // "/c/a.json" it is "/c/.a.json.XXXXXX".
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

    std::string pattern = dir + "/." + base + ".XXXXXX";
    // mkstemp rewrites the six X in place, so it needs a writable, null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    TempFile tmp;
    // mkstemp creates the file with mode 0600 and a name no other writer uses.
    tmp.fd = ::mkstemp(name.data());
    if (tmp.fd < 0) {
        throw ioError("cannot create a temporary file in", dir, errno);
    }
    tmp.path = name.data();
    if (::fchmod(tmp.fd, 0600) != 0) {
        throw ioError("cannot set the mode of", tmp.path, errno);
    }
    const char* p = content.data();
    size_t left = content.size();
    // write can take fewer bytes than asked; the loop resumes after them and retries on EINTR.
    while (left > 0) {
        const ssize_t n = ::write(tmp.fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ioError("cannot write", tmp.path, errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data reaches the disk before the rename makes it visible under the real name.
    if (::fsync(tmp.fd) != 0) {
        throw ioError("cannot flush", tmp.path, errno);
    }
    // The descriptor is taken out of TempFile first, so a failed close is not closed again by the
    // destructor.
    const int fd = std::exchange(tmp.fd, -1);
    if (::close(fd) != 0) {
        throw ioError("cannot close", tmp.path, errno);
    }
    // The temporary file is in the target's folder, so rename replaces the target in one step.
    if (::rename(tmp.path.c_str(), path.c_str()) != 0) {
        throw ioError("cannot replace", path, errno);
    }
    tmp.renamed = true;
}

std::optional<std::string> readFile(const std::string& path)
{
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A part of the path that is not a folder means the file cannot exist either.
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        throw ioError("cannot open", path, errno);
    }
    std::string out;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // errno is saved before close can change it.
            const int err = errno;
            ::close(fd);
            throw ioError("cannot read", path, err);
        }
        if (n == 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

// O_NOFOLLOW refuses a lock path that is a symbolic link; flock blocks until the lock is free and
// is retried when a signal interrupts it.
FileLock::FileLock(const std::string& path)
    : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
{
    if (m_fd < 0) {
        throw ioError("cannot open the lock file", path, errno);
    }
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int err = errno;
            ::close(m_fd);
            throw ioError("cannot lock", path, err);
        }
    }
}

FileLock::~FileLock()
{
    // Closing the descriptor releases the lock.
    ::close(m_fd);
}

Stamp stamp(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Any stat failure, not only a missing file, gives the all-default stamp with exists
        // false.
        return {};
    }
    // The mtime is in nanoseconds; e.g. 5 s and 20 ns give 5000000020.
    return {true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, static_cast<int64_t>(st.st_size)};
}

} // namespace dz::files
