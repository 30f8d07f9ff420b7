// This computer's identity and the secrets of the controlled side: ID and its change,
// one-time and permanent passwords, unlock PIN, two-factor login, bot and trusted devices.
// Secrets live only in identity.json (0600, like every store) and never reach the log.
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "core/family_state.h"
#include "core/scenario.h"
#include "core/stores.h"
#include "core/uuid.h"
#include "core/workers.h"
#include "handlers/global_hooks.h"
#include "handlers/global_util.h"
#include "handlers/install.h"

namespace dz {

namespace {

using nlohmann::json;

// Upper bound in bytes for the permanent password and the unlock PIN, also reported by
// main_max_encrypt_len so callers can check first; a password of 129 bytes is answered with false,
// a PIN of 129 bytes with a message, and neither is stored.
constexpr size_t kMaxEncryptLen = 128;
// Applies only to a non-empty PIN: an empty PIN is accepted and stored, which clears it.
constexpr size_t kMinPinLength = 4;
// One day in milliseconds, 86,400,000; times the trust days it gives the expiry offset, e.g. 90
// days is 7,776,000,000 ms, which needs 64 bits.
constexpr int64_t kDayMs = 24LL * 60 * 60 * 1000;
constexpr int64_t kDefaultTrustDays = 90;

const char* kDigits = "0123456789";
// 32 characters; the digits 0 and 1 and the letters l and o are not among them.
const char* kPasswordChars = "abcdefghijkmnpqrstuvwxyz23456789";
// The RFC 4648 base32 alphabet, so the 32 characters of a 2FA secret carry 160 random bits.
const char* kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// Appears twice in the otpauth URI, as the label prefix and as the issuer parameter.
const char* kIssuer = "Ondaro-Tecnico";
// The answer of main_get_async_status while an ID change runs.
const char* kRunning = " ";

// Keys of the Identity store; each holds one text, and the trusted-devices key holds a JSON list
// as text.
const char* kIdKey = "id";
const char* kUuidKey = "uuid";
const char* kTemporaryKey = "temporary-password";
const char* kPermanentKey = "permanent-password";
const char* kPinKey = "unlock-pin";
const char* kTwoFactorKey = "2fa-secret";
const char* kBotKey = "bot-token";
const char* kDevicesKey = "trusted-devices";

// Shared by the handlers, the changeId worker, holdIdChange and the family reset; every field is
// read and written under `mutex`.
struct IdentityState {
    std::mutex mutex;
    // condition_variable_any because only it has the wait overload that takes a stop_token.
    std::condition_variable_any released;
    // Answer of main_get_async_status; published whole by the worker.
    std::string changeStatus;
    // Bumped by each main_change_id and each reset; a worker publishes only if its generation
    // still matches, so an older change finishing late cannot overwrite a newer status.
    uint64_t changeGeneration = 0;
    // Tests hold an ID change in its running state.
    bool holdChange = false;
    // The secret of the last main_generate2fa, until it is verified.
    std::string pendingTwoFactor;
};

// Function-local static: built on first use, and that construction is thread-safe.
IdentityState& state()
{
    static IdentityState s;
    return s;
}

// Made once under the lock, so two windows asking at once agree.
std::string storedOrMade(const char* key, const std::function<std::string()>& make)
{
    // One lock for all keys, separate from IdentityState's; it makes the read, the make and the
    // write one step, so two callers never store two different values.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::string value = stores::get(StoreId::Identity, key);
    // An empty stored value counts as missing and is replaced by a newly made one.
    if (value.empty()) {
        value = make();
        stores::set(StoreId::Identity, key, value);
    }
    return value;
}

std::string myId()
{
    // The result always lies in 100000000..999999999.
    return storedOrMade(kIdKey, [] {
        // Nine digits without a leading zero.
        return global::randomText("123456789", 1) + global::randomText(kDigits, 8);
    });
}

std::string myUuid()
{
    return storedOrMade(kUuidKey, [] {
        Uuid u{};
        std::random_device source;
        // Each of the 16 bytes takes the low 8 bits of one random_device draw.
        for (auto& byte : u) {
            byte = static_cast<uint8_t>(source() & 0xff);
        }
        // Keeps the low four bits and forces the high four to 0100: a byte 0xFF becomes 0x4F.
        u[6] = static_cast<uint8_t>((u[6] & 0x0f) | 0x40); // version 4
        // Keeps the low six bits and forces the top two to 10: a byte 0xFF becomes 0xBF.
        u[8] = static_cast<uint8_t>((u[8] & 0x3f) | 0x80); // variant 1
        return uuidToString(u);
    });
}

size_t temporaryPasswordLength()
{
    const std::string v = stores::get(StoreId::Server, "temporary-password-length");
    // Only "8" and "10" are honoured; an empty, "12" or any other value gives 6.
    return v == "8" ? 8 : v == "10" ? 10 : 6;
}

std::string newTemporaryPassword()
{
    // Only the exact text "Y" switches to digits; "y" or "1" keep the letter alphabet.
    const bool numeric = stores::get(StoreId::Server, "allow-numeric-one-time-password") == "Y";
    return global::randomText(numeric ? kDigits : kPasswordChars, temporaryPasswordLength());
}

// The ID rules; an empty text when the ID may be used.
std::string idProblem(const std::string& id)
{
    if (id.size() < 6) {
        return "Too short, at least 6 characters.";
    }
    if (id.size() > 16) {
        return "Too long, at most 16 characters.";
    }
    if (!std::isalpha(static_cast<unsigned char>(id[0]))) {
        return "The first character must be a letter.";
    }
    for (char c : id) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
            return "Only letters, digits, '-' and '_' are allowed.";
        }
    }
    if (scenario()->global.takenIds.contains(id)) {
        return "Not available";
    }
    return {};
}

