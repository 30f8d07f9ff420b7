#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A loopback HTTP server for tests: it answers every method and path, records what it
// received, can serve TLS with a certificate nobody trusts, act as a plain HTTP proxy (the
// absolute target is recorded as it came), stall requests until released, drip a body, cut one
// short, and flood a client with one far larger than any it should accept, plainly or compressed.
namespace fakehttp {

struct Request {
    std::string method;
    // As it came on the request line: "/a?b=1", or "http://host:port/a" through a proxy.
    std::string target;
    // The path without the query.
    std::string path;
    // Names in lower case; repeated headers joined with ", ".
    std::map<std::string, std::string> headers;
    std::string body;

    bool hasHeader(const std::string& lowerName) const { return headers.contains(lowerName); }
};

struct Response {
    int status = 200;
    std::string body = "{}";
    std::map<std::string, std::string> headers = {{"Content-Type", "application/json"}};
    // When set, the headers go out at once and the body one byte at a time at this pace, so a
    // client that only limits quiet spells never gives up.
    std::chrono::milliseconds dripEvery{0};
    // When not zero, the body is `body` followed by blanks up to this many bytes, made while it
    // is sent (never held whole), with its Content-Length; with `chunked`, in chunks that
    // declare no length, so the client learns the size only by reading it.
    uint64_t floodBytes = 0;
    bool chunked = false;
    // How much of the flood goes out in one write: one chunk each when `chunked`.
    size_t floodPiece = 64 * 1024;
    // When not zero, a reply cut short: `body` goes out and the connection closes, though its
    // Content-Length announced this many bytes more (with `chunked`, before the last chunk).
    uint64_t shortBy = 0;
};

// A reply with status 200 of `bytes` bytes: "{}" and blanks, so one short enough is still
// JSON; see Response::floodBytes.
Response flood(uint64_t bytes, bool chunked);
// The same in chunks of `piece` bytes and of a type that is never compressed, so every byte
// crosses the connection, as from a server that sends what it likes as fast as it can.
Response chunkedFlood(uint64_t bytes, size_t piece);
// A reply with `status` cut short by `missing` bytes (see Response::shortBy), of a type httplib
// never compresses, so the body crosses as it is.
Response cutShort(int status, std::string body, uint64_t missing, bool chunked);
// A reply with status 200 whose body is `zeros` zero bytes, gzip-compressed ("Content-Encoding:
// gzip"): about a thousandth of that on the wire.
Response gzipOfZeros(uint64_t zeros);

class Server final {
public:
    enum class Tls { Off, SelfSigned };

    // Listens on 127.0.0.1 with a port the system picks; throws std::runtime_error when it cannot.
    explicit Server(Tls tls = Tls::Off);
    // Releases stalled requests, stops and joins.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>" (https with TLS) followed by the path.
    std::string url(const std::string& path = "/") const;

    // The answer for requests to that path (query ignored); other paths get the default.
    void respond(const std::string& path, Response response);
    void respondByDefault(Response response);

    // While on, every request is recorded and then held until stall(false) or destruction.
    void stall(bool on);

    std::vector<Request> requests() const;
    // Bytes of flood bodies the connections took so far: what the clients could have read.
    uint64_t floodBytesSent() const;
    // Waits until at least `count` requests were recorded; false at the deadline.
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// A loopback port that refuses connections for as long as this object lives: bound, never
// listening. A port that was merely freed could be taken by another test process meanwhile.
class RefusingPort final {
public:
    // Throws std::runtime_error when no port can be bound.
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace fakehttp
