// File transfer over the peer's sandbox folder, terminals and port forwards of a session.
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "core/json_text.h"
#include "core/scenario.h"
#include "handlers/install.h"
#include "handlers/peers.h"
#include "handlers/session_common.h"
#include "session/file_system.h"
#include "session/forwards.h"
#include "session/terminals.h"
#include "session/transfers.h"

namespace dz {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using sessionh::find;
using sessionh::record;

// A path of the side an operation names: the peer's sandbox, or the technician's own files.
struct Side {
    // The filesystem path that operations act on.
    fs::path real;
    // The path text reported back in answers and error messages.
    std::string shown;
    // The separator passed to listings of this side.
    char sep = '/';
    // The peer's home, a drive or its drive list.
    bool root = false;
    bool driveList = false;
    // The resolution used by listRemote. It is default-constructed for the technician's own side.
    sim::RemotePath remote;
};

Side sideOf(const sim::Session& s, const std::string& path, bool isRemote)
{
    // A local side takes the path resolved by localPath. When the requested path is empty, it
    // shows that resolved path instead.
    if (!isRemote) {
        const fs::path p = sim::localPath(path);
        return {p, path.empty() ? p.string() : path, '/', false, false, {}};
    }
    auto r = sim::resolveRemote(sim::peerFs(s.params().peerId), path);
    // Answers carry the path as it was asked for: the application matches them by it.
    return {r.real, path.empty() ? r.text : path, r.separator(), r.root, r.driveList, r};
}

// A side that holds files of its own: not a Windows peer's drive list.
Side folderSide(Side side)
{
    // Throws so that a drive list is never created, listed as a folder or searched for empty
    // folders. The callers turn the throw into a job_error event.
    if (side.driveList) {
        throw sim::FsError("Not a directory: " + side.shown);
    }
    return side;
}

json jobEvent(const char* name, int32_t id, int32_t fileNum)
{
    // id and file_num are sent as decimal strings.
    return json{{"name", name}, {"id", std::to_string(id)}, {"file_num", std::to_string(fileNum)}};
}

// Runs one file operation of job `id` and reports it as "job_done" or "job_error".
template <typename F>
void fileJob(const Uuid& sessionId, int32_t id, int32_t fileNum, F op)
{
    // For an unknown session no event is posted at all.
    auto s = find(sessionId);
    if (!s) {
        return;
    }
    try {
        op(*s);
        s->postEvent(jobEvent("job_done", id, fileNum));
    } catch (const std::exception& e) {
        json err = jobEvent("job_error", id, fileNum);
        const auto* fsError = dynamic_cast<const fs::filesystem_error*>(&e);
        // A filesystem error reports only its error code's message, without the paths. Any other
        // exception reports its what() text.
        err["err"] = fsError ? fsError->code().message() : e.what();
        s->postEvent(err);
    }
}

// Posts the listing as a "file_dir" event whose is_local is the inverse of isRemote. A failure
// becomes a job_error with the given id and file number 0.
void postListing(sim::Session& s, int32_t id, bool isRemote, const std::function<json()>& listing)
{
    try {
        s.postEvent(json{{"name", "file_dir"}, {"value", jsonText(listing())}, {"is_local", isRemote ? "false" : "true"}});
    } catch (const std::exception& e) {
        json err = jobEvent("job_error", id, 0);
        err["err"] = e.what();
        s.postEvent(err);
    }
}

// Lets sync local reads answer the listing directly, or fail with "FS_ERROR".
void localRead(const Reply& r, const std::function<json()>& listing)
{
    try {
        r.ok(Value(jsonText(listing())));
    } catch (const std::exception& e) {
        r.fail("FS_ERROR", e.what());
    }
}

// Removes a folder that holds nothing but empty folders.
void removeEmptyTree(const fs::path& dir)
{
    // Walks depth first. lstat makes a link to a folder count as a non-folder, which stops the
    // removal. Subfolders already removed before a later child throws stay removed.
    for (const auto& child : fs::directory_iterator(dir)) {
        struct stat st {};
        if (::lstat(child.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            throw sim::FsError("Directory not empty: " + dir.filename().string());
        }
        removeEmptyTree(child.path());
    }
    fs::remove(dir);
}

// The peer record keeps the forwards as [local port, host, remote port], one per local port.
void rememberForward(const std::string& peerId, int32_t localPort,
                     const std::optional<std::pair<std::string, int32_t>>& to)
{
    // Parsing without exceptions turns bad text into a discarded value. That value, like any
    // non-array, is treated as an empty list.
    json list = json::parse(peers::portForwards(peerId), nullptr, false);
    json kept = json::array();
    for (const auto& f : list.is_array() ? list : json::array()) {
        // Keeps every entry except one whose first element is this local port. The new entry is
        // appended at the end. Example: [[8080,"a",80],[9000,"b",22]] with 8080 to ("h",443)
        // becomes [[9000,"b",22],[8080,"h",443]].
        if (!(f.is_array() && !f.empty() && f[0] == localPort)) {
            kept.push_back(f);
        }
    }
    if (to) {
        kept.push_back(json::array({localPort, to->first, to->second}));
    }
    peers::setPortForwards(peerId, kept.dump());
}

std::string trimmed(const std::string& s)
{
    // Text made only of spaces, tabs and line breaks becomes empty.
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return "";
    }
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

void installSessionTransferHandlers(HandlerTable& t)
{
    t.session_read_remote_dir = [](Reply r, Uuid id, std::string path, bool includeHidden) {
        record(id, "read_remote_dir", {{"path", path}, {"include_hidden", includeHidden}});
        // Replies before listing. The listing, or a job_error with id 0, arrives later as an
        // event.
        r.ok();
        if (auto s = find(id)) {
            postListing(*s, 0, true, [&] {
                const Side side = sideOf(*s, path, true);
                return sim::listRemote(side.remote, side.shown, 0, includeHidden);
            });
        }
    };
    // Answers directly in the reply, and the session id is not used.
    t.session_read_local_dir_sync = [](Reply r, Uuid, std::string path, bool showHidden) {
        localRead(r, [&] {
            const fs::path p = sim::localPath(path);
            return sim::listDirectory(p, path.empty() ? p.string() : path, 0, showHidden, false);
        });
    };
    t.session_read_local_empty_dirs_recursive_sync = [](Reply r, Uuid, std::string path, bool includeHidden) {
        localRead(r, [&] {
            const fs::path p = sim::localPath(path);
            return sim::listEmptyDirs(p, path.empty() ? p.string() : path, includeHidden, false);
        });
    };
    t.session_read_remote_empty_dirs_recursive_sync = [](Reply r, Uuid id, std::string path, bool includeHidden) {
        record(id, "read_remote_empty_dirs", {{"path", path}, {"include_hidden", includeHidden}});
        // Despite the name, it replies ok first and sends the result as an "empty_dirs" event. A
        // drive list or a failure posts a job_error with id 0.
        r.ok();
        auto s = find(id);
        if (!s) {
            return;
        }
        try {
            const Side side = folderSide(sideOf(*s, path, true));
            const json value{{"path", side.shown},
                             {"empty_dirs", sim::listEmptyDirs(side.real, side.shown, includeHidden, true, side.sep)}};
            s->postEvent(json{{"name", "empty_dirs"}, {"value", jsonText(value)}, {"is_local", "false"}});
        } catch (const std::exception& e) {
            json err = jobEvent("job_error", 0, 0);
            err["err"] = e.what();
            s->postEvent(err);
        }
    };
    t.session_read_dir_to_remove_recursive = [](Reply r, Uuid id, int32_t actId, std::string path, bool isRemote,
                                                bool showHidden) {
        record(id, "read_dir_to_remove", {{"id", actId}, {"path", path}, {"is_remote", isRemote}});
        r.ok();
        if (auto s = find(id)) {
            postListing(*s, actId, isRemote, [&] {
                const Side side = folderSide(sideOf(*s, path, isRemote));
                return sim::listFilesRecursive(side.real, side.shown, actId, showHidden, isRemote, side.sep);
            });
        }
    };
    t.session_get_platform = [](Reply r, Uuid id, bool isRemote) {
        // The technician's own side is always reported as "Linux". A remote side also falls back
        // to "Linux" when the session or its peer is unknown.
        if (!isRemote) {
            r.ok(Value("Linux"));
            return;
        }
        auto s = find(id);
        const auto sc = scenario();
        const auto it = s ? sc->peers.find(s->params().peerId) : sc->peers.end();
        r.ok(Value(it == sc->peers.end() ? std::string("Linux") : it->second.platform));
    };
    t.session_send_files = [](Reply r, Uuid id, int32_t actId, std::string path, std::string to, int32_t fileNum,
                              bool includeHidden, bool isRemote, bool) {
        record(id, "send_files", {{"id", actId}, {"path", path}, {"to", to}, {"is_remote", isRemote}});
        if (auto s = find(id)) {
            // Passes true here, where session_add_job passes false with the same job fields.
            s->transfers().add({actId, path, to, fileNum, includeHidden, isRemote}, true);
        }
        r.ok();
    };
    t.session_add_job = [](Reply r, Uuid id, int32_t actId, std::string path, std::string to, int32_t fileNum,
                           bool includeHidden, bool isRemote) {
        record(id, "add_job", {{"id", actId}, {"path", path}, {"to", to}, {"file_num", fileNum}, {"is_remote", isRemote}});
        if (auto s = find(id)) {
            s->transfers().add({actId, path, to, fileNum, includeHidden, isRemote}, false);
        }
        r.ok();
    };
    // The trailing flag is unnamed and dropped.
    t.session_resume_job = [](Reply r, Uuid id, int32_t actId, bool) {
        record(id, "resume_job", {{"id", actId}});
        if (auto s = find(id)) {
            s->transfers().resume(actId);
        }
        r.ok();
    };
    t.session_cancel_job = [](Reply r, Uuid id, int32_t actId) {
        record(id, "cancel_job", {{"id", actId}});
        if (auto s = find(id)) {
            s->transfers().cancel(actId);
        }
        r.ok();
    };
    t.session_set_confirm_override_file = [](Reply r, Uuid id, int32_t actId, int32_t, bool needOverride,
                                             bool remember, bool) {
        record(id, "confirm_override_file", {{"id", actId}, {"need_override", needOverride}, {"remember", remember}});
        if (auto s = find(id)) {
            s->transfers().confirmOverride(actId, needOverride, remember);
        }
        r.ok();
    };
    t.session_remove_file = [](Reply r, Uuid id, int32_t actId, std::string path, int32_t fileNum, bool isRemote) {
        record(id, "remove_file", {{"id", actId}, {"path", path}, {"file_num", fileNum}, {"is_remote", isRemote}});
        // Replies before the job runs; the outcome comes as a job_done or job_error event.
        r.ok();
        fileJob(id, actId, fileNum, [&](sim::Session& s) {
            const Side side = sideOf(s, path, isRemote);
            struct stat st {};
            // lstat makes a link count as a file, so the link itself is removed. Folders and
            // missing paths are refused.
            if (::lstat(side.real.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
                throw sim::FsError("Not a file: " + side.shown);
            }
            fs::remove(side.real);
        });
    };
    t.session_remove_all_empty_dirs = [](Reply r, Uuid id, int32_t actId, std::string path, bool isRemote) {
        r.ok();
        fileJob(id, actId, 0, [&](sim::Session& s) {
            const Side side = sideOf(s, path, isRemote);
            // The home folder or a drive is refused before any removal starts.
            if (side.root) {
                throw sim::FsError("Refusing to remove the home folder or a drive");
            }
            removeEmptyTree(side.real);
        });
    };
    t.session_create_dir = [](Reply r, Uuid id, int32_t actId, std::string path, bool isRemote) {
        r.ok();
        // Creates every missing parent along the way. A drive list is refused through folderSide.
        fileJob(id, actId, 0,
                [&](sim::Session& s) { fs::create_directories(folderSide(sideOf(s, path, isRemote)).real); });
    };
    t.session_rename_file = [](Reply r, Uuid id, int32_t actId, std::string path, std::string newName, bool isRemote) {
        r.ok();
        fileJob(id, actId, 0, [&](sim::Session& s) {
            // The new name is one name in the same folder, whichever side it comes from.
            if (auto problem = sim::nameProblem(newName)) {
                throw sim::FsError(*problem);
            }
            const Side side = sideOf(s, path, isRemote);
            if (side.root) {
                throw sim::FsError("Refusing to rename the home folder or a drive");
            }
            // The target stays in the same parent folder as the source.
            const fs::path target = side.real.parent_path() / newName;
            std::error_code ec;
            // symlink_status makes a dangling link count as existing. With ec, a status error
            // reads as not existing instead of throwing.
            if (fs::exists(fs::symlink_status(target, ec))) {
                throw sim::FsError("Already exists: " + newName);
            }
            fs::rename(side.real, target);
        });
    };

    t.session_open_terminal = [](Reply r, Uuid id, int32_t terminalId, uint32_t rows, uint32_t cols) {
        r.ok();
        auto s = find(id);
        if (!s) {
            return;
        }
        // A terminal opens only after login. Otherwise the refusal comes as a terminal_response
        // event, since the reply was already ok.
        if (!s->loggedIn()) {
            s->postEvent(json{{"name", "terminal_response"}, {"type", "opened"}, {"terminal_id", terminalId},
                              {"success", false}, {"message", "Not connected"}});
            return;
        }
        s->terminals().open(terminalId, rows, cols);
    };
    // Terminal input is never recorded or logged: it may hold passwords.
    t.session_send_terminal_input = [](Reply r, Uuid id, int32_t terminalId, std::string data) {
        if (auto s = find(id)) {
            s->terminals().input(terminalId, data);
        }
        r.ok();
    };
    t.session_resize_terminal = [](Reply r, Uuid id, int32_t terminalId, uint32_t rows, uint32_t cols) {
        record(id, "resize_terminal", {{"terminal_id", terminalId}, {"rows", rows}, {"cols", cols}});
        if (auto s = find(id)) {
            s->terminals().resize(terminalId, rows, cols);
        }
        r.ok();
    };
    t.session_close_terminal = [](Reply r, Uuid id, int32_t terminalId) {
        if (auto s = find(id)) {
            s->terminals().close(terminalId);
        }
        r.ok();
    };

    t.session_add_port_forward = [](Reply r, Uuid id, int32_t localPort, std::string remoteHost, int32_t remotePort) {
        auto s = find(id);
        if (!s) {
            r.fail("SESSION_NOT_FOUND", "No session " + uuidToString(id));
            return;
        }
        // Surrounding whitespace is trimmed, and a blank host becomes "localhost".
        std::string host = trimmed(remoteHost);
        if (host.empty()) {
            host = "localhost";
        }
        int bound = 0;
        try {
            // An invalid_argument fails as "INVALID_ARGUMENT" and any other exception as
            // "PORT_FORWARD". In both cases nothing is remembered.
            bound = s->forwards().add(localPort, host, remotePort);
        } catch (const std::invalid_argument& e) {
            r.fail("INVALID_ARGUMENT", e.what());
            return;
        } catch (const std::exception& e) {
            r.fail("PORT_FORWARD", e.what());
            return;
        }
        // Remembers the port that add returned, not the one requested.
        rememberForward(s->params().peerId, bound, std::make_pair(host, remotePort));
        r.ok();
    };
    t.session_remove_port_forward = [](Reply r, Uuid id, int32_t localPort) {
        if (auto s = find(id)) {
            // Drops both the live forward and its remembered entry. An unknown session still gets
            // ok.
            s->forwards().remove(localPort);
            rememberForward(s->params().peerId, localPort, std::nullopt);
        }
        r.ok();
    };
    t.session_new_rdp = [](Reply r, Uuid id) {
        // Only recorded; nothing else happens.
        record(id, "new_rdp");
        r.ok();
    };
}

} // namespace dz
