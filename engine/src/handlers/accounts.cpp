// The API server's address, single sign-on, the device description and HTTP requests carried
// for the application: each request runs on a worker, and main_get_http_status reads its
// state under the same URL.
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "core/family_state.h"
#include "core/json_text.h"
#include "core/log.h"
#include "core/scenario.h"
#include "core/stores.h"
#include "core/workers.h"
#include "handlers/http_client.h"
#include "handlers/install.h"

namespace dz {

namespace {

using nlohmann::json;

// The answer of main_get_http_status while a request runs.
const char* kPending = " ";

// Replies of the API server come in pages of 100 entries, or as one legacy address book: a few
// megabytes at the very most. The application copies the status text whole (a body of control
// bytes grows sixfold in it), so the limit keeps that bounded too.
constexpr size_t kApiReplyLimit = 16 * 1024 * 1024;
// The sign-on provider answers with a small state object.
constexpr size_t kSignOnReplyLimit = 1024 * 1024;

struct Status {
    uint64_t generation = 0;
    std::string text;
};

struct AccountsState {
    std::mutex mutex;
    uint64_t lastGeneration = 0;
    // A URL has a status from its request until the final answer was read once; no entry means
    // the request failed (or was never made).
    std::map<std::string, Status> statuses;
    int requests = 0;
};

AccountsState& state()
{
    static AccountsState s;
    return s;
}

std::string apiServer()
{
    const std::string option = stores::get(StoreId::Server, "api-server");
    return option.empty() ? scenario()->global.apiServer : option;
}

std::string replyText(const http::Outcome& o)
{
    json headers = json::object();
    for (const auto& [k, v] : o.headers) {
        headers[k] = v;
    }
    // A body that is not UTF-8 must not make the reply unreadable.
    return jsonText(json{{"status_code", o.status}, {"body", o.body}, {"headers", headers}});
}

void runRequest(const std::string& url, uint64_t generation, const std::string& method,
                const std::optional<std::string>& body, const std::map<std::string, std::string>& headers,
                std::stop_token stop)
{
    const http::Proxy proxy{stores::get(StoreId::Socks, "proxy"), stores::get(StoreId::Socks, "username"),
                            stores::get(StoreId::Socks, "password")};
    const http::Outcome outcome = http::send(url, method, body, headers, proxy, kApiReplyLimit, stop);
    if (!outcome.ok) {
        log::line("main_http_request failed: " + outcome.error);
    }
    const std::string text = outcome.ok ? replyText(outcome) : std::string();
    // The final state replaces the pending marker in one step; a newer request for the same
    // URL owns the status from its start.
    AccountsState& s = state();
    std::lock_guard lock(s.mutex);
    const auto it = s.statuses.find(url);
    if (it == s.statuses.end() || it->second.generation != generation) {
        return;
    }
    if (outcome.ok) {
        it->second.text = text;
    } else {
        s.statuses.erase(it);
    }
}

// A sign-on step against the fake API server's provider: "start", "state" or "cancel", run on a
// worker so the caller's thread never waits on the network. A state answer that carries an
// "auth_body" with a token stores the token first, as the engine does after a sign-on.
void ssoStep(const Reply& r, const std::string& step, const std::optional<std::string>& body)
{
    workers::start([r, step, body](std::stop_token stop) {
        const std::string base = apiServer();
        if (base.empty()) {
            r.fail("ACCOUNT_AUTH", "no API server");
            return;
        }
        const http::Proxy proxy{stores::get(StoreId::Socks, "proxy"), stores::get(StoreId::Socks, "username"),
                                stores::get(StoreId::Socks, "password")};
        const http::Outcome o = http::send(base + "/_fake/sso/" + step, body ? "post" : "get", body,
                                           {{"Content-Type", "application/json"}}, proxy, kSignOnReplyLimit, stop);
        if (!o.ok) {
            r.fail("ACCOUNT_AUTH", o.error);
            return;
        }
        if (o.status != 200) {
            r.fail("ACCOUNT_AUTH", "account authentication refused: HTTP " + std::to_string(o.status));
            return;
        }
        if (step != "state") {
            r.ok();
            return;
        }
        json state;
        try {
            state = parseOutsideJson(o.body);
        } catch (const JsonTooDeep& e) {
            r.fail("ACCOUNT_AUTH", e.what());
            return;
        }
        if (state.is_object() && state.contains("auth_body") && state["auth_body"].is_object()) {
            const json& auth = state["auth_body"];
            if (auth.contains("access_token") && auth["access_token"].is_string()) {
                stores::set(StoreId::Local, "access_token", auth["access_token"].get<std::string>());
            }
        }
        r.ok(Value(o.body));
    });
}

// The header argument: a JSON object of texts.
std::optional<std::map<std::string, std::string>> headerMap(const std::string& text)
{
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object()) {
        return std::nullopt;
    }
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : j.items()) {
        if (!v.is_string()) {
            return std::nullopt;
        }
        out[k] = v.get<std::string>();
    }
    return out;
}

} // namespace

