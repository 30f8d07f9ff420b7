#include "session/forwards.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <optional>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dz::sim {

namespace {

// Limit per direction: once buf[i] holds this much, fd[i] is no longer polled for input until the
// other side drains it. One read adds at most 16 KiB, so a buffer can exceed the cap by less than
// one chunk.
constexpr size_t kBufferCap = 256 * 1024;

// An address ready for connect(); len is the size of the family structure that was filled in, IPv4
// or IPv6.
struct Target {
    sockaddr_storage addr{};
    socklen_t len = 0;
};

std::optional<Target> loopbackTarget(const std::string& host, int port)
{
    Target t;
    std::string h = host;
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') {
        h = h.substr(1, h.size() - 2);
    }
    if (h == "localhost") {
        h = "127.0.0.1";
    }
    in_addr v4{};
    in6_addr v6{};
    if (::inet_pton(AF_INET, h.c_str(), &v4) == 1) {
        if ((ntohl(v4.s_addr) >> 24) != 127) {
            return std::nullopt;
        }
        auto* sin = reinterpret_cast<sockaddr_in*>(&t.addr);
        sin->sin_family = AF_INET;
        sin->sin_port = htons(uint16_t(port));
        sin->sin_addr = v4;
        t.len = sizeof(sockaddr_in);
        return t;
    }
    if (::inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
        if (!IN6_IS_ADDR_LOOPBACK(&v6)) {
            return std::nullopt;
        }
        auto* sin6 = reinterpret_cast<sockaddr_in6*>(&t.addr);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons(uint16_t(port));
        sin6->sin6_addr = v6;
        t.len = sizeof(sockaddr_in6);
        return t;
    }
    return std::nullopt;
}

// Resets fd to -1 so a second call, such as a destructor after an error path, closes nothing
// twice.
void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// One relayed connection: bytes read from one side wait in a buffer until the other side
// takes them.
struct Link {
    // fd[0] is the accepted client and fd[1] the upstream connection to the target, as accept sets
    // them.
    int fd[2] = {-1, -1};
    std::string buf[2]; // buf[i]: read from fd[i], to be written to fd[1 - i]
    // eof[i]: fd[i] gives no more input, because it read end of stream, hit an error or the link
    // was torn down.
    bool eof[2] = {false, false};
    // shut[i]: the write side of fd[1 - i] was shut down after eof[i] and an empty buf[i]; the
    // link is finished once both are set.
    bool shut[2] = {false, false};

    ~Link()
    {
        closeFd(fd[0]);
        closeFd(fd[1]);
    }
    bool done() const { return shut[0] && shut[1]; }
};

} // namespace

// The port 1 is arbitrary; only whether loopbackTarget yields a target matters.
bool isLoopbackHost(const std::string& host)
{
    return loopbackTarget(host, 1).has_value();
}

// One listener and its relay thread. localPort is the port requested, possibly 0, and boundPort
// the port actually bound. connections is written by the relay thread and read by describe, hence
// atomic.
struct Forwards::Forward {
    int localPort = 0;
    int boundPort = 0;
    std::string remoteHost;
    int remotePort = 0;
    Target target;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::atomic<int> connections{0};
    std::thread thread;

    // Order matters: the wake byte makes poll return so the thread ends, and the join comes before
    // the closes. Closing the listener first would leave the running poll on a descriptor number
    // that could already be reused.
    ~Forward()
    {
        if (wake[1] >= 0) {
            const char byte = 1;
            if (::write(wake[1], &byte, 1) < 0) {
                // The relay also stops when its listener fails.
            }
        }
        if (thread.joinable()) {
            thread.join();
        }
        closeFd(listener);
        closeFd(wake[0]);
        closeFd(wake[1]);
    }

