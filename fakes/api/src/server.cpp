/*
 * Serves the fake API from in-memory state. Each request from the HTTP library becomes a Received
 * and goes into the log, with login secrets masked unless the options ask to keep them. It then
 * takes the first matching scripted reply, possibly stalled or delayed, or goes to route, which
 * dispatches by path and method to login, single sign-on, paged lists and address-book changes.
 * All state lives in Server::Impl under one mutex; serve holds it from logging through routing and
 * releases it only while waiting or before writing the response. The public setters parse their
 * JSON before locking and replace a piece of state whole.
 */
#include <fake_api/server.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

namespace fake_api {
namespace {

using json = nlohmann::ordered_json;

// ASCII case-insensitive equality, used for header names; different lengths answer false without
// scanning, and "authorization" equals "Authorization".
bool sameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Yields two lowercase hex digits per byte, high nibble first, so 0xA7 becomes "a7"; 16 bytes give
// the 32-character login secret, 24 the 48-character tokens.
std::string randomHex(std::size_t bytes)
{
    // Each thread gets its own generator, seeded once, so no generator state is shared between
    // threads.
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto b = static_cast<unsigned>(gen() & 0xFF);
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// Copies and comparisons of a JSON value recurse once per level: a body nested deeper than this
// is refused before it is parsed, so no request can exhaust the stack.
constexpr int kMaxBodyDepth = 64;
// The record of requests keeps the latest ones only.
constexpr std::size_t kKeptRequests = 300;
// Wrong e-mail or two-factor codes a login secret takes before it ends.
constexpr int kCodeTries = 3;

// Tracks bracket depth outside string literals only, so brackets inside strings do not count; a
// closer at depth 0 is ignored. With limit 64, the 65th consecutive "[" answers true. It checks
// depth alone, not whether the text is valid JSON.
bool nestedDeeperThan(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the character after a backslash, so an escaped quote does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// The login body as recorded: its password and codes replaced.
std::string withoutSecrets(const std::string& body)
{
    // A body nested too deep is recorded as empty instead of being parsed.
    if (nestedDeeperThan(body, kMaxBodyDepth)) return "";
    json j = json::parse(body, nullptr, false);
    // Text that is not JSON, or JSON that is not an object, is recorded unchanged.
    if (!j.is_object()) return body;
    // Only top-level keys are masked; a present key becomes "***" whatever its type.
    for (const char* key : {"password", "verificationCode", "tfaCode"})
        if (j.contains(key)) j[key] = "***";
    return j.dump();
}

// The non-throwing parse yields a discarded value on bad text, which is not an array, so any bad
// text ends in invalid_argument. The setters call this before locking, so a bad argument leaves
// the state as it was.
json parseArray(std::string_view text)
{
    json j = json::parse(text.begin(), text.end(), nullptr, false);
    if (!j.is_array()) throw std::invalid_argument("a JSON array is needed");
    return j;
}

// The "user" shape of the login answers and of /api/currentUser; "note" is always empty.
json userRecord(const User& u)
{
    return json{{"name", u.name},   {"display_name", u.displayName}, {"email", u.email}, {"avatar", u.avatar},
                {"note", ""},       {"status", u.status},            {"is_admin", u.isAdmin}};
}

// What a route answers before serve writes it; an empty body with an empty content type sets no
// content at all.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

Reply jsonReply(const json& j, int status = 200) { return {status, j.dump(), "application/json", {}}; }
// Errors default to status 200 with an "error" field; only the callers that pass a status send
// another one.
Reply errorReply(const std::string& text, int status = 200) { return jsonReply(json{{"error", text}}, status); }
// No body and no content type, so serve sends the status alone.
Reply emptyReply() { return {200, "", "", {}}; }

// One address book: its peers and its tags as JSON arrays, both empty by default.
struct Book {
    json peers = json::array();
    json tags = json::array();
};

}  // namespace

// No headers, no delay and no stall; stalled() builds on this.
Scripted scripted(std::string method, std::string path, int status, std::string body, std::string contentType)
{
    Scripted s;
    s.method = std::move(method);
    s.path = std::move(path);
    s.status = status;
    s.body = std::move(body);
    s.contentType = std::move(contentType);
    return s;
}

// The same 200 reply with the stall flag set, so it waits for releaseStalled() or stop().
Scripted stalled(std::string method, std::string path, std::string body)
{
    Scripted s = scripted(std::move(method), std::move(path), 200, std::move(body));
    s.stall = true;
    return s;
}

std::optional<std::string> Received::header(std::string_view name) const
{
    for (const auto& [k, v] : headers)
        if (sameText(k, name)) return v;
    return std::nullopt;
}

// Parses the raw query again on every call with the HTTP library's own query parser.
std::optional<std::string> Received::param(std::string_view name) const
{
    httplib::Params params;
    httplib::detail::parse_query_text(query, params);
    const auto it = params.find(std::string(name));
    if (it == params.end()) return std::nullopt;
    return it->second;
}

// The whole server state. The scene, tokens, pending logins, scripts and log are read and written
// only while holding mutex.
struct Server::Impl {
    explicit Impl(Options o) : options(std::move(o)) {}

    Options options;
    mutable std::mutex mutex;
    std::condition_variable wake;
    // Once set it is never cleared, so every later stall or delay wait ends at once.
    bool stopping = false;
    // How many requests are now waiting in a stall; stalledCount() reads it.
    std::size_t stalled = 0;
    // releaseStalled() bumps this. Each stalled request waits until the value differs from the one
    // it saw on arrival, so a release frees the requests already waiting but not those that stall
    // afterwards.
    std::uint64_t stallGeneration = 0;

    std::map<std::string, User> users;
    std::map<std::string, std::string> tokens;  // token -> user name
    json loginOptions = json::array();
    struct PendingLogin {
        std::string user;
        int wrongCodes = 0;
    };
    // Secret from the first step of a two-step login, mapped to its user and wrong-code count;
    // erased on success or after kCodeTries wrong codes.
    std::map<std::string, PendingLogin> pendingSecrets;
    json deviceGroups = json::array();
    json listUsers = json::array();
    json listPeers = json::array();
    json abSettings = json{{"max_peer_one_ab", 0}};
    std::string personalGuid;
    json sharedProfiles = json::array();
    std::map<std::string, Book> books;
    std::optional<std::string> legacy;
    json audits = json::array();
    // Provider name to its scripted state answers. Only one flow runs at a time: ssoRunning names
    // it and ssoNext indexes its next answer.
    std::map<std::string, std::vector<std::string>> ssoStates;
    std::string ssoRunning;
    std::size_t ssoNext = 0;
    int ssoCancels = 0;

    // Scripted replies in the order added; each one answers a single request and is then removed.
    std::vector<Scripted> scripts;
    // Received requests, trimmed from the front to the latest kKeptRequests.
    std::deque<Received> log;

    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    int port = 0;

    // The user of the request's bearer token, if it is a live one.
    std::optional<std::string> bearerUser(const Received& r) const
    {
        const std::string auth = r.header("Authorization").value_or("");
        const std::string prefix = "Bearer ";
        // The header must start with exactly "Bearer " (case-sensitive); the rest is looked up as
        // a token.
        if (auth.rfind(prefix, 0) != 0) return std::nullopt;
        const auto it = tokens.find(auth.substr(prefix.size()));
        if (it == tokens.end()) return std::nullopt;
        return it->second;
    }

    // "current" is a 1-based page clamped to at least 1. "pageSize" defaults to 100, and a value
    // of zero or below, or one that is not a number (atoi gives 0), also becomes 100. With 250
    // items, current=3 and pageSize=100: from=200, items 200..249 are sent with total 250; a page
    // past the end sends empty data with the same total.
    static Reply page(const json& items, const Received& r)
    {
        const int current = std::max(1, std::atoi(r.param("current").value_or("1").c_str()));
        int size = std::atoi(r.param("pageSize").value_or("100").c_str());
        if (size <= 0) size = 100;
        json data = json::array();
        const std::size_t from = std::size_t(current - 1) * std::size_t(size);
        for (std::size_t i = from; i < items.size() && i < from + std::size_t(size); ++i) data.push_back(items[i]);
        return jsonReply(json{{"total", items.size()}, {"data", data}});
    }

    // Two flows: "account" checks the name and password and may open a second step; "email_code"
    // completes that step with its secret and code.
    Reply login(const Received& r)
    {
        const json body = json::parse(r.body, nullptr, false);
        if (!body.is_object()) return errorReply("Invalid request", 400);
        const std::string type = body.value("type", "");
        if (type == "email_code") {
            const std::string secret = body.value("secret", "");
            const auto it = pendingSecrets.find(secret);
            if (it == pendingSecrets.end()) return errorReply("Invalid secret", 401);
            const User& u = users.at(it->second.user);
            // Which field carries the code depends on the user's second step: tfaCode for
            // "tfa_check", verificationCode otherwise.
            const std::string code = u.secondStep == "tfa_check" ? body.value("tfaCode", "")
                                                                 : body.value("verificationCode", "");
            if (code != u.code) {
                // With kCodeTries 3, the third wrong code erases the secret, so the next try with
                // it answers "Invalid secret" 401. A wrong code itself is answered with status
                // 200.
                if (++it->second.wrongCodes >= kCodeTries) pendingSecrets.erase(it);
                return errorReply("Wrong code");
            }
            pendingSecrets.erase(it);
            return tokenAnswer(u);
        }
        if (type != "account") return errorReply("Invalid login type", 400);
        const auto it = users.find(body.value("username", ""));
        // An empty stored password never matches, so a user without one (the demo account with no
        // password in the environment) cannot log in.
        if (it == users.end() || it->second.password != body.value("password", "") || it->second.password.empty())
            return errorReply("Wrong credentials", 401);
        const User& u = it->second;
        // Only status 0 is refused; an unverified (-1) account logs in.
        if (u.status == 0) return errorReply("User is disabled", 401);
        if (!u.secondStep.empty()) {
            const std::string secret = randomHex(16);
            pendingSecrets[secret] = PendingLogin{u.name, 0};
            // The answer type is "email_check" for both kinds of second step; "tfa_type" is added
            // only for the other kinds, such as "tfa_check".
            json answer{{"type", "email_check"}, {"secret", secret}, {"user", userRecord(u)}};
            if (u.secondStep != "email_check") answer["tfa_type"] = u.secondStep;
            return jsonReply(answer);
        }
        return tokenAnswer(u);
    }

    Reply tokenAnswer(const User& u)
    {
        // Every login adds a new token; tokens stay live until logout or revokeToken.
        const std::string token = randomHex(24);
        tokens[token] = u.name;
        return jsonReply(json{{"type", "access_token"}, {"access_token", token}, {"user", userRecord(u)}});
    }

    // Checks with count first, so looking up an unknown guid does not create an empty book through
    // operator[].
    Book* bookOf(const std::string& guid) { return books.count(guid) ? &books[guid] : nullptr; }

    // A shared book's rule (1 read, 2 read and write, 3 full control); the personal book is the
    // owner's own.
    int ruleOf(const std::string& guid) const
    {
        // The personal book answers 3; a shared book takes its profile's "rule", 1 when the field
        // is absent; an unknown guid answers 0.
        if (guid == personalGuid) return 3;
        for (const json& p : sharedProfiles)
            if (p.value("guid", "") == guid) return p.value("rule", 1);
        return 0;
    }

    Reply bookChange(const std::string& verb, const std::string& guid, const Received& r)
    {
        Book* book = bookOf(guid);
        if (!book) return errorReply("Address book not found");
        // A read-only book (rule 1) or an unknown one refuses every change with status 200 and "No
        // permission".
        if (ruleOf(guid) < 2) return errorReply("No permission");
        const json body = json::parse(r.body, nullptr, false);
        if (verb == "peer/add") {
            const int limit = abSettings.value("max_peer_one_ab", 0);
            // A limit of 0 means no limit; with max_peer_one_ab 2 and two peers, a third add
            // answers "exceed_max_devices".
            if (limit > 0 && int(book->peers.size()) >= limit) return errorReply("exceed_max_devices");
            if (!body.is_object() || !body.contains("id") || !body["id"].is_string())
                return errorReply("Invalid peer", 400);
            // A peer whose id is already in the book is refused instead of added twice.
            for (const json& p : book->peers)
                if (p.value("id", "") == body.value("id", "")) return errorReply("Peer already exists");
            book->peers.push_back(body);
        } else if (verb == "peer/update") {
            if (!body.is_object() || !body.contains("id") || !body["id"].is_string())
                return errorReply("Invalid peer", 400);
            // Merges every key of the body into the peer with that id; an unknown id changes
            // nothing and still gets an empty success reply.
            for (json& p : book->peers)
                if (p.value("id", "") == body.value("id", ""))
                    for (const auto& [k, v] : body.items()) p[k] = v;
        } else if (verb == "peer/delete") {
            // The body is a list of ids; peers whose id appears in it are removed, and ids that
            // match no peer are ignored.
            if (!body.is_array()) return errorReply("Invalid list", 400);
            json kept = json::array();
            for (const json& p : book->peers)
                if (std::find(body.begin(), body.end(), p.value("id", "")) == body.end()) kept.push_back(p);
            book->peers = kept;
        } else if (verb == "tag/add" || verb == "tag/update") {
            if (!body.is_object() || !body.contains("name") || !body["name"].is_string() ||
                (body.contains("color") && !body["color"].is_number_integer()))
                return errorReply("Invalid tag", 400);
            // Add and update share this step: a tag of that name gets the body's color, or 0
            // without one. Add appends the body only when no tag matched; update of an unknown
            // name changes nothing.
            bool found = false;
            for (json& t : book->tags)
                if (t.value("name", "") == body.value("name", "")) {
                    t["color"] = body.value("color", 0);
                    found = true;
                }
            if (!found && verb == "tag/add") book->tags.push_back(body);
        } else if (verb == "tag/rename") {
            if (!body.is_object()) return errorReply("Invalid tag", 400);
            // A rename applies both to the tag list and to every peer's tag names equal to the old
            // one.
            const std::string from = body.value("old", ""), to = body.value("new", "");
            for (json& t : book->tags)
                if (t.value("name", "") == from) t["name"] = to;
            for (json& p : book->peers)
                if (p.contains("tags") && p["tags"].is_array())
                    for (json& t : p["tags"])
                        if (t == from) t = to;
        } else if (verb == "tag/delete") {
            if (!body.is_array()) return errorReply("Invalid list", 400);
            json kept = json::array();
            for (const json& t : book->tags)
                if (std::find(body.begin(), body.end(), t.value("name", "")) == body.end()) kept.push_back(t);
            book->tags = kept;
        }
        return emptyReply();
    }

    // "start" picks the provider named by "op" and rewinds its answers; "cancel" counts the cancel
    // and ends the flow; any other verb reads the next state answer.
    Reply sso(const std::string& verb, const Received& r)
    {
        if (verb == "start") {
            const json body = json::parse(r.body, nullptr, false);
            const std::string op = body.is_object() ? body.value("op", "") : "";
            if (!ssoStates.count(op)) return errorReply("Unknown provider", 400);
            ssoRunning = op;
            ssoNext = 0;
            return emptyReply();
        }
        if (verb == "cancel") {
            ++ssoCancels;
            ssoRunning.clear();
            return emptyReply();
        }
        // state: the next scripted answer, "" when none runs or none is left.
        if (ssoRunning.empty()) return {200, "", "text/plain", {}};
        // Read through operator[], which cannot create an entry here because ssoRunning was
        // checked against ssoStates at start.
        const auto& states = ssoStates[ssoRunning];
        if (ssoNext >= states.size()) return {200, "", "text/plain", {}};
        std::string answer = states[ssoNext++];
        // A result body for a known user carries a live token, as the provider's login would.
        json parsed = json::parse(answer, nullptr, false);
        // The token is put into auth_body only when its user is known; any other answer is sent as
        // scripted.
        if (parsed.is_object() && parsed.contains("auth_body") && parsed["auth_body"].is_object()) {
            json& body = parsed["auth_body"];
            if (body.contains("user") && body["user"].is_object()) {
                const auto it = users.find(body["user"].value("name", ""));
                if (it != users.end()) {
                    const std::string token = randomHex(24);
                    tokens[token] = it->first;
                    body["access_token"] = token;
                    answer = parsed.dump();
                }
            }
        }
        return {200, answer, "text/plain", {}};
    }

    // Under the lock: what the route answers.
    Reply route(const Received& r)
    {
        const std::string& m = r.method;
        const std::string& p = r.path;
        if (nestedDeeperThan(r.body, kMaxBodyDepth)) return errorReply("Invalid request: nested too deep", 400);
        if (p == "/api/login" && m == "POST") return login(r);
        if (p == "/api/login-options" && m == "GET") return jsonReply(loginOptions);
        // Eleven characters strip "/_fake/sso/", so "/_fake/sso/start" yields "start".
        if (p.rfind("/_fake/sso/", 0) == 0) return sso(p.substr(11), r);

        const bool known = p == "/api/logout" || p == "/api/currentUser" || p.rfind("/api/ab", 0) == 0 ||
                           p == "/api/device-group/accessible" || p == "/api/users" || p == "/api/peers" ||
                           p == "/api/audit";
        if (!known) return {404, "Not Found", "text/plain", {}};
        const std::optional<std::string> user = bearerUser(r);
        if (!user) return errorReply("Invalid token", 401);

        if (p == "/api/logout") {
            // The header is present, since bearerUser found its token; seven characters drop
            // "Bearer ".
            tokens.erase(r.header("Authorization")->substr(7));
            return emptyReply();
        }
        // Answers for any method.
        if (p == "/api/currentUser") return jsonReply(userRecord(users.at(*user)));
        if (p == "/api/device-group/accessible" && m == "GET") return page(deviceGroups, r);
        if (p == "/api/users" && m == "GET") return page(listUsers, r);
        if (p == "/api/peers" && m == "GET") return page(listPeers, r);
        if (p == "/api/audit" && m == "PUT") {
            audits.push_back(json::parse(r.body, nullptr, false));
            return emptyReply();
        }
        if (p == "/api/ab/settings" && m == "POST") return jsonReply(abSettings);
        if (p == "/api/ab/personal" && m == "POST") {
            if (personalGuid.empty()) return errorReply("Not found", 404);
            return jsonReply(json{{"guid", personalGuid}});
        }
        if (p == "/api/ab/shared/profiles" && m == "POST") return page(sharedProfiles, r);
        if (p == "/api/ab/peers" && m == "POST") {
            // The book guid comes from the "ab" query parameter, not the body.
            Book* book = bookOf(r.param("ab").value_or(""));
            if (!book) return errorReply("Address book not found");
            return page(book->peers, r);
        }
        if (p == "/api/ab") {
            if (m == "GET") {
                if (!legacy) return jsonReply(json::object());
                return jsonReply(json{{"updated_at", "2026-01-01 00:00:00"}, {"data", *legacy}});
            }
            if (m == "POST") {
                const json body = json::parse(r.body, nullptr, false);
                if (!body.is_object() || !body.contains("data") || !body["data"].is_string())
                    return errorReply("Invalid address book", 400);
                legacy = body["data"].get<std::string>();
                return emptyReply();
            }
        }
        // Method and path prefixes; the rest of the path is the book guid. For example, "PUT
        // /api/ab/peer/update/shared-suporte" gives verb "peer/update" and guid "shared-suporte".
        // A known path with a method that none of these matches answers 404 after the token check.
        static const std::vector<std::pair<std::string, std::string>> changes = {
            {"POST /api/ab/tags/", "tags"},          {"POST /api/ab/peer/add/", "peer/add"},
            {"PUT /api/ab/peer/update/", "peer/update"}, {"DELETE /api/ab/peer/", "peer/delete"},
            {"POST /api/ab/tag/add/", "tag/add"},    {"PUT /api/ab/tag/rename/", "tag/rename"},
            {"PUT /api/ab/tag/update/", "tag/update"}, {"DELETE /api/ab/tag/", "tag/delete"},
        };
        const std::string key = m + " " + p;
        for (const auto& [prefix, verb] : changes) {
            if (key.rfind(prefix, 0) != 0) continue;
            const std::string guid = key.substr(prefix.size());
            if (verb == "tags") {
                Book* book = bookOf(guid);
                return book ? jsonReply(book->tags) : errorReply("Address book not found");
            }
            return bookChange(verb, guid, r);
        }
        return {404, "Not Found", "text/plain", {}};
    }

    void serve(const httplib::Request& req, httplib::Response& res)
    {
        Received r;
        r.method = req.method;
        // The target includes the query; it is split at the first "?".
        const std::size_t q = req.target.find('?');
        r.path = req.target.substr(0, q);
        r.query = q == std::string::npos ? "" : req.target.substr(q + 1);
        for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
        r.body = req.body;

        // The lock is held from logging through routing, so requests are handled one at a time and
        // the log follows the order in which they took the lock.
        std::unique_lock lock(mutex);
        log.push_back(r);
        // Only the logged copy is masked; r keeps the real body for route.
        if (r.path == "/api/login" && !options.recordSecrets) log.back().body = withoutSecrets(r.body);
        while (log.size() > kKeptRequests) log.pop_front();
        std::optional<Scripted> scripted;
        // The first match in the order added wins; an empty method matches any method, and the
        // path must match exactly.
        for (auto it = scripts.begin(); it != scripts.end(); ++it) {
            if ((it->method.empty() || it->method == r.method) && it->path == r.path) {
                scripted = *it;
                scripts.erase(it);
                break;
            }
        }
        Reply reply;
        if (scripted) {
            if (scripted->stall) {
                ++stalled;
                const std::uint64_t generation = stallGeneration;
                // Waiting releases the mutex, so other requests and releaseStalled() can run
                // meanwhile.
                wake.wait(lock, [&] { return stopping || stallGeneration != generation; });
                --stalled;
            }
            // The delay follows any stall; only stop() cuts it short, since releaseStalled() does
            // not change its condition.
            if (scripted->delay.count() > 0) wake.wait_for(lock, scripted->delay, [&] { return stopping; });
            reply = {scripted->status, scripted->body, scripted->contentType, scripted->headers};
        } else {
            try {
                reply = route(r);
            } catch (const json::exception&) {
                // A field of another type than the route reads.
                reply = errorReply("Invalid request: a field has the wrong type", 400);
            }
        }
        // Unlocked before logging and writing the response, so slow clients do not hold the state.
        lock.unlock();
        if (options.log) std::fprintf(stderr, "%s %s %d\n", r.method.c_str(), r.path.c_str(), reply.status);
        res.status = reply.status;
        for (const auto& [k, v] : reply.headers) res.set_header(k, v);
        // Content is set only when there is a body or a content type, so emptyReply sends a bare
        // status.
        if (!reply.contentType.empty() || !reply.body.empty())
            res.set_content(reply.body, reply.contentType.empty() ? "text/plain" : reply.contentType.c_str());
    }
};

Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options)))
{
    // The demo scene is seeded through the public setters before start, so it is in place before
    // the first request.
    if (impl_->options.demo) seedDemo(*this, impl_->options.demoPassword);
}

