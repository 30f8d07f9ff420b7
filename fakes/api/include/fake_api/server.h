// The fake API server of the remote-desktop function: accounts, login options, address books,
// device groups, users, accessible peers and audit notes, kept in memory and served on
// 127.0.0.1, so the account models and their pages run against real HTTP in tests and the
// try-out.
//
// Tests start it on port 0, set the scene with the calls below, script replies per route, and
// read the latest requests as they arrived. Every call is thread-safe: one mutex guards the whole state;
// handlers run on the HTTP library's threads. JSON crosses this header as text.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake_api {

// An account. A second step is asked after the password when `secondStep` is "email_check"
// (an e-mail code) or "tfa_check" (a two-factor code); `code` is the code it takes.
struct User {
    std::string name;
    std::string password;
    std::string displayName;
    std::string email;
    std::string avatar;
    int status = 1;  // 1 normal, 0 disabled, -1 unverified
    bool isAdmin = false;
    std::string secondStep;
    std::string code;
};

struct Options {
    int port = 0;       // 0: a free port chosen by the system
    bool demo = false;  // seed the demo account, groups, users and peers
    // The demo account's password (the program takes it from the environment).
    std::string demoPassword;
    bool log = false;  // one line per request on stderr: method, path, status (never bodies)
    // Keep the login's password and codes in the record of requests, for tests of what a client
    // sends; otherwise they are recorded as "***".
    bool recordSecrets = false;
};

// One scripted reply: taken, in order, by the next request whose method and path match,
// instead of what the route would answer.
struct Scripted {
    std::string method;  // empty: any
    std::string path;    // exact path, without the query
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // sent as it is: JSON, HTML, "NULL", "{}" or nothing
    std::string contentType = "application/json";
    std::chrono::milliseconds delay{0};
    // Holds the request unanswered until releaseStalled() or stop(), then answers as scripted.
    bool stall = false;
};

// A scripted reply of that status and body.
Scripted scripted(std::string method, std::string path, int status, std::string body,
                  std::string contentType = "application/json");
// A 200 reply with that body, held until releaseStalled() or stop().
Scripted stalled(std::string method, std::string path, std::string body = "");

// One request as a client sent it.
struct Received {
    std::string method;
    std::string path;   // as sent, without the query
    std::string query;  // raw, without "?"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
    // A query parameter, decoded; none when absent.
    std::optional<std::string> param(std::string_view name) const;
};

// A single sign-on provider's script: the state answers the stand-in engine reads one by one.
// An "auth_body" whose "user" names a known user gets a live token for that user.
struct SsoScript {
    std::string provider;
    std::vector<std::string> states;  // JSON texts
};

class Server final {
public:
    explicit Server(Options options = {});
    ~Server();  // stops
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1 and serves on its own thread. Throws std::runtime_error when it cannot.
    void start();
    // Stops serving, wakes stalled and delayed requests and joins. Safe to call twice.
    void stop();

    int port() const;
    std::string base() const;  // "http://127.0.0.1:<port>"

    // --- the scene ---------------------------------------------------------------------------
    void addUser(const User& user);
    // A token for that user, as a login would give; revokeToken makes it answer 401.
    std::string issueToken(std::string_view userName);
    void revokeToken(std::string_view token);
    // The texts GET /api/login-options answers ("oidc/github", "common-oidc/[...]").
    void setLoginOptions(std::vector<std::string> options);
    // The accessible lists, as JSON arrays of the items the routes page through (users as
    // records with "name", "display_name", ...; groups {"name"}; peers as the server's peers).
    void setDeviceGroups(std::string_view json);
    void setUsers(std::string_view json);
    void setPeers(std::string_view json);
    // The address books: "settings" (POST /api/ab/settings), "personal" guid, shared profiles,
    // each book's peers and tags, and the legacy document ("data" of GET /api/ab).
    void setAbSettings(std::string_view json);
    void setPersonalGuid(std::string_view guid);
    void setSharedProfiles(std::string_view json);
    void setBookPeers(std::string_view guid, std::string_view json);
    void setBookTags(std::string_view guid, std::string_view json);
    void setLegacyAb(std::string_view data);
    // Providers "/_fake/sso/start" accepts, each with its state answers.
    void addSsoProvider(const SsoScript& script);

    // --- scripted replies --------------------------------------------------------------------
    void script(const Scripted& reply);
    void clearScripts();
    void releaseStalled();

    // --- what happened -----------------------------------------------------------------------
    // The latest few hundred requests.
    std::vector<Received> received() const;
    // The requests of that method (empty: any) and path, in order.
    std::vector<Received> received(std::string_view method, std::string_view path) const;
    void clearReceived();
    // Requests now held by a stall.
    std::size_t stalledCount() const;
    // The whole state as JSON: "books" (per guid: peers, tags), "legacy", "tokens" (count),
    // "audits", "sso" (provider, cancels).
    std::string state() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The demo account's name and what --demo seeds besides it.
inline constexpr const char* kDemoUser = "demo";
void seedDemo(Server& server, const std::string& password);

}  // namespace fake_api
