// The command table of main_get_common, main_get_common_sync and main_set_common, with
// simulated update downloads.
#include <nlohmann/json.hpp>
#include <string>

#include "core/engine_state.h"
#include "core/scenario.h"
#include "core/stores.h"
#include "handlers/install.h"

namespace dz {

namespace {

using nlohmann::json;

constexpr int64_t kDownloadSize = 1 << 20;
// Each read of the download's progress moves it on by a quarter.
constexpr int64_t kDownloadStep = kDownloadSize / 4;
const char* kNoDownloader = "error:Downloader not found";

bool startsWith(const std::string& s, const char* prefix, std::string* rest = nullptr)
{
    const std::string p(prefix);
    if (s.compare(0, p.size(), p) != 0) {
        return false;
    }
    if (rest) {
        *rest = s.substr(p.size());
    }
    return true;
}

void postToMain(const json& event)
{
    postGlobalEvent([](const std::string& appType) { return appType == "main"; }, event.dump());
}

std::string downloadData(const std::string& id)
{
    return withState([&](EngineState& s) -> std::string {
        const auto it = s.downloads.find(id);
        if (it == s.downloads.end()) {
            return kNoDownloader;
        }
        Download& d = it->second;
        d.downloaded = std::min(d.total, d.downloaded + kDownloadStep);
        return json{{"total_size", d.total},
                    {"downloaded_size", d.downloaded},
                    {"finished", d.downloaded >= d.total},
                    {"error", nullptr}}
            .dump();
    });
}

// The host of an ID server address: without its port, brackets of an IPv6 address kept.
std::string hostOf(const std::string& server)
{
    if (!server.empty() && server.front() == '[') {
        const auto close = server.find(']');
        return close == std::string::npos ? server : server.substr(0, close + 1);
    }
    return server.substr(0, server.find(':'));
}

// The API server in use for the fields [API server, ID server]: the API field when set, else
// plain http to the ID server's host, else none.
std::string resolveApiServer(const std::string& fields)
{
    if (!scenario()->global.resolveApiServerError.empty()) {
        return json{{"error", scenario()->global.resolveApiServerError}}.dump();
    }
    const json list = json::parse(fields, nullptr, false);
    if (!list.is_array() || list.size() != 2 || !list[0].is_string() || !list[1].is_string()) {
        return json{{"error", "expected [api server, id server]"}}.dump();
    }
    const std::string api = list[0];
    const std::string id = list[1];
    if (!api.empty()) {
        return json{{"url", api}}.dump();
    }
    return json{{"url", id.empty() ? std::string() : "http://" + hostOf(id)}}.dump();
}

// Keys both query functions answer; every other key answers the empty text.
std::string query(const std::string& key)
{
    std::string rest;
    if (startsWith(key, "download-data-", &rest)) {
        return downloadData(rest);
    }
    if (startsWith(key, "resolve-api-server:", &rest)) {
        return resolveApiServer(rest);
    }
    if (key == "transfer-job-id") {
        return std::to_string(withState([](EngineState& s) { return ++s.lastTransferJobId; }));
    }
    // A permanent password set here, or one the build came with.
    if (key == "local-permanent-password-set") {
        return stores::get(StoreId::Identity, "permanent-password").empty() ? "false" : "true";
    }
    if (key == "permanent-password-set") {
        const bool set = !stores::get(StoreId::Identity, "permanent-password").empty() || scenario()->presetPassword;
        return set ? "true" : "false";
    }
    if (key == "is-remote-modify-enabled-by-control-permissions") {
        return scenario()->global.remoteModifyByControlPermissions;
    }
    if (key == "is-support-printer-driver") {
        return scenario()->global.printerDriverSupported ? "true" : "false";
    }
    if (key == "is-printer-installed") {
        const bool installed =
            scenario()->global.printerDriverInstalled || withState([](EngineState& s) { return s.printerInstalled; });
        return installed ? "true" : "false";
    }
    if (startsWith(key, "verified-download-url-", &rest)) {
        // The stand-in trusts every release page: the address itself is the download.
        return rest;
    }
    return {};
}

void command(const std::string& key, const std::string& value)
{
    if (key == "download-new-version") {
        if (value.empty()) {
            postToMain({{"name", "download-new-version"}, {"error", "No download address"}});
            return;
        }
        const std::string id = withState([&](EngineState& s) {
            const std::string next = std::to_string(++s.lastDownloadId);
            s.downloads[next] = Download{value, kDownloadSize, 0};
            return next;
        });
        postToMain({{"name", "download-new-version"}, {"id", id}});
    } else if (key == "cancel-downloader" || key == "remove-downloader") {
        withState([&](EngineState& s) { s.downloads.erase(value); });
    } else if (key == "install-printer") {
        const std::string error = scenario()->global.printerInstallError;
        if (error.empty()) {
            withState([](EngineState& s) { s.printerInstalled = true; });
            postToMain({{"name", "install-printer-res"}, {"success", true}});
        } else {
            postToMain({{"name", "install-printer-res"}, {"success", false}, {"msg", error}});
        }
    } else if (key == "update-me") {
        postToMain({{"name", "update-me"}});
    }
}

} // namespace

void installCommandHandlers(HandlerTable& t)
{
    t.main_get_common = [](Reply r, std::string key) { r.ok(Value(query(key))); };
    t.main_get_common_sync = [](std::string key) -> SyncResult { return Value(query(key)); };
    t.main_set_common = [](Reply r, std::string key, std::string value) {
        r.ok();
        command(key, value);
    };
}

} // namespace dz