Server::~Server() { stop(); }

// The handler holds Impl by reference, and every method and path goes to serve.
void Server::start()
{
    Impl& i = *impl_;
    i.http = std::make_unique<httplib::Server>();
    auto handler = [&i](const httplib::Request& req, httplib::Response& res) { i.serve(req, res); };
    i.http->Get(".*", handler);
    i.http->Post(".*", handler);
    i.http->Put(".*", handler);
    i.http->Delete(".*", handler);
    i.http->Patch(".*", handler);
    i.port = i.http->bind_to_any_port("127.0.0.1");
    if (i.port <= 0) throw std::runtime_error("cannot bind 127.0.0.1");
    i.thread = std::thread([&i] { i.http->listen_after_bind(); });
    while (!i.http->is_running()) std::this_thread::yield();
}

void Server::stop()
{
    Impl& i = *impl_;
    {
        std::lock_guard lock(i.mutex);
        // Set under the lock before notifying, so a waiter cannot miss it between its check and
        // its wait.
        i.stopping = true;
    }
    i.wake.notify_all();
    if (i.http) i.http->stop();
    if (i.thread.joinable()) i.thread.join();
}

int Server::port() const { return impl_->port; }
std::string Server::base() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void Server::addUser(const User& user)
{
    std::lock_guard lock(impl_->mutex);
    impl_->users[user.name] = user;
}

