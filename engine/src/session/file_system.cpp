/*
 * Plays a peer's file system inside a per-peer sandbox folder and lists the technician's local
 * folders, producing the listing JSON that file-transfer sessions use. peerFs picks the sandbox
 * and whether the peer uses Windows drives. resolveRemote checks each path part with nameProblem,
 * refuses links and maps the path under the sandbox, and the listing functions then read the
 * result. Listings skip dot-names unless asked and leave out anything that is neither a folder, a
 * regular file nor a link; the sandbox drops links entirely. Failures are thrown as FsError.
 */
#include "session/file_system.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <vector>

#include "core/files.h"
#include "core/scenario.h"

namespace dz::sim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The drives of a Windows peer, each a sub-folder of its sandbox.
constexpr std::array<const char*, 2> kDrives = {"C", "D"};

// Each byte goes through unsigned char before toupper, so bytes above 0x7F do not reach toupper as
// negative values.
std::string upper(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return out;
}

// Ignores everything from the first dot onward, then trailing spaces, and compares
// case-insensitively. "com1.log" gives "COM1", which is refused. "COM0" and "COM10" pass, because
// only four characters ending in 1 to 9 match.
bool isReservedDevice(std::string_view name)
{
    // Windows opens the device for "CON", "con.txt" or "CON  " alike.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') {
        stem.remove_suffix(1);
    }
    const std::string u = upper(stem);
    static const std::array<const char*, 4> fixed = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(fixed.begin(), fixed.end(), u) != fixed.end()) {
        return true;
    }
    return u.size() == 4 && (u.starts_with("COM") || u.starts_with("LPT")) && u[3] >= '1' && u[3] <= '9';
}

// Both separators split, and empty parts are dropped: "//a\\b/" gives ["a","b"]. "/" and "" both
// give no parts, so resolveRemote checks the raw path to tell them apart.
std::vector<std::string> splitParts(const std::string& path)
{
    std::vector<std::string> parts;
    std::string cur;
    for (const char c : path) {
        if (c == '/' || c == '\\') {
            if (!cur.empty()) {
                parts.push_back(std::move(cur));
                cur.clear();
            }
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) {
        parts.push_back(std::move(cur));
    }
    return parts;
}

// lstat inspects the link itself rather than its target. A missing path counts as no link, because
// lstat fails.
bool isLink(const fs::path& p)
{
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool hidden(const std::string& name)
{
    return !name.empty() && name[0] == '.';
}

// One entry, or nothing for what a listing leaves out.
std::optional<json> entryOf(const fs::path& p, const std::string& name, bool sandbox)
{
    // lstat comes first so that a link is recognised as a link before anything follows it.
    struct stat lst {};
    if (::lstat(p.c_str(), &lst) != 0) {
        return std::nullopt;
    }
    int type = S_ISDIR(lst.st_mode) ? kEntryDir : kEntryFile;
    struct stat st = lst;
    if (S_ISLNK(lst.st_mode)) {
        // The sandbox leaves out every link. A local link whose target cannot be stat'ed (a broken
        // link) is left out as well.
        if (sandbox || ::stat(p.c_str(), &st) != 0) {
            return std::nullopt;
        }
        type = S_ISDIR(st.st_mode) ? kEntryDirLink : kEntryFileLink;
    } else if (!S_ISDIR(lst.st_mode) && !S_ISREG(lst.st_mode)) {
        return std::nullopt;
    }
    // For a local link, st holds the target's data, so time and size are the target's. Folders and
    // folder links report size 0.
    return json{{"entry_type", type},
                {"modified_time", int64_t(st.st_mtim.tv_sec)},
                {"name", name},
                {"size", S_ISDIR(st.st_mode) ? int64_t(0) : int64_t(st.st_size)}};
}

// dir() is true only for a real folder, so the recursive walks report a folder link as an entry
// instead of descending into it.
struct Listed {
    fs::path path;
    std::string name;
    json entry;
    bool dir() const { return entry.at("entry_type").get<int>() == kEntryDir; }
};

// What a listing of `dir` shows, in name order.
std::vector<Listed> listed(const fs::path& dir, bool includeHidden, bool sandbox)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        // Only the folder's last part goes into the message.
        throw FsError("Failed to read " + dir.filename().string() + ": " + ec.message());
    }
    std::vector<Listed> out;
    for (const auto& child : it) {
        std::string name = child.path().filename().string();
        if (!includeHidden && hidden(name)) {
            continue;
        }
        if (auto e = entryOf(child.path(), name, sandbox)) {
            out.push_back({child.path(), std::move(name), std::move(*e)});
        }
    }
    // Sorted by byte comparison, so "B" comes before "a".
    std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    return out;
}

