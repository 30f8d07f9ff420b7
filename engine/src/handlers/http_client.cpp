/*
 * Sends one HTTP or HTTPS request with cpp-httplib and returns an Outcome holding the status,
 * lowercased headers and body, or an error text. send checks the method, parses the URL, allows
 * plain http only to loopback hosts and rejects bad headers before connecting. It then sets
 * timeouts, certificate verification and an optional http proxy. The body is collected into a
 * local buffer bounded by replyLimit, and the stop token can end the transfer midway. tooLargeText
 * words the limit for the error.
 */
#include "handlers/http_client.h"

#include <arpa/inet.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <regex>

namespace dz::http {

namespace {

// Seconds to connect, then seconds allowed for each read and each write.
constexpr time_t kConnectSeconds = 10;
constexpr time_t kTransferSeconds = 30;

struct Target {
    std::string scheme;
    std::string host;
    int port = 0;
    std::string pathAndQuery;
};

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// scheme://host[:port][/path][?query]; no blanks, controls or fragment.
std::optional<Target> parse(const std::string& url)
{
    // Groups: 1 scheme, 2 host (a bracketed IPv6 address, or a name without / ? # : [ ] @, so no
    // user info), 3 an optional port of up to five digits, 4 an optional path or query.
    static const std::regex form(R"(^([A-Za-z][A-Za-z0-9+.-]*)://(\[[0-9A-Fa-f:.]+\]|[^/?#:\[\]@]+)(?::([0-9]{1,5}))?([/?][^#]*)?$)");
    // Bytes up to space and DEL fail before the regex; bytes of 0x80 and above pass on to it.
    if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; })) {
        return std::nullopt;
    }
    std::smatch m;
    if (!std::regex_match(url, m, form)) {
        return std::nullopt;
    }
    Target t;
    t.scheme = lower(m[1].str());
    t.host = m[2].str();
    t.port = m[3].matched ? std::stoi(m[3].str()) : (t.scheme == "https" ? 443 : 80);
    t.pathAndQuery = m[4].matched ? m[4].str() : "/";
    if (t.pathAndQuery.front() == '?') {
        t.pathAndQuery.insert(0, "/");
    }
    // Five digits admit 0 and 65536 to 99999; this check rejects them.
    if (t.port <= 0 || t.port > 65535) {
        return std::nullopt;
    }
    return t;
}

bool isLoopback(const std::string& host)
{
    if (lower(host) == "localhost") {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    // IPv6 hosts come from parse with their brackets, which are stripped before inet_pton; "[::1]"
    // is loopback.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        in6_addr v6{};
        return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

// ASCII only, whatever the process's locale: under a single-byte locale isalnum takes the
// bytes of an accented letter as letters.
bool isToken(const std::string& name)
{
    static const std::string extra = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               extra.find(static_cast<char>(c)) != std::string::npos;
    });
}

// A line break in a header would start another header or the body. Names the header, never its
// value; a name that is no token is shown with its control characters escaped.
std::optional<std::string> headerProblem(const std::string& name, const std::string& value)
{
    if (!isToken(name)) {
        std::string shown;
        for (unsigned char c : name) {
            if (c < 0x20 || c == 0x7f) {
                static const char* hex = "0123456789abcdef";
                // A line feed in a name is shown as \x0a.
                shown += std::string("\\x") + hex[c >> 4] + hex[c & 15];
            } else {
                shown += static_cast<char>(c);
            }
        }
        return "invalid header name \"" + shown + "\"";
    }
    // The length 3 keeps the NUL in the set of characters searched for.
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        return "invalid value of the header " + name + ": it holds CR, LF or NUL";
    }
    return std::nullopt;
}

Outcome failure(std::string why)
{
    Outcome o;
    o.error = std::move(why);
    return o;
}

} // namespace

std::string tooLargeText(size_t replyLimit)
{
    constexpr size_t kKiB = 1024;
    constexpr size_t kMiB = kKiB * kKiB;
    // 16777216 gives "16 MiB", 2048 "2 KiB", 1536 "1536 bytes" and 0 "0 bytes".
    const std::string size = replyLimit % kMiB == 0 && replyLimit > 0 ? std::to_string(replyLimit / kMiB) + " MiB"
                             : replyLimit % kKiB == 0 && replyLimit > 0 ? std::to_string(replyLimit / kKiB) + " KiB"
                                                                        : std::to_string(replyLimit) + " bytes";
    return "the reply is larger than " + size;
}