std::string Server::issueToken(std::string_view userName)
{
    std::lock_guard lock(impl_->mutex);
    // Unknown users are refused, so every token maps to an existing user.
    if (!impl_->users.count(std::string(userName))) throw std::invalid_argument("no such user");
    const std::string token = randomHex(24);
    impl_->tokens[token] = std::string(userName);
    return token;
}

void Server::revokeToken(std::string_view token)
{
    std::lock_guard lock(impl_->mutex);
    impl_->tokens.erase(std::string(token));
}

void Server::setLoginOptions(std::vector<std::string> options)
{
    std::lock_guard lock(impl_->mutex);
    impl_->loginOptions = json(options);
}

void Server::setDeviceGroups(std::string_view text)
{
    json j = parseArray(text);
    std::lock_guard lock(impl_->mutex);
    impl_->deviceGroups = std::move(j);
}

void Server::setUsers(std::string_view text)
{
    json j = parseArray(text);
    std::lock_guard lock(impl_->mutex);
    impl_->listUsers = std::move(j);
}

void Server::setPeers(std::string_view text)
{
    json j = parseArray(text);
    std::lock_guard lock(impl_->mutex);
    impl_->listPeers = std::move(j);
}

void Server::setAbSettings(std::string_view text)
{
    json j = json::parse(text.begin(), text.end(), nullptr, false);
    if (!j.is_object()) throw std::invalid_argument("a JSON object is needed");
    std::lock_guard lock(impl_->mutex);
    impl_->abSettings = std::move(j);
}