// is_directory follows links, and the error-code form turns a missing path into false and then
// into FsError.
void requireDirectory(const fs::path& dir)
{
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        throw FsError("Not a directory: " + dir.filename().string());
    }
}

void collectFiles(const fs::path& dir, const std::string& prefix, bool includeHidden, bool sandbox, char sep,
                  json& entries)
{
    for (auto& child : listed(dir, includeHidden, sandbox)) {
        // With prefix "a", name "b.txt" and sep '\\', the relative name is "a\\b.txt".
        const std::string rel = prefix.empty() ? child.name : prefix + sep + child.name;
        if (child.dir()) {
            collectFiles(child.path, rel, includeHidden, sandbox, sep, entries);
        } else {
            child.entry["name"] = rel;
            entries.push_back(std::move(child.entry));
        }
    }
}

// Adds `dir` when it holds nothing a listing would show, and every such folder below it.
void collectEmptyDirs(const fs::path& dir, const std::string& shown, bool includeHidden, bool sandbox, char sep,
                      json& out)
{
    const auto children = listed(dir, includeHidden, sandbox);
    for (const auto& child : children) {
        if (child.dir()) {
            collectEmptyDirs(child.path, joinShown(shown, child.name, sep), includeHidden, sandbox, sep, out);
        }
    }
    if (children.empty()) {
        out.push_back(json{{"id", 0}, {"path", shown}, {"entries", json::array()}});
    }
}

} // namespace

// The checks run in order and the first problem found is returned.
std::optional<std::string> nameProblem(std::string_view name)
{
    if (name.empty()) {
        return "Empty file name";
    }
    if (name == "." || name == "..") {
        return "Invalid file name: " + std::string(name);
    }
    // The explicit length of 3 keeps the NUL inside the set; a plain literal would stop before it.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
        return "File name contains a path separator: " + std::string(name);
    }
    // Any letter followed by ':' is refused, for example "c:" or "C:x".
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
        return "File name names a drive: " + std::string(name);
    }
    if (isReservedDevice(name)) {
        return "File name is a reserved device name: " + std::string(name);
    }
    return std::nullopt;
}

std::optional<std::string> downloadNameProblem(std::string_view name)
{
    if (auto problem = nameProblem(name)) {
        return problem;
    }
    // Bytes below 0x20 and DEL are refused; bytes 0x80 and above pass.
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) {
            return "File name contains a control character: " + std::string(name);
        }
    }
    return std::nullopt;
}

// Any byte outside letters, digits, '-' and '_' becomes %XX, so "a b" is stored as "a%20b". An
// empty id becomes "%", which no encoded id can equal, because every encoded '%' is followed by
// two hex digits.
fs::path sandboxRoot(const std::string& peerId)
{
    static const char* hex = "0123456789ABCDEF";
    std::string folder;
    for (const unsigned char c : peerId) {
        if (std::isalnum(c) || c == '-' || c == '_') {
            folder += char(c);
        } else {
            folder += '%';
            folder += hex[c >> 4];
            folder += hex[c & 15];
        }
    }
    if (folder.empty()) {
        folder = "%";
    }
    const std::string config = files::configDir();
    // An empty config folder is an error rather than a path relative to the working directory.
    if (config.empty()) {
        throw FsError("The engine has no config folder");
    }
    const fs::path root = fs::path(config) / "peer-fs" / folder;
    try {
        files::ensureDir(root.string());
    } catch (const std::exception& e) {
        // Rethrown as FsError so callers only need to catch one type.
        throw FsError(e.what());
    }
    return root;
}

PeerFs peerFs(const std::string& peerId)
{
    PeerFs out{sandboxRoot(peerId), false};
    const auto s = scenario();
    const auto it = s->peers.find(peerId);
    // A peer gets drives only if the scenario lists it with platform exactly "Windows"; unknown
    // peers get POSIX paths. The drive folders are ensured on every call.
    out.windows = it != s->peers.end() && it->second.platform == "Windows";
    if (out.windows) {
        for (const char* drive : kDrives) {
            try {
                files::ensureDir((out.root / drive).string());
            } catch (const std::exception& e) {
                throw FsError(e.what());
            }
        }
    }
    return out;
}

