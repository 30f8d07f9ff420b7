/*
 * A loopback HTTP or HTTPS server for tests, built on httplib, that the constructor starts on a
 * background thread. Every request of the five registered methods, on any path, goes through
 * Impl::handle: it records the request, waits while stalled, picks the reply for its path or the
 * default, then sends a flood, a cut-short body, a drip or a plain body. One mutex guards the
 * recorded requests, the replies and the stall and stop flags. Its condition variable wakes
 * stalled handlers, dripping bodies and waitForRequests. The destructor sets the stop flag before
 * stopping httplib, so held handlers end.
 */
#include "fake_http/server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <zlib.h>

#include "self_signed.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fakehttp {

namespace {

std::string lower(std::string s)
{
    // The cast to unsigned char keeps std::tolower away from negative values, which it does not
    // accept.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

struct Server::Impl {
    std::unique_ptr<SelfSigned> certificate;
    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    int port = 0;
    bool tls = false;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Request> requests;
    std::map<std::string, Response> byPath;
    Response byDefault;
    bool stalled = false;
    bool stopping = false;
    // Atomic because content providers run on httplib's threads without holding the mutex.
    std::atomic<uint64_t> floodSent{0};

    void flood(const Response& answer, const std::string& contentType, httplib::Response& out)
    {
        // Providers run after handle returns, so they hold their own copies through shared
        // pointers.
        auto start = std::make_shared<const std::string>(answer.body);
        const uint64_t total = std::max<uint64_t>(answer.floodBytes, start->size());
        // At least one blank, so a floodPiece of 0 still moves the offset forward.
        auto blanksOf = std::make_shared<const std::string>(std::max<size_t>(answer.floodPiece, 1), ' ');
        const auto provide = [this, start, total, blanksOf](size_t offset, httplib::DataSink& sink) {
            const std::string& blanks = *blanksOf;
            if (offset >= total) {
                sink.done();
                return true;
            }
            const bool inStart = offset < start->size();
            const char* data = inStart ? start->data() + offset : blanks.data();
            // Body "{}", floodBytes 10, piece 4: offset 0 writes "{}", offset 2 writes four
            // blanks, offset 6 four more, offset 10 ends.
            const size_t length = std::min<uint64_t>(inStart ? start->size() - offset : blanks.size(), total - offset);
            if (!sink.write(data, length)) {
                return false;
            }
            // Counted only after the sink took the bytes.
            floodSent += length;
            return true;
        };
        if (answer.chunked) {
            out.set_chunked_content_provider(contentType.c_str(), provide);
        } else {
            // Content-Length is total; httplib's length argument is ignored because provide bounds
            // each write by total.
            out.set_content_provider(total, contentType.c_str(),
                                     [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
        }
    }

    // A provider that fails after the body makes httplib close the connection at once.
    static void cutShort(const Response& answer, const std::string& contentType, httplib::Response& out)
    {
        auto body = std::make_shared<const std::string>(answer.body);
        const auto provide = [body](size_t offset, httplib::DataSink& sink) {
            // Once the body is written, the next call returns false and ends the reply early; an
            // empty body fails at once.
            return offset < body->size() && sink.write(body->data() + offset, body->size() - offset);
        };
        if (answer.chunked) {
            out.set_chunked_content_provider(contentType.c_str(), provide);
        } else {
            // A 5-byte body with shortBy 10 announces 15 bytes.
            out.set_content_provider(body->size() + answer.shortBy, contentType.c_str(),
                                     [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
        }
    }

    void handle(const httplib::Request& in, httplib::Response& out)
    {
        Request r;
        r.method = in.method;
        r.target = in.target;
        r.path = in.path;
        r.body = in.body;
        for (const auto& [name, value] : in.headers) {
            // httplib adds these for its own bookkeeping; they never came over the wire.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") {
                continue;
            }
            // Case folding merges "X-A" and "x-a" into one entry.
            auto& v = r.headers[lower(name)];
            v += (v.empty() ? "" : ", ") + value;
        }
        Response answer;
        {
            std::unique_lock lock(mutex);
            // Recorded before the stall wait, so waitForRequests also counts held requests.
            requests.push_back(r);
            changed.notify_all();
            changed.wait(lock, [&] { return !stalled || stopping; });
            const auto it = byPath.find(r.path);
            // Copied under the lock: a later respond() does not change a reply already chosen.
            answer = it == byPath.end() ? byDefault : it->second;
        }
        out.status = answer.status;
        for (const auto& [name, value] : answer.headers) {
            out.set_header(name, value);
        }
        const auto type = answer.headers.find("Content-Type");
        // Falls back to text/plain when the reply sets no Content-Type.
        const std::string contentType = type == answer.headers.end() ? "text/plain" : type->second;
        // floodBytes wins over shortBy, which wins over dripEvery.
        if (answer.floodBytes > 0) {
            flood(answer, contentType, out);
            return;
        }
        if (answer.shortBy > 0) {
            cutShort(answer, contentType, out);
            return;
        }
        if (answer.dripEvery.count() <= 0 || answer.body.empty()) {
            out.set_content(answer.body, contentType.c_str());
            return;
        }
        auto body = std::make_shared<const std::string>(answer.body);
        out.set_content_provider(body->size(), contentType.c_str(),
                                 [this, body, pace = answer.dripEvery](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The first byte goes at once, each later one after the pace:
                                     // "abc" at 100 ms leaves at about 0, 100 and 200 ms. A wait
                                     // that ends because the server is stopping aborts the reply.
                                     if (offset > 0) {
                                         std::unique_lock lock(mutex);
                                         if (changed.wait_for(lock, pace, [&] { return stopping; })) {
                                             return false;
                                         }
                                     }
                                     // One byte per call; httplib calls again with the next
                                     // offset.
                                     return sink.write(body->data() + offset, 1);
                                 });
    }
};

Response flood(uint64_t bytes, bool chunked)
{
    Response r;
    r.body = "{}";
    r.floodBytes = bytes;
    r.chunked = chunked;
    return r;
}

Response chunkedFlood(uint64_t bytes, size_t piece)
{
    Response r = flood(bytes, true);
    r.floodPiece = piece;
    // Compressed, a flood of blanks would cross the connection in a few kilobytes.
    r.headers = {{"Content-Type", "application/octet-stream"}};
    return r;
}

Response cutShort(int status, std::string body, uint64_t missing, bool chunked)
{
    // Aggregate order: status, body, headers.
    Response r{status, std::move(body), {{"Content-Type", "application/octet-stream"}}};
    r.shortBy = missing;
    r.chunked = chunked;
    return r;
}

namespace {

// `zeros` zero bytes as raw deflate blocks ending on a byte boundary: with Z_FULL_FLUSH the
// compressor forgets what came before, so the same blocks can follow any others.
std::string deflatedZeros(size_t zeros, int flush)
{
    z_stream stream{};
    // Negative window bits give raw deflate with no zlib wrapper; the caller adds the gzip
    // framing.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::vector<Bytef> in(zeros, 0);
    // Room for the worst case plus some slack, so a single deflate call takes all input.
    std::string out(deflateBound(&stream, zeros) + 64, '\0');
    stream.next_in = in.data();
    stream.avail_in = static_cast<uInt>(zeros);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, flush);
    // Keeps only the bytes deflate wrote.
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    if (stream.avail_in != 0 || result == Z_STREAM_ERROR) {
        throw std::runtime_error("deflate failed");
    }
    return out;
}

void appendLittleEndian(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        // Least significant byte first.
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

} // namespace

Response gzipOfZeros(uint64_t zeros)
{
    // One deflated MiB repeated: a gigabyte's stream is made in a moment.
    constexpr size_t piece = 1024 * 1024;
    const std::string whole = deflatedZeros(piece, Z_FULL_FLUSH);
    const std::vector<Bytef> pieceOfZeros(piece, 0);
    const uLong pieceCrc = crc32(0L, pieceOfZeros.data(), piece);
    // The fixed ten-byte start of a gzip member; its trailer below is CRC-32 and length.
    std::string body("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    uLong crc = crc32(0L, Z_NULL, 0);
    // 2.5 MiB gives two whole pieces, then 512 KiB with Z_FINISH, which also ends the stream; for
    // whole MiBs the rest is 0 and only an empty final block follows.
    for (uint64_t left = zeros / piece; left > 0; --left) {
        body += whole;
        // Extends the CRC by one more piece without hashing the bytes again.
        crc = crc32_combine(crc, pieceCrc, piece);
    }
    const size_t rest = zeros % piece;
    body += deflatedZeros(rest, Z_FINISH);
    crc = crc32_combine(crc, crc32(0L, pieceOfZeros.data(), static_cast<uInt>(rest)), static_cast<z_off_t>(rest));
    appendLittleEndian(body, static_cast<uint32_t>(crc));
    // The gzip length field holds the size modulo 2^32, so the truncation keeps that.
    appendLittleEndian(body, static_cast<uint32_t>(zeros));
    Response r;
    r.body = std::move(body);
    // Not a type httplib compresses: the body goes out as it is.
    r.headers = {{"Content-Type", "application/octet-stream"}, {"Content-Encoding", "gzip"}};
    return r;
}

Server::Server(Tls tls)
    : m(std::make_unique<Impl>())
{
    m->tls = tls == Tls::SelfSigned;
    if (m->tls) {
        m->certificate = std::make_unique<SelfSigned>();
        m->http = std::make_unique<httplib::SSLServer>(m->certificate->cert, m->certificate->key);
    } else {
        m->http = std::make_unique<httplib::Server>();
    }
    // Every path, also the absolute targets a proxy receives; the body is read before these run.
    const auto handler = [impl = m.get()](const httplib::Request& in, httplib::Response& out) { impl->handle(in, out); };
    const std::string any = ".*";
    // Only these five methods get an answer.
    m->http->Get(any, handler).Post(any, handler).Put(any, handler).Delete(any, handler).Patch(any, handler);
    // The system picks the port; a value of 0 or less means binding failed.
    m->port = m->http->bind_to_any_port("127.0.0.1");
    if (m->port <= 0) {
        throw std::runtime_error("the fake HTTP server cannot listen on 127.0.0.1");
    }
    // The raw Impl pointer stays valid because the destructor joins this thread before m is freed.
    m->thread = std::thread([impl = m.get()] { impl->http->listen_after_bind(); });
    // stop() only reaches a server that already runs.
    while (!m->http->is_running()) {
        std::this_thread::yield();
    }
}

Server::~Server()
{
    {
        std::lock_guard lock(m->mutex);
        // Set under the lock so a waiting handler cannot miss it between its check and its wait.
        m->stopping = true;
    }
    m->changed.notify_all();
    // After the notify, stalled handlers and drips return, so stop() and the join can finish.
    m->http->stop();
    if (m->thread.joinable()) {
        m->thread.join();
    }
}

int Server::port() const
{
    return m->port;
}

std::string Server::url(const std::string& path) const
{
    return std::string(m->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m->port) + path;
}

void Server::respond(const std::string& path, Response response)
{
    std::lock_guard lock(m->mutex);
    m->byPath[path] = std::move(response);
}

void Server::respondByDefault(Response response)
{
    std::lock_guard lock(m->mutex);
    m->byDefault = std::move(response);
}

void Server::stall(bool on)
{
    {
        std::lock_guard lock(m->mutex);
        m->stalled = on;
    }
    m->changed.notify_all();
}

std::vector<Request> Server::requests() const
{
    std::lock_guard lock(m->mutex);
    return m->requests;
}

uint64_t Server::floodBytesSent() const
{
    return m->floodSent;
}

bool Server::waitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m->mutex);
    // False if the timeout passes first; a count of 0 returns true at once.
    return m->changed.wait_for(lock, timeout, [&] { return m->requests.size() >= count; });
}

// Bound to port 0 on loopback and never listening, so connections to it are refused; getsockname
// reads back the port chosen.
RefusingPort::RefusingPort()
    : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed here.
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        throw std::runtime_error("cannot bind a loopback port");
    }
    m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    ::close(m_fd);
}

} // namespace fakehttp
