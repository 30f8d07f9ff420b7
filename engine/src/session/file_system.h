#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// The simulated peer's file system and the technician's own, as file-transfer sessions see them.
namespace dz::sim {

// A file operation that cannot be done; the text goes to the application in "job_error".
class FsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Kinds of listing entry.
constexpr int kEntryDir = 0;
constexpr int kEntryDirLink = 2;
constexpr int kEntryDrive = 3;
constexpr int kEntryFile = 4;
constexpr int kEntryFileLink = 5;

// Why a name from the other side cannot be used as one file name, or nothing when it can:
// empty, "." or "..", a separator, a NUL, a drive letter or a reserved device name.
std::optional<std::string> nameProblem(std::string_view name);
// The same for a name a download creates here, which also may not hold a control character.
std::optional<std::string> downloadNameProblem(std::string_view name);

// The folder that plays a peer's file system: <config folder>/peer-fs/<peer id>, with every
// byte of the id but letters, digits, "-" and "_" written as %XX. Created (0700) when missing.
std::filesystem::path sandboxRoot(const std::string& peerId);

// The file system a peer plays: POSIX paths over its sandbox folder, or, for a peer whose
// scenario "platform" is "Windows", drives: "/" lists C: and D:, each a sub-folder of the
// sandbox, and paths are written "C:\a\b".
struct PeerFs {
    std::filesystem::path root;
    bool windows = false;
};
PeerFs peerFs(const std::string& peerId);

// A path of the peer's file system. POSIX: "/a/b" ("\" separates too; "" is the home "/").
// Windows: "C:\a" or "/C:/a" (either separator; "" is the home "C:\", "/" the drive list).
struct RemotePath {
    std::filesystem::path real;
    std::string text;
    bool windows = false;
    // Windows "/": no folder of its own, only the drives.
    bool driveList = false;
    // The home folder, a drive or the drive list: never removed or replaced.
    bool root = false;
    char separator() const { return windows ? '\\' : '/'; }
};
// Throws FsError when a part is not a usable name, an existing part is a link or a Windows
// path names no drive of the peer.
RemotePath resolveRemote(const PeerFs& fs, const std::string& path);

// A local destination whose last part is a name from the other side: refused when that name
// is unusable or a part of the path is "." or "..". The rest is the technician's own choice.
std::filesystem::path checkLocalDestination(const std::string& path);

// A local path as given; "" is the home folder.
std::filesystem::path localPath(const std::string& path);

// Listing JSON {"id", "path", "entries": [{"entry_type", "modified_time", "name", "size"}]}.
// A remote path's listing: the drives (type 3) for the drive list, else listDirectory's.
nlohmann::json listRemote(const RemotePath& p, const std::string& shownPath, int id, bool includeHidden);
// The sandbox never follows links (they are left out); local listings report them as links.
nlohmann::json listDirectory(const std::filesystem::path& dir, const std::string& shownPath, int id,
                             bool includeHidden, bool sandbox);
// Every file below `dir`, named by its path relative to `dir` with `sep`.
nlohmann::json listFilesRecursive(const std::filesystem::path& dir, const std::string& shownPath, int id,
                                  bool includeHidden, bool sandbox, char sep = '/');
// The listings of the empty folders below `dir` (itself included when empty), their paths
// joined with `sep`.
nlohmann::json listEmptyDirs(const std::filesystem::path& dir, const std::string& shownPath, bool includeHidden,
                             bool sandbox, char sep = '/');

// Joins a shown path and a name with `sep` (no doubled separator).
std::string joinShown(const std::string& base, const std::string& name, char sep = '/');

} // namespace dz::sim
