#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace dz::sim {

// The port forwards of one session: each listens on 127.0.0.1 and relays every connection to
// a loopback target. The stand-in never reaches the network: any other target is refused
// before anything connects.
class Forwards final {
public:
    Forwards();
    ~Forwards();
    Forwards(const Forwards&) = delete;
    Forwards& operator=(const Forwards&) = delete;

    // Starts the forward of `localPort` (0 lets the system choose) and returns the port it
    // listens on, by which it is known from then on. Throws std::invalid_argument for a target
    // that is not loopback or a port already forwarded, std::runtime_error when it cannot listen.
    int add(int localPort, const std::string& remoteHost, int remotePort);
    bool remove(int localPort);
    void removeAll();

    // [{"local_port", "bound_port", "remote_host", "remote_port", "connections"}], for tests.
    nlohmann::json describe() const;

private:
    struct Forward;
    mutable std::mutex m_mutex;
    std::map<int, std::unique_ptr<Forward>> m_forwards;
};

// True for "localhost", 127.x.x.x and ::1 (also bracketed): the only targets a forward reaches.
bool isLoopbackHost(const std::string& host);

} // namespace dz::sim
