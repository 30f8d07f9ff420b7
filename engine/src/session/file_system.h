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
constexpr int kEntryFile = 4;
constexpr int kEntryFileLink = 5;

// Why a name from the other side cannot be used as one file name, or nothing when it can:
// empty, "." or "..", a separator, a NUL, a drive letter or a reserved device name.
std::optional<std::string> nameProblem(std::string_view name);

// The folder that plays a peer's file system: <config folder>/peer-fs/<peer id>, with every
// byte of the id but letters, digits, "-" and "_" written as %XX. Created (0700) when missing.
std::filesystem::path sandboxRoot(const std::string& peerId);

// A path of the peer's file system ("/a/b"; "\" separates too, "" is the home "/").
struct RemotePath {
    std::filesystem::path real;
    std::string text;
};
// Throws FsError when a part is not a usable name or an existing part is a link.
RemotePath resolveRemote(const std::filesystem::path& root, const std::string& path);

// A local destination whose last part is a name from the other side: refused when that name
// is unusable or a part of the path is "." or "..". The rest is the technician's own choice.
std::filesystem::path checkLocalDestination(const std::string& path);

// A local path as given; "" is the home folder.
std::filesystem::path localPath(const std::string& path);

// Listing JSON {"id", "path", "entries": [{"entry_type", "modified_time", "name", "size"}]}.
// The sandbox never follows links (they are left out); local listings report them as links.
nlohmann::json listDirectory(const std::filesystem::path& dir, const std::string& shownPath, int id,
                             bool includeHidden, bool sandbox);
// Every file below `dir`, named by its path relative to `dir` with "/".
nlohmann::json listFilesRecursive(const std::filesystem::path& dir, const std::string& shownPath, int id,
                                  bool includeHidden, bool sandbox);
// The listings of the empty folders below `dir` (itself included when empty).
nlohmann::json listEmptyDirs(const std::filesystem::path& dir, const std::string& shownPath, bool includeHidden,
                             bool sandbox);

// Joins a shown path and a name with "/" (no doubled separator).
std::string joinShown(const std::string& base, const std::string& name);

} // namespace dz::sim