void installAccountHandlers(HandlerTable& t)
{
    registerFamilyState(
        "accounts",
        [] {
            std::lock_guard lock(state().mutex);
            state().statuses.clear();
            state().requests = 0;
        },
        [] {
            std::lock_guard lock(state().mutex);
            json pending = json::array();
            for (const auto& [url, s] : state().statuses) {
                if (s.text == kPending) {
                    pending.push_back(url);
                }
            }
            return json{{"http_requests", state().requests}, {"pending_urls", pending}};
        });

    t.main_get_api_server = [](Reply r) { r.ok(Value(apiServer())); };
    t.main_get_proxy_status = [](Reply r) { r.ok(Value(!stores::get(StoreId::Socks, "proxy").empty())); };
    t.main_get_login_device_info = []() -> SyncResult { return Value("{}"); };
    t.main_resolve_avatar_url = [](std::string avatar) -> SyncResult {
        const bool usable = avatar.rfind("data:image/", 0) == 0 || avatar.rfind("https://", 0) == 0 ||
                            avatar.rfind("http://", 0) == 0;
        return Value(usable ? avatar : std::string());
    };

    // The provider is the fake API server's: start fails for a provider it does not know, and
    // each state read gives its next scripted answer ("" when none runs).
    t.main_account_auth = [](Reply r, std::string op, bool rememberMe) {
        ssoStep(r, "start", jsonText(json{{"op", op}, {"remember_me", rememberMe}}));
    };
    t.main_account_auth_cancel = [](Reply r) { ssoStep(r, "cancel", std::string("{}")); };
    t.main_account_auth_result = [](Reply r) { ssoStep(r, "state", std::nullopt); };

    t.main_http_request = [](Reply r, std::string url, std::string method, std::optional<std::string> body,
                             std::string header) {
        const auto headers = headerMap(header);
        if (!headers) {
            r.fail("INVALID_ARGUMENT", "the header must be a JSON object of texts");
            return;
        }
        uint64_t generation = 0;
        {
            AccountsState& s = state();
            std::lock_guard lock(s.mutex);
            generation = ++s.lastGeneration;
            s.statuses[url] = {generation, kPending};
            ++s.requests;
        }
        r.ok();
        workers::start([url, generation, method, body, headers = *headers](std::stop_token stop) {
            runRequest(url, generation, method, body, headers, stop);
        });
    };
    t.main_get_http_status = [](Reply r, std::string url) {
        std::optional<std::string> status;
        {
            AccountsState& s = state();
            std::lock_guard lock(s.mutex);
            const auto it = s.statuses.find(url);
            if (it != s.statuses.end()) {
                status = it->second.text;
                // The reply may carry tokens: kept only until it was read.
                if (*status != kPending) {
                    s.statuses.erase(it);
                }
            }
        }
        r.ok(status ? Value(*status) : Value());
    };
}

} // namespace dz