void Server::setPersonalGuid(std::string_view guid)
{
    std::lock_guard lock(impl_->mutex);
    impl_->personalGuid = std::string(guid);
    // Creates an empty book for the guid if none exists; a book already there keeps its contents.
    impl_->books[impl_->personalGuid];
}

void Server::setSharedProfiles(std::string_view text)
{
    json j = parseArray(text);
    std::lock_guard lock(impl_->mutex);
    impl_->sharedProfiles = std::move(j);
    // Each profile's book is created empty if missing; books of earlier profiles are not removed.
    for (const json& p : impl_->sharedProfiles) impl_->books[p.value("guid", "")];
}

void Server::setBookPeers(std::string_view guid, std::string_view text)
{
    json j = parseArray(text);
    std::lock_guard lock(impl_->mutex);
    // Creates the book for any guid, listed in a profile or not.
    impl_->books[std::string(guid)].peers = std::move(j);
}

void Server::setBookTags(std::string_view guid, std::string_view text)
{
    json j = parseArray(text);
    std::lock_guard lock(impl_->mutex);
    impl_->books[std::string(guid)].tags = std::move(j);
}

void Server::setLegacyAb(std::string_view data)
{
    std::lock_guard lock(impl_->mutex);
    impl_->legacy = std::string(data);
}

