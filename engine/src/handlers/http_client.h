#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

// One HTTP request for main_http_request, sent with cpp-httplib.
namespace dz::http {

struct Outcome {
    bool ok = false;
    // Why it failed; names no URL, header value or body (they carry tokens).
    std::string error;
    int status = 0;
    std::string body;
    // Names in lower case; repeated headers joined with ", ".
    std::map<std::string, std::string> headers;
};

struct Proxy {
    // "http://host:port"; empty for none.
    std::string address;
    std::string username;
    std::string password;
};

// Sends the request and waits for the answer, a failure or `stop`. `method` is "get", "post",
// "put" or "delete". Server certificates are verified against the system's trust store; plain
// http is refused for hosts other than the loopback addresses. A reply body longer than
// `replyLimit` bytes (declared, or found while reading) fails the request as soon as that is
// known; nothing past the limit is kept.
Outcome send(const std::string& url, const std::string& method, const std::optional<std::string>& body,
             const std::map<std::string, std::string>& headers, const Proxy& proxy, size_t replyLimit,
             std::stop_token stop);

// "the reply is larger than 16 MiB": the failure of a reply past its limit.
std::string tooLargeText(size_t replyLimit);

} // namespace dz::http
