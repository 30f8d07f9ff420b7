#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace dz::sim {

// The terminals of one session: the user's own shell ($SHELL, else the account's shell, else
// /bin/sh) in a pseudo-terminal per terminal id. Output, opening and ending are reported as
// "terminal_response" events. Input is never logged.
class Terminals final {
public:
    using Post = std::function<void(const nlohmann::json& event)>;

    explicit Terminals(Post post);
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

private:
    struct Terminal;
    // Starts the shell of `id` under the lock and fills in the "opened" answer.
    std::shared_ptr<Terminal> start(int id, unsigned rows, unsigned cols, nlohmann::json& opened);
    void stop(const std::shared_ptr<Terminal>& t);

    Post m_post;
    mutable std::mutex m_mutex;
    std::map<int, std::shared_ptr<Terminal>> m_terminals;
};

// The length of the longest prefix of `s` that does not end inside a UTF-8 sequence.
size_t completeUtf8Prefix(const std::string& s);

std::string base64Encode(const std::string& bytes);

} // namespace dz::sim