void Server::addSsoProvider(const SsoScript& script)
{
    std::lock_guard lock(impl_->mutex);
    // Replaces that provider's answers but does not rewind a flow already running.
    impl_->ssoStates[script.provider] = script.states;
}

void Server::script(const Scripted& reply)
{
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.push_back(reply);
}

void Server::clearScripts()
{
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.clear();
}

void Server::releaseStalled()
{
    {
        std::lock_guard lock(impl_->mutex);
        // Bumped under the lock and notified after, so only requests already stalled see the
        // change.
        ++impl_->stallGeneration;
    }
    impl_->wake.notify_all();
}

std::vector<Received> Server::received() const
{
    std::lock_guard lock(impl_->mutex);
    return {impl_->log.begin(), impl_->log.end()};
}

std::vector<Received> Server::received(std::string_view method, std::string_view path) const
{
    std::lock_guard lock(impl_->mutex);
    std::vector<Received> out;
    for (const Received& r : impl_->log)
        if ((method.empty() || r.method == method) && r.path == path) out.push_back(r);
    return out;
}

void Server::clearReceived()
{
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

std::size_t Server::stalledCount() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->stalled;
}

std::string Server::state() const
{
    std::lock_guard lock(impl_->mutex);
    json books = json::object();
    // Every book with its peers and tags; the tokens appear only as their count.
    for (const auto& [guid, b] : impl_->books) books[guid] = json{{"peers", b.peers}, {"tags", b.tags}};
    json out{{"books", books},
             {"legacy", impl_->legacy ? json(*impl_->legacy) : json(nullptr)},
             {"tokens", impl_->tokens.size()},
             {"audits", impl_->audits},
             {"sso", json{{"running", impl_->ssoRunning}, {"cancels", impl_->ssoCancels}}}};
    return out.dump();
}

}  // namespace fake_api