// Runs on a worker thread. It waits while changes are held; a stop request during that wait
// returns without publishing, so the status stays at the running answer.
void changeId(const std::string& newId, uint64_t generation, std::stop_token token)
{
    IdentityState& s = state();
    {
        std::unique_lock lock(s.mutex);
        // The wait returns the predicate's value, so false here means the token was stopped while
        // still held.
        if (!s.released.wait(lock, token, [&] { return !s.holdChange; })) {
            return;
        }
    }
    // Validation runs here, not in the handler, so main_change_id answers at once and the verdict
    // arrives only through the status.
    std::string result = idProblem(newId);
    if (result.empty()) {
        try {
            stores::set(StoreId::Identity, kIdKey, newId);
        } catch (const std::exception& e) {
            // A store failure's text becomes the status, like a rule message; only an empty status
            // means the change succeeded.
            result = e.what();
        }
    }
    // The new ID is stored before the status says so.
    std::lock_guard lock(s.mutex);
    if (s.changeGeneration == generation) {
        s.changeStatus = result;
    }
}

// With nothing stored, the scenario's list is used; a stored text that does not parse, or parses
// to something other than a list, gives an empty list.
json trustedDevices()
{
    const std::string stored = stores::get(StoreId::Identity, kDevicesKey);
    if (stored.empty()) {
        return scenario()->global.trustedDevices;
    }
    // With exceptions off, bad JSON yields a discarded value, which is not an array.
    json list = json::parse(stored, nullptr, false);
    return list.is_array() ? list : json::array();
}

void storeTrustedDevices(const json& list)
{
    // "[]" and not the empty text, so the scenario's list does not come back.
    stores::set(StoreId::Identity, kDevicesKey, list.dump());
}

// The record ids of a removal or renewal: a JSON list of lists of byte values.
json recordIds(const std::string& text)
{
    // Only the outer list is checked; elements are compared whole against each device's record_id,
    // so malformed elements simply match nothing. Unparsable text also fails the array check.
    json ids = json::parse(text, nullptr, false);
    if (!ids.is_array()) {
        throw std::invalid_argument("expected a JSON list of record ids");
    }
    return ids;
}

// A device without a "record_id" is never listed. The match is on equal JSON values: an id [1,2]
// matches only a record_id of exactly [1,2].
bool listed(const json& ids, const json& device)
{
    const auto it = device.find("record_id");
    if (it == device.end()) {
        return false;
    }
    for (const auto& id : ids) {
        if (id == *it) {
            return true;
        }
    }
    return false;
}

int64_t trustDays()
{
    const std::string v = stores::get(StoreId::Server, "trusted-device-expiration-days");
    char* end = nullptr;
    // strtol on an empty text leaves `end` at the terminator, so the emptiness test below is what
    // keeps "" from passing.
    const long days = std::strtol(v.c_str(), &end, 10);
    // The whole text must be a positive decimal number: "30" gives 30, while "30d", "0", "-5" and
    // "" give the default 90.
    return !v.empty() && *end == '\0' && days > 0 ? days : kDefaultTrustDays;
}