Outcome send(const std::string& url, const std::string& method, const std::optional<std::string>& body,
             const std::map<std::string, std::string>& headers, const Proxy& proxy, size_t replyLimit,
             std::stop_token stop)
{
    // Only these lowercase names are accepted; "GET" fails as unsupported.
    static const std::map<std::string, std::string> methods = {
        {"get", "GET"}, {"post", "POST"}, {"put", "PUT"}, {"delete", "DELETE"}};
    const auto verb = methods.find(method);
    if (verb == methods.end()) {
        return failure("unsupported method " + method);
    }
    const auto target = parse(url);
    if (!target || (target->scheme != "http" && target->scheme != "https")) {
        return failure("not an http or https URL");
    }
    // Tokens travel in these requests: in the clear only to this computer.
    if (target->scheme == "http" && !isLoopback(target->host)) {
        return failure("plain http is allowed only to loopback addresses");
    }

    for (const auto& [name, value] : headers) {
        if (auto problem = headerProblem(name, value)) {
            return failure(std::move(*problem));
        }
    }

    // The base URL is rebuilt from the parsed parts; an IPv6 host keeps its brackets.
    httplib::Client client(target->scheme + "://" + target->host + ":" + std::to_string(target->port));
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(kConnectSeconds);
    client.set_read_timeout(kTransferSeconds);
    client.set_write_timeout(kTransferSeconds);
    // The path and query are sent as the caller wrote them, not encoded again.
    client.set_url_encode(false);
    if (!proxy.address.empty()) {
        const auto p = parse(proxy.address);
        // The proxy must itself be an http URL; only its host and port are used.
        if (!p || p->scheme != "http") {
            return failure("only http:// proxies are supported by the stand-in engine");
        }
        client.set_proxy(p->host, p->port);
        if (!proxy.username.empty()) {
            client.set_proxy_basic_auth(proxy.username, proxy.password);
        }
    }

    httplib::Request request;
    request.method = verb->second;
    request.path = target->pathAndQuery;
    for (const auto& [name, value] : headers) {
        request.headers.emplace(name, value);
    }
    // A missing or empty body sends no body and no length.
    if (body && !body->empty()) {
        // Given through a provider, so the client adds no Content-Type the caller did not give.
        auto content = std::make_shared<const std::string>(*body);
        request.content_length_ = content->size();
        request.content_provider_ = [content](size_t offset, size_t length, httplib::DataSink& sink) {
            // Writes from the offset at most what remains of the body.
            return sink.write(content->data() + offset, std::min(length, content->size() - offset));
        };
    }
    // The body is collected here rather than by the client, which would keep all of it: the
    // request ends once the reply says or shows it is longer than the limit.
    std::string received;
    bool tooLarge = false;
    request.response_handler = [&](const httplib::Response& r) {
        // A declared Content-Length above the limit ends the request before any body is read.
        tooLarge = r.has_header("Content-Length") && r.get_header_value<uint64_t>("Content-Length") > replyLimit;
        return !tooLarge;
    };
    request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
        // received never exceeds replyLimit, so the subtraction cannot wrap. With 10 bytes of room
        // left, a chunk of 20 ends the transfer.
        if (length > replyLimit - received.size()) {
            tooLarge = true;
            return false;
        }
        received.append(data, length);
        return true;
    };
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    // Registered before the send: a stop requested during the transfer stops the client, and one
    // already requested runs the callback at once.
    std::stop_callback cancel(stop, [&client] { client.stop(); });
    if (stop.stop_requested() || !client.send(request, response, error)) {
        // The error names the stop first, then the size limit, then httplib's error.
        return failure(stop.stop_requested() ? "stopped" : tooLarge ? tooLargeText(replyLimit) : httplib::to_string(error));
    }

    Outcome o;
    o.ok = true;
    // Any status, 4xx and 5xx included, counts as ok; callers check the status themselves.
    o.status = response.status;
    o.body = std::move(received);
    for (const auto& [name, value] : response.headers) {
        auto& v = o.headers[lower(name)];
        // Repeated headers are joined under one lowercase name: "Via: a" and "via: b" give "a, b".
        v += (v.empty() ? "" : ", ") + value;
    }
    return o;
}

} // namespace dz::http