RemotePath resolveRemote(const PeerFs& peer, const std::string& path)
{
    RemotePath out{peer.root, "", peer.windows};
    auto parts = splitParts(path);
    if (peer.windows) {
        // "/" or "\\" has no parts but is not empty, so it means the drive list.
        if (parts.empty() && !path.empty()) {
            out.text = "/";
            out.driveList = true;
            out.root = true;
            return out;
        }
        // The home is the first drive.
        const std::string drive = parts.empty() ? std::string(kDrives[0]) + ":" : parts.front();
        // A first part that is not "X:" leaves the letter empty, which matches no drive. For
        // example, "/c:/docs" gives the letter "C", the real path root/C/docs and the text
        // "C:\docs".
        const std::string letter = drive.size() == 2 && drive[1] == ':' ? upper(drive.substr(0, 1)) : "";
        if (std::find(kDrives.begin(), kDrives.end(), letter) == kDrives.end()) {
            throw FsError("No such drive: " + drive);
        }
        if (!parts.empty()) {
            parts.erase(parts.begin());
        }
        out.real /= letter;
        out.text = letter + ":";
    }
    const char sep = out.separator();
    // Each part is checked and then tested with lstat before the next one is added, so a link
    // anywhere along an existing path stops resolution. Parts that do not exist yet pass.
    for (const auto& part : parts) {
        if (auto problem = nameProblem(part)) {
            throw FsError(*problem);
        }
        out.real /= part;
        out.text += sep + part;
        if (isLink(out.real)) {
            throw FsError("Refusing to follow a link: " + out.text);
        }
    }
    // With no parts left, the text becomes "C:\" for a drive or "/" on POSIX, and the path is
    // marked as a root.
    if (parts.empty()) {
        out.text += sep;
        out.root = true;
    }
    return out;
}

fs::path checkLocalDestination(const std::string& path)
{
    const fs::path p(path);
    // Every part is checked for "." and "..", but only the last part gets the name checks. A path
    // ending in "/" has an empty last part, so it fails with "Empty file name".
    for (const auto& part : p) {
        const std::string s = part.string();
        if (s == "." || s == "..") {
            throw FsError("Invalid destination path: " + path);
        }
    }
    if (auto problem = downloadNameProblem(p.filename().string())) {
        throw FsError(*problem);
    }
    return p;
}

fs::path localPath(const std::string& path)
{
    if (!path.empty()) {
        return fs::path(path);
    }
    // If HOME is unset or empty, "/" is used.
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/");
}

json listDirectory(const fs::path& dir, const std::string& shownPath, int id, bool includeHidden, bool sandbox)
{
    requireDirectory(dir);
    json entries = json::array();
    for (auto& child : listed(dir, includeHidden, sandbox)) {
        entries.push_back(std::move(child.entry));
    }
    return json{{"id", id}, {"path", shownPath}, {"entries", entries}};
}

json listRemote(const RemotePath& p, const std::string& shownPath, int id, bool includeHidden)
{
    if (!p.driveList) {
        // Always lists in sandbox mode, so links on the remote side are never shown.
        return listDirectory(p.real, shownPath, id, includeHidden, true);
    }
    json entries = json::array();
    for (const char* drive : kDrives) {
        // The drive entries are made up here, with time and size both 0.
        entries.push_back(json{{"entry_type", kEntryDrive}, {"modified_time", 0}, {"name", std::string(drive) + ":"}, {"size", 0}});
    }
    return json{{"id", id}, {"path", shownPath}, {"entries", entries}};
}

json listFilesRecursive(const fs::path& dir, const std::string& shownPath, int id, bool includeHidden, bool sandbox,
                        char sep)
{
    requireDirectory(dir);
    json entries = json::array();
    // The starting folder is not an entry itself; names are relative to it.
    collectFiles(dir, "", includeHidden, sandbox, sep, entries);
    return json{{"id", id}, {"path", shownPath}, {"entries", entries}};
}

json listEmptyDirs(const fs::path& dir, const std::string& shownPath, bool includeHidden, bool sandbox, char sep)
{
    requireDirectory(dir);
    json out = json::array();
    collectEmptyDirs(dir, shownPath, includeHidden, sandbox, sep, out);
    return out;
}

// The base's separator is reused, so "C:\" joined with "x" gives "C:\x". A base ending in '/'
// never gets a second separator.
std::string joinShown(const std::string& base, const std::string& name, char sep)
{
    if (base.empty()) {
        return name;
    }
    return base.back() == '/' || base.back() == sep ? base + name : base + sep + name;
}

} // namespace dz::sim
