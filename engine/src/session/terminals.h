#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace dz::sim {

// The terminals of one session: the user's own shell ($SHELL, else the account's shell, else
// /bin/sh) in a pseudo-terminal per terminal id, started in the simulated peer's folder, its
// first output a line saying it is a shell of this computer standing in for the peer. Output,
// opening and ending are reported as "terminal_response" events. Input is never logged.
class Terminals final {
public:
    // Posts an event; `handedOver` (may be empty) runs once it has left for the application.
    using Post = std::function<void(const nlohmann::json& event, std::function<void()> handedOver)>;

    // How the simulated peer writes its events: "data" as base64 or as a list of byte values,
    // "exit_code" as a number or as text.
    struct Format {
        bool dataAsBytes = false;
        bool exitCodeAsText = false;
    };
    // Output a parked terminal keeps for the next session, at most.
    static constexpr size_t kRingBytes = 64 * 1024;
    // Output of one terminal posted and not yet handed to the application, at most: past it the
    // reader waits, and the shell with it once its pseudo-terminal is full.
    static constexpr size_t kMaxOutputOnItsWay = 64 * 1024;

    // `folder`: where the shells start (the home folder when empty).
    Terminals(Post post, Format format, std::string folder);
    // Ends every shell and joins every reader.
    ~Terminals();
    Terminals(const Terminals&) = delete;
    Terminals& operator=(const Terminals&) = delete;

    // Posts "opened": a new shell, or the running one again for a known id.
    void open(int id, unsigned rows, unsigned cols);
    void input(int id, const std::string& data);
    void resize(int id, unsigned rows, unsigned cols);
    // Ends the shell's process group; its reader posts "closed".
    void close(int id);
    void closeAll();

    // Terminal id -> process id of its shell, for tests.
    std::map<int, int> processes() const;

    // The peer's session closed with "terminal-persistent" on: its shells keep running and their
    // output goes into a ring each until a later session of the peer opens them again.
    static void park(const std::string& peerId, std::unique_ptr<Terminals> terminals);
    // The peer's parked terminals for a new session, which posts through `post`; null when none.
    static std::unique_ptr<Terminals> adopt(const std::string& peerId, Post post, Format format);
    // Ends every parked terminal (test_reset).
    static void closeParked();
    // {peer id: {terminal id: bytes kept}} of the parked terminals, for tests.
    static nlohmann::json describeParked();

    struct Terminal;

private:
    // Starts the shell of `id` under the lock and fills in the "opened" answer; a running one
    // goes to `running` instead.
    std::shared_ptr<Terminal> start(int id, unsigned rows, unsigned cols, nlohmann::json& opened,
                                    std::shared_ptr<Terminal>& running);
    void stop(const std::shared_ptr<Terminal>& t);

    Post m_post;
    Format m_format;
    std::string m_folder;
    mutable std::mutex m_mutex;
    std::map<int, std::shared_ptr<Terminal>> m_terminals;
};

// The length of the longest prefix of `s` that does not end inside a UTF-8 sequence.
size_t completeUtf8Prefix(const std::string& s);

std::string base64Encode(const std::string& bytes);

} // namespace dz::sim