    // Each pass rebuilds the poll set: slot 0 is the wake pipe, slot 1 the listener, then two
    // slots per link, where owners[k - 2] names the link and side of slot k. Links live in a
    // std::list, so the Link pointers in owners stay valid while accept appends. A socket with no
    // wanted events is still polled, because poll reports POLLHUP and POLLERR regardless.
    // Returning destroys every Link and closes all relayed sockets.
    void run()
    {
        std::list<Link> links;
        std::vector<pollfd> fds;
        std::vector<std::pair<Link*, int>> owners;
        for (;;) {
            fds.clear();
            owners.clear();
            fds.push_back({wake[0], POLLIN, 0});
            fds.push_back({listener, POLLIN, 0});
            for (auto& l : links) {
                for (int i = 0; i < 2; ++i) {
                    short ev = 0;
                    // Backpressure: input from fd[i] pauses while buf[i] is at the cap, so a slow
                    // receiver cannot grow memory without bound.
                    if (!l.eof[i] && l.buf[i].size() < kBufferCap) {
                        ev |= POLLIN;
                    }
                    // POLLOUT on fd[i] only while the opposite direction holds bytes destined for
                    // it; otherwise poll would wake constantly on a writable socket.
                    if (!l.buf[1 - i].empty()) {
                        ev |= POLLOUT;
                    }
                    fds.push_back({l.fd[i], ev, 0});
                    owners.emplace_back(&l, i);
                }
            }
            // No timeout: only socket activity or the wake pipe ends the wait.
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // Any event on the wake pipe, data or a hangup, ends the relay.
            if (fds[0].revents) {
                return;
            }
            if (fds[1].revents & POLLIN) {
                accept(links);
            }
            // Uses only the revents of this pass; a link accepted just now sits beyond fds and is
            // polled from the next pass on.
            for (size_t k = 2; k < fds.size(); ++k) {
                auto [link, i] = owners[k - 2];
                if (fds[k].revents) {
                    pump(*link, i, fds[k].revents);
                }
            }
            // Finished links are destroyed, closing both sockets, before the count for describe is
            // published.
            links.remove_if([](const Link& l) { return l.done(); });
            connections = int(links.size());
        }
    }

    // Takes one pending client per readiness. If accept fails it returns, and if the upstream
    // socket or connect fails it closes the client at once, so the application sees an immediate
    // close. The upstream socket is made non-blocking only after connect succeeds.
    void accept(std::list<Link>& links)
    {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) {
            return;
        }
        const int upstream = ::socket(target.addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Loopback connects answer at once, so a blocking connect holds the relay only briefly.
        if (upstream < 0 || ::connect(upstream, reinterpret_cast<const sockaddr*>(&target.addr), target.len) != 0) {
            ::close(client);
            if (upstream >= 0) {
                ::close(upstream);
            }
            return;
        }
        ::fcntl(upstream, F_SETFL, ::fcntl(upstream, F_GETFL) | O_NONBLOCK);
        // emplace_back on a list leaves existing elements in place, so the Link pointers gathered
        // for this pass stay valid.
        Link& l = links.emplace_back();
        l.fd[0] = client;
        l.fd[1] = upstream;
    }