bool validBotToken(const std::string& token)
{
    // "<bot number>:<secret>", as the messenger hands them out.
    const auto colon = token.find(':');
    // Needs a colon that is not the first character and at least 30 characters after it: "123:"
    // followed by 29 characters fails.
    if (colon == std::string::npos || colon == 0 || token.size() - colon - 1 < 30) {
        return false;
    }
    for (size_t i = 0; i < token.size(); ++i) {
        const auto c = static_cast<unsigned char>(token[i]);
        // Before the colon only digits; the first colon itself; after it letters, digits, '_' and
        // '-', so a second colon fails.
        const bool ok = i < colon ? std::isdigit(c) : i == colon || std::isalnum(c) || c == '_' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

void failInvalid(const Reply& r, const std::exception& e)
{
    r.fail("INVALID_ARGUMENT", e.what());
}

} // namespace

void installIdentityHandlers(HandlerTable& t)
{
    // The reset empties the status and bumps the generation, so the result of a change still
    // running is dropped; it also drops any pending 2FA secret.
    registerFamilyState(
        "identity",
        [] {
            IdentityState& s = state();
            std::lock_guard lock(s.mutex);
            s.changeStatus.clear();
            ++s.changeGeneration;
            s.holdChange = false;
            s.pendingTwoFactor.clear();
        },
        [] {
            IdentityState& s = state();
            std::lock_guard lock(s.mutex);
            return json{{"id_change_status", s.changeStatus}, {"id_change_held", s.holdChange}};
        });

    t.main_get_my_id = [](Reply r) { r.ok(Value(myId())); };
    t.main_get_uuid = [](Reply r) { r.ok(Value(myUuid())); };
    t.main_get_home_dir = [](Reply r) {
        // An unset HOME gives an empty text, not a failure.
        const char* home = std::getenv("HOME");
        r.ok(Value(home ? home : ""));
    };

    // The running status and the new generation are set before the reply, so a status poll right
    // after the reply already sees the change as running.
    t.main_change_id = [](Reply r, std::string newId) {
        IdentityState& s = state();
        uint64_t generation = 0;
        {
            std::lock_guard lock(s.mutex);
            s.changeStatus = kRunning;
            generation = ++s.changeGeneration;
        }
        r.ok();
        // The worker gets its own copies of the ID and generation; the handler returns before the
        // change is done.
        workers::start([newId, generation](std::stop_token token) { changeId(newId, generation, token); });
    };
    t.main_get_async_status = [](Reply r) {
        IdentityState& s = state();
        std::string status;
        {
            std::lock_guard lock(s.mutex);
            status = s.changeStatus;
        }
        r.ok(Value(status));
    };

    // The first call makes and stores a password; later calls return the stored one until it is
    // updated.
    t.main_get_temporary_password = [](Reply r) { r.ok(Value(storedOrMade(kTemporaryKey, newTemporaryPassword))); };
    // Always replaces the password, using the current length and alphabet options.
    t.main_update_temporary_password = [](Reply r) {
        stores::set(StoreId::Identity, kTemporaryKey, newTemporaryPassword());
        r.ok();
    };
    t.main_set_permanent_password_with_result = [](Reply r, std::string password) {
        if (password.size() > kMaxEncryptLen) {
            r.ok(Value(false));
            return;
        }
        stores::set(StoreId::Identity, kPermanentKey, password);
        r.ok(Value(true));
    };
    t.main_get_unlock_pin = []() -> SyncResult { return Value(stores::get(StoreId::Identity, kPinKey)); };
    // Answers a message, empty on success: "12" gets the minimum-length message and is not stored,
    // "" is stored.
    t.main_set_unlock_pin = [](std::string pin) -> SyncResult {
        if (!pin.empty() && pin.size() < kMinPinLength) {
            return Value("The PIN must have at least 4 characters.");
        }
        if (pin.size() > kMaxEncryptLen) {
            return Value("The PIN is too long.");
        }
        stores::set(StoreId::Identity, kPinKey, pin);
        return Value("");
    };
    t.main_max_encrypt_len = []() -> SyncResult { return Value::uint64(kMaxEncryptLen); };
    t.main_check_super_user_permission = [](Reply r) { r.ok(Value(true)); };

    // The secret is only held as pending, not stored; a second call replaces it, so only the
    // latest secret can be verified.
    t.main_generate2fa = [](Reply r) {
        const std::string secret = global::randomText(kBase32, 32);
        {
            IdentityState& s = state();
            std::lock_guard lock(s.mutex);
            s.pendingTwoFactor = secret;
        }
        r.ok(Value(std::string("otpauth://totp/") + kIssuer + ":" + myId() + "?secret=" + secret +
                   "&issuer=" + kIssuer));
    };
    // The code is compared after trimming with the scenario's expected code, not derived from the
    // secret. No pending secret or no expected code means false; on success the pending secret
    // moves to the store and is cleared.
    t.main_verify2fa = [](Reply r, std::string code) {
        const std::string expected = scenario()->global.twoFactorCode;
        std::string secret;
        {
            IdentityState& s = state();
            std::lock_guard lock(s.mutex);
            secret = s.pendingTwoFactor;
        }
        if (secret.empty() || expected.empty() || global::trimmed(code) != expected) {
            r.ok(Value(false));
            return;
        }
        stores::set(StoreId::Identity, kTwoFactorKey, secret);
        // The server option only says that it is on; clearing it turns two-factor login off.
        stores::set(StoreId::Server, "2fa", "Y");
        {
            IdentityState& s = state();
            std::lock_guard lock(s.mutex);
            s.pendingTwoFactor.clear();
        }
        r.ok(Value(true));
    };
    // True only while both the option and the stored secret are present; clearing either gives
    // false.
    t.main_has_valid_2fa_sync = []() -> SyncResult {
        return Value(!stores::get(StoreId::Server, "2fa").empty() &&
                     !stores::get(StoreId::Identity, kTwoFactorKey).empty());
    };
    // Answers an error text, empty on success; the token is stored only when it passes
    // validBotToken.
    t.main_verify_bot = [](Reply r, std::string token) {
        if (!validBotToken(token)) {
            r.ok(Value("Invalid bot token"));
            return;
        }
        stores::set(StoreId::Identity, kBotKey, token);
        stores::set(StoreId::Server, "bot", "Y");
        r.ok(Value(""));
    };
    t.main_has_valid_bot_sync = []() -> SyncResult {
        return Value(!stores::get(StoreId::Server, "bot").empty() && !stores::get(StoreId::Identity, kBotKey).empty());
    };

    // The list is wrapped as {"devices": [...]} and sent as JSON text.
    t.main_get_trusted_devices = [](Reply r) { r.ok(Value(json{{"devices", trustedDevices()}}.dump())); };
    // Keeps the devices not listed and writes the store once; a malformed id list fails with
    // INVALID_ARGUMENT before the store is touched.
    t.main_remove_trusted_devices = [](Reply r, std::string text) {
        try {
            const json ids = recordIds(text);
            json kept = json::array();
            for (const auto& d : trustedDevices()) {
                if (!listed(ids, d)) {
                    kept.push_back(d);
                }
            }
            storeTrustedDevices(kept);
            r.ok();
        } catch (const std::invalid_argument& e) {
            failInvalid(r, e);
        }
    };
    // Each listed object gets expires_at = now + trustDays() * kDayMs, e.g. now + 7,776,000,000
    // with 90 days; entries that are not objects are left unchanged.
    t.main_renew_trusted_devices = [](Reply r, std::string text) {
        try {
            const json ids = recordIds(text);
            json devices = trustedDevices();
            const int64_t expires = global::nowMs() + trustDays() * kDayMs;
            for (auto& d : devices) {
                if (d.is_object() && listed(ids, d)) {
                    d["expires_at"] = expires;
                }
            }
            storeTrustedDevices(devices);
            r.ok();
        } catch (const std::invalid_argument& e) {
            failInvalid(r, e);
        }
    };
    // Unlike removing every record id, this also drops devices that have no record_id.
    t.main_clear_trusted_devices = [](Reply r) {
        storeTrustedDevices(json::array());
        r.ok();
    };
}

// Holds ID changes in their running state until called with false.
void holdIdChange(bool on)
{
    IdentityState& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.holdChange = on;
    }
    // Notified after the lock is released, so woken workers can take it at once.
    s.released.notify_all();
}

} // namespace dz