    // Reads one chunk from fd[i] into buf[i], writes buf[1 - i] to fd[i], then half-closes
    // finished directions. For example, a client sends 10 bytes and closes: a pass reads 10 into
    // buf[0]; a later POLLOUT on fd[1] sends them; a read of 0 sets eof[0]; with buf[0] empty,
    // fd[1] gets SHUT_WR and shut[0] is set.
    static void pump(Link& l, int i, short revents)
    {
        // POLLHUP and POLLERR also trigger a read, which collects any last bytes or surfaces the
        // error as eof.
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
            char chunk[16384];
            const ssize_t n = ::read(l.fd[i], chunk, sizeof chunk);
            if (n > 0) {
                l.buf[i].append(chunk, size_t(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                l.eof[i] = true;
            }
        }
        // A socket hung up for good takes nothing more: the link ends (and polling it stops).
        if ((revents & (POLLHUP | POLLERR)) && l.eof[i]) {
            l.eof[0] = l.eof[1] = true;
            // With both buffers emptied and both eof flags set, the loop below shuts both
            // directions in this same call, so done() is true and the link is removed after this
            // pass.
            l.buf[0].clear();
            l.buf[1].clear();
        }
        // Write what the other side sent us, then pass an end of input on once all is out.
        std::string& out = l.buf[1 - i];
        if (!out.empty()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
            // for the whole process.
            const ssize_t n = ::send(l.fd[i], out.data(), out.size(), MSG_NOSIGNAL);
            if (n > 0) {
                // A partial send drops only what went out; the rest stays at the front for the
                // next POLLOUT.
                out.erase(0, size_t(n));
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // A hard write error tears the link down the same way a hangup does.
                l.eof[0] = l.eof[1] = true;
                l.buf[0].clear();
                l.buf[1].clear();
            }
        }
        // For each direction whose input has ended and been fully relayed, the write side of the
        // opposite socket is shut once, passing the end of stream along.
        for (int side = 0; side < 2; ++side) {
            if (l.eof[side] && l.buf[side].empty() && !l.shut[side]) {
                ::shutdown(l.fd[1 - side], SHUT_WR);
                l.shut[side] = true;
            }
        }
    }
};

Forwards::Forwards() = default;

Forwards::~Forwards()
{
    removeAll();
}

// Order: validate, refuse a duplicate under the lock, then create and bind the listener outside
// it, start the thread and file the forward under the lock. A throw after the socket exists
// destroys f, whose destructor closes the listener and any pipe end; no thread exists yet to join.
int Forwards::add(int localPort, const std::string& remoteHost, int remotePort)
{
    // A local port of 0 is allowed and lets the system choose; a remote port must be 1 to 65535.
    if (localPort < 0 || localPort > 65535 || remotePort < 1 || remotePort > 65535) {
        throw std::invalid_argument("Invalid port");
    }
    const auto target = loopbackTarget(remoteHost, remotePort);
    if (!target) {
        throw std::invalid_argument("Port forwarding is limited to loopback targets: " + remoteHost);
    }
    auto f = std::make_unique<Forward>();
    f->localPort = localPort;
    f->remoteHost = remoteHost;
    f->remotePort = remotePort;
    f->target = *target;
    {
        // A second listener would silently take over the first one's port.
        std::lock_guard lock(m_mutex);
        // Port 0 skips the check, since the port is only known after binding.
        if (localPort != 0 && m_forwards.count(localPort) != 0) {
            throw std::invalid_argument("Port " + std::to_string(localPort) + " is already forwarded");
        }
    }
    f->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (f->listener < 0) {
        throw std::runtime_error(std::string("Cannot listen: ") + std::strerror(errno));
    }
    const int one = 1;
    ::setsockopt(f->listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(localPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(f->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(f->listener, 16) != 0) {
        throw std::runtime_error("Cannot listen on 127.0.0.1:" + std::to_string(localPort) + ": " +
                                 std::strerror(errno));
    }
    socklen_t len = sizeof addr;
    ::getsockname(f->listener, reinterpret_cast<sockaddr*>(&addr), &len);
    f->boundPort = ntohs(addr.sin_port);
    // The wake pipe is created after binding; if this fails, f's destructor closes the listener
    // while the wake ends are still -1.
    if (::pipe2(f->wake, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("Cannot start the forward: ") + std::strerror(errno));
    }
    Forward* raw = f.get();
    // The thread gets a raw pointer; the Forward outlives it because ~Forward joins the thread
    // before any member is destroyed.
    f->thread = std::thread([raw] { raw->run(); });
    const int bound = f->boundPort;
    std::lock_guard lock(m_mutex);
    // Known by the port it really listens on, which port 0 only names after binding.
    m_forwards[bound] = std::move(f);
    return bound;
}

// Takes the bound port. The Forward is moved out under the lock and destroyed at return, after the
// lock is released, so joining its relay thread never holds up other calls on the mutex.
bool Forwards::remove(int localPort)
{
    std::unique_ptr<Forward> f;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_forwards.find(localPort);
        if (it == m_forwards.end()) {
            return false;
        }
        f = std::move(it->second);
        m_forwards.erase(it);
    }
    return true;
}

// Swaps the whole map out under the lock; every Forward is destroyed, each waking and joining its
// thread, when all goes out of scope unlocked.
void Forwards::removeAll()
{
    std::map<int, std::unique_ptr<Forward>> all;
    {
        std::lock_guard lock(m_mutex);
        all.swap(m_forwards);
    }
}

// One object per forward, in ascending bound-port order as std::map keeps them; connections is the
// link count after the relay's latest pass.
nlohmann::json Forwards::describe() const
{
    std::lock_guard lock(m_mutex);
    auto out = nlohmann::json::array();
    for (const auto& [port, f] : m_forwards) {
        out.push_back({{"local_port", f->localPort},
                       {"bound_port", f->boundPort},
                       {"remote_host", f->remoteHost},
                       {"remote_port", f->remotePort},
                       {"connections", f->connections.load()}});
    }
    return out;
}

} // namespace dz::sim
