// The server configuration record, its export text, and saving it on the stand-in engine.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <deque>

#include "common/server_config.h"
#include "common/window_context.h"
#include "engine_overrides.h"
#include "hostile_texts.h"
#include "generated_bridge/talvoren_impl.h"
#include "log_capture.h"
#include "common/platform_model.h"
#include "qt_printers.h"
#include "standin_window.h"
#include "standin.h"
#include "wait_for.h"

using testsupport::EngineOverrides;
using testsupport::LogCapture;
using testsupport::spinUntil;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

// This is the exact text encode() must give for kConfig, and decode() must turn it back into
// kConfig.
const char* kExport = "=0nI98yK2lTbaJiOikXZrJCLi02bj5SZsBXbhhXZukGch9yL6MHc0RHaiojIpBXYiwiIt92YuUGbw1WY4VmL5FGblJnI6ISeh"
                      "xWZyJCLi02bj5SZsBXbhhXZuQWaiojI0N3boJye";
// Built with a blank before the ID server and after the relay server. The constructor trims all
// four values, and the first check below relies on that.
const ServerConfig kConfig(" id.example.com", "relay.example.com ", "https://api.example.com", "Zm9v+/=");

// Base64 text reversed, as an export text is.
QString exportOf(QByteArray base64)
{
    // The base64 is taken by value, so the reversal works on a copy and the caller's bytes stay as
    // they were.
    std::reverse(base64.begin(), base64.end());
    return QString::fromLatin1(base64);
}

} // namespace

// Fixes the export format in both directions. encode must give kExport byte for byte, and decode
// of kExport must give back kConfig.
TEST(ServerConfigRecord, ExportTextFormat)
{
    EXPECT_EQ(kConfig.idServer, "id.example.com") << "the four values are trimmed";
    EXPECT_EQ(kConfig.encode(), QString::fromLatin1(kExport));
    EXPECT_EQ(ServerConfig::decode(QString::fromLatin1(kExport)), kConfig);
}

// Non-ASCII hosts, a URL with quotes, and a key with a backslash and an emoji survive encode then
// decode. This shows that neither step loses UTF-8 or JSON escaping.
TEST(ServerConfigRecord, RoundTripKeepsNonAscii)
{
    const ServerConfig c(QStringLiteral("servidor.ação.br"), QStringLiteral("中继.example"), QStringLiteral("https://api.ü/x?\"q\""),
                         QStringLiteral("chave\\🙂"));
    EXPECT_EQ(ServerConfig::decode(c.encode()), c);
}

TEST(ServerConfigRecord, DecodeAcceptsEveryFormItShould)
{
    // The export of {"host":"h>>?","relay":"","api":"","key":""}: its base64 holds "+" and "/"
    // in the standard alphabet, "-" and "_" in the URL-safe one.
    const QByteArray json = R"({"host":"h>>?","relay":"","api":"","key":""})";
    const QByteArray urlSafe = json.toBase64(QByteArray::Base64UrlEncoding);
    const QByteArray standard = json.toBase64();
    // If both alphabets gave the same bytes, the two rows below would test the same thing. The
    // ASSERT stops the test rather than pass vacuously.
    ASSERT_NE(urlSafe, standard) << "the sample must differ between the alphabets";
    struct Case {
        const char* name;
        QString text;
        ServerConfig expected;
    };
    // Each expected record sets only the fields its case carries. The rest keep their
    // default-constructed values, which decode must also produce for absent keys.
    ServerConfig h;
    h.idServer = QStringLiteral("h>>?");
    ServerConfig plain;
    // Plain JSON values are taken as they stand, untrimmed, so " a " keeps its blanks. The unknown
    // "other" key is ignored.
    plain.idServer = QStringLiteral(" a ");
    plain.key = QStringLiteral("k");
    ServerConfig partial;
    partial.relayServer = QStringLiteral("r");
    ServerConfig replaced;
    // A malformed UTF-8 byte inside the decoded JSON becomes U+FFFD instead of failing the decode.
    replaced.idServer = QStringLiteral("a\uFFFDb");
    const Case cases[] = {
        {"URL-safe, padded", exportOf(urlSafe), h},
        {"standard alphabet", exportOf(standard), h},
        {"no padding", exportOf(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)), h},
        {"plain JSON object, values as they stand", R"({"host": " a ", "key": "k", "other": 1})", plain},
        {"absent keys", exportOf(QByteArray(R"({"relay":"r"})").toBase64()), partial},
        {"malformed UTF-8 replaced", exportOf(QByteArray("{\"host\":\"a\xff" "b\"}").toBase64()), replaced},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ServerConfig::decode(c.text), c.expected);
    }
}

// Each of these texts must throw ServerConfigError rather than yield a partial record. This covers
// both the encoded and the plain JSON paths, a truncated export, and a field that is not a string.
TEST(ServerConfigRecord, GarbageRaises)
{
    struct Case {
        const char* name;
        QString text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not base64", "not base64 at all!"},
        {"padding only", "="},
        {"one character", "Q"},
        {"a JSON list", "[1, 2]"},
        {"cut export", QString::fromLatin1(kExport).left(40)},
        {"encoded list", exportOf(QByteArray("[[2],1]").toBase64())},
        {"plain JSON, a value not a text", R"({"host": 1})"},
        {"encoded, a value not a text", exportOf(QByteArray(R"({"host":["a"]})").toBase64())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(ServerConfig::decode(c.text), ServerConfigError);
    }
}

// fromOptions copies the matching option values without trimming. Options that are absent here
// leave relayServer and key empty, and unrelated options such as whitelist are ignored.
TEST(ServerConfigRecord, FromOptions)
{
    const QJsonObject options{{"custom-rendezvous-server", " id "}, {"api-server", "https://a"}, {"whitelist", ","}};
    const ServerConfig c = ServerConfig::fromOptions(options);
    EXPECT_EQ(c.idServer, " id ");
    EXPECT_EQ(c.relayServer, "");
    EXPECT_EQ(c.apiServer, "https://a");
    EXPECT_EQ(c.key, "");
}

namespace {

// A window on the stand-in whose effective API server answers from a list, one per read.
class SavingWindow : public testsupport::StandInWindow {
public:
    // main_get_api_server is answered from the front of the apiServers queue, and with "" once the
    // queue is empty. Calls to main_set_option and main_test_if_valid_server are recorded so tests
    // can check what a save did.
    explicit SavingWindow(const QByteArray& scenario = "{}")
        : StandInWindow(scenario, [this](EngineOverrides& o) {
            o.answer("main_get_api_server", [this](const auto&) {
                const std::string next = apiServers.empty() ? std::string() : apiServers.front();
                if (!apiServers.empty()) {
                    apiServers.pop_front();
                }
                return dz::Value(next);
            });
            o.watch("main_set_option");
            o.watch("main_test_if_valid_server");
        })
    {
        // The stores outlive a test; start from an unset server.
        for (const char* key : {"custom-rendezvous-server", "relay-server", "api-server", "key"}) {
            waitForTask(ctx.engine().mainSetOption(QString::fromLatin1(key), QString()));
        }
        // The reset writes above are recorded too. Clearing the calls leaves only the save's own
        // calls for the checks.
        overrides.clearCalls();
        // Error texts start as "stale" so a test can see that a save clears or sets each one.
        // Controllers start empty. Both kinds are parented to owner.
        for (auto& e : errors) {
            e = new ObservableText(QStringLiteral("stale"), &owner);
        }
        for (auto& c : controllers) {
            c = new ObservableText({}, &owner);
        }
    }

    // Supplies the user name getter and a logout callback. The callback only records the API
    // server it receives.
    ServerConfigAccount account()
    {
        return {[this] { return userName; },
                [this](QString apiServer) -> QCoro::Task<void> {
                    loggedOutOf << apiServer;
                    co_return;
                }};
    }
    // Runs setServerConfig to completion and returns its success flag. An engine error thrown by
    // the save reaches the caller, as the engine-error test expects.
    bool save(const ServerConfig& c)
    {
        return waitForTask(setServerConfig(ctx, controllers, errors, c, account()));
    }
    QStringList errorTexts() const
    {
        return {errors[0]->value(), errors[1]->value(), errors[2]->value()};
    }
    // Returns the first argument of each recorded main_set_option call, which gives the option
    // keys in write order.
    std::vector<std::string> writtenKeys() const
    {
        std::vector<std::string> keys;
        for (const auto& call : overrides.calls("main_set_option")) {
            keys.push_back(call[0]);
        }
        return keys;
    }

    // Parent of every ObservableText the constructor creates.
    QObject owner;
    ServerConfigErrorTexts errors;
    ServerConfigControllers controllers;
    // Consumed one entry per API-server read. The first entry answers the read before the writes,
    // the second the read after them.
    std::deque<std::string> apiServers;
    QString userName;
    QStringList loggedOutOf;
};

// The server test refuses these two hosts with "Invalid server". Hosts such as id.example pass in
// these tests.
const QByteArray kRefusing = R"({"invalid_servers": {"bad.example": "Invalid server", "badrelay.example": "Invalid server"}})";

} // namespace

// The save trims blanks, drops one trailing "/" from each value and writes the four options in a
// fixed order. It then copies the saved values into the controllers and clears the three error
// texts. For example, "relay.example.com//" is stored as "relay.example.com/".
TEST(SetServerConfig, NormalisesAndWritesTheFourOptionsInOrder)
{
    SavingWindow w;
    ASSERT_TRUE(w.save(ServerConfig(" id.example.com/ ", "relay.example.com//", "https://api.example.com/", " k ")));
    EXPECT_EQ(w.writtenKeys(),
              (std::vector<std::string>{"custom-rendezvous-server", "relay-server", "api-server", "key"}));
    auto& e = w.ctx.engine();
    EXPECT_EQ(e.mainGetOptionSync("custom-rendezvous-server"), "id.example.com");
    EXPECT_EQ(e.mainGetOptionSync("relay-server"), "relay.example.com/") << "only one trailing / goes";
    EXPECT_EQ(e.mainGetOptionSync("api-server"), "https://api.example.com");
    EXPECT_EQ(e.mainGetOptionSync("key"), "k");
    EXPECT_EQ(w.controllers[0]->value(), "id.example.com");
    EXPECT_EQ(w.controllers[1]->value(), "relay.example.com/");
    EXPECT_EQ(w.controllers[2]->value(), "https://api.example.com");
    EXPECT_EQ(w.controllers[3]->value(), "k");
    EXPECT_EQ(w.errorTexts(), (QStringList{"", "", ""}));
    // Both servers were tested through the proxy, the ID server first.
    const auto& tests = w.overrides.calls("main_test_if_valid_server");
    ASSERT_EQ(tests.size(), 2u);
    EXPECT_EQ(tests[0], (std::vector<std::string>{"id.example.com", "true"}));
    EXPECT_EQ(tests[1], (std::vector<std::string>{"relay.example.com/", "true"}));
    // The effective API server was read before the first write and after the last.
    const auto& log = w.overrides.log();
    std::vector<std::string> order;
    // Server tests are filtered out, so the order check covers only the API-server reads and the
    // option writes.
    for (const auto& [fn, args] : log) {
        if (fn != "main_test_if_valid_server") {
            order.push_back(fn);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"main_get_api_server", "main_set_option", "main_set_option",
                                               "main_set_option", "main_set_option", "main_get_api_server"}));
}

// A refusal stops the save before any write or API-server read. The test counts show the ID server
// is tested first and the relay server only after the ID server passes. An API server without a
// scheme is caught with no server tested, and the scheme check is case-sensitive.
TEST(SetServerConfig, RefusalsWriteNothing)
{
    struct Case {
        const char* name;
        ServerConfig config;
        QStringList errors;
        size_t tests;
    };
    const Case cases[] = {
        {"refused ID server", ServerConfig("bad.example", "badrelay.example", "nope", ""),
         {"Invalid server", "", ""}, 1},
        {"refused relay server", ServerConfig("id.example", "badrelay.example/", "", ""),
         {"", "Invalid server", ""}, 2},
        {"API server without scheme", ServerConfig("", "", "api.example.com", ""),
         {"", "", "API Server: must start with http:// or https://"}, 0},
        {"scheme in capitals", ServerConfig("", "", "HTTPS://api.example.com", ""),
         {"", "", "API Server: must start with http:// or https://"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavingWindow w(kRefusing);
        EXPECT_FALSE(w.save(c.config));
        EXPECT_EQ(w.errorTexts(), c.errors);
        EXPECT_EQ(w.overrides.calls("main_test_if_valid_server").size(), c.tests);
        EXPECT_TRUE(w.overrides.calls("main_set_option").empty());
        EXPECT_TRUE(w.overrides.calls("main_get_api_server").empty());
        EXPECT_EQ(w.ctx.engine().mainGetOptionSync("custom-rendezvous-server"), "");
    }
}

// Empty server fields are not tested but are still written, so the old ID server is overwritten
// with "".
TEST(SetServerConfig, EmptyServersAreSavedUntested)
{
    SavingWindow w(kRefusing);
    waitForTask(w.ctx.engine().mainSetOption("custom-rendezvous-server", "old.example"));
    ASSERT_TRUE(w.save(ServerConfig("", "", "", "k")));
    EXPECT_TRUE(w.overrides.calls("main_test_if_valid_server").empty());
    EXPECT_EQ(w.ctx.engine().mainGetOptionSync("custom-rendezvous-server"), "");
    EXPECT_EQ(w.ctx.engine().mainGetOptionSync("key"), "k");
}

// Logout gets the old API server only when the two reads differ, the old one is non-empty and a
// user name is set.
TEST(SetServerConfig, LogsOutOnlyWhenTheEffectiveApiServerChangedForALoggedInUser)
{
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        QString user;
        QStringList loggedOut;
    };
    const Case cases[] = {
        {"changed, logged in", "https://old", "https://new", "alice", {"https://old"}},
        {"unchanged", "https://old", "https://old", "alice", {}},
        {"nobody logged in", "https://old", "https://new", "", {}},
        {"no API server before", "", "https://new", "alice", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavingWindow w;
        w.apiServers = {c.before, c.after};
        w.userName = c.user;
        EXPECT_TRUE(w.save(ServerConfig("id.example", "", "", "")));
        EXPECT_EQ(w.loggedOutOf, c.loggedOut);
    }
}

// The failing write throws EngineCallError out of save. Only the first key's write was attempted;
// the failure ends the save before the other three.
TEST(SetServerConfig, AnEngineErrorEndsTheSaveAndKeepsEarlierWrites)
{
    SavingWindow w;
    StandIn::failFunction("main_set_option", "IO", "disk full");
    EXPECT_THROW(w.save(ServerConfig("id.example", "", "", "")), talvoren::EngineCallError);
    EXPECT_EQ(w.writtenKeys(), std::vector<std::string>{"custom-rendezvous-server"});
}

// importConfig returns the decoded record whenever the text decodes, even if the save is then
// refused, and reports the outcome with a toast. A record without an ID server is refused like a
// refused host.
TEST(ImportConfig, ToastsAndSavesAsTheTextSays)
{
    struct Case {
        const char* name;
        std::optional<QString> text;
        bool record;
        QStringList toasts;
        QString savedId;
    };
    ServerConfig good("id.example", "", "https://api.example", "");
    ServerConfig refused("bad.example", "", "", "");
    ServerConfig noId("", "relay.example", "", "");
    const Case cases[] = {
        {"absent", std::nullopt, false, {"Clipboard is empty"}, ""},
        {"blanks", QStringLiteral("  \n"), false, {"Clipboard is empty"}, ""},
        {"garbage", QStringLiteral("%%%"), false, {"Invalid server configuration"}, ""},
        {"no ID server", noId.encode(), true, {"Invalid server configuration"}, ""},
        {"refused", refused.encode(), true, {"Invalid server configuration"}, ""},
        {"good, with blanks around", "  " + good.encode() + "\n", true, {"Import server configuration successfully"},
         "id.example"},
        {"plain JSON", R"({"host":"id.example"})", true, {"Import server configuration successfully"}, "id.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavingWindow w(kRefusing);
        QStringList toasts;
        const auto record = importConfig(w.ctx, w.controllers, w.errors, c.text,
                                         [&](const QString& t) { toasts << t; }, w.account());
        EXPECT_EQ(record.has_value(), c.record);
        // The toast can come after importConfig returns, so the test waits for it before
        // comparing.
        ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }));
        EXPECT_EQ(toasts, c.toasts);
        EXPECT_EQ(w.ctx.engine().mainGetOptionSync("custom-rendezvous-server"), c.savedId);
    }
}

// No host holds a line break, a control character or a mark that reorders the text: the server
// test refuses such an address, so the import answers as for any refused server and stores nothing.
TEST(ImportConfig, AnAddressThatCannotBeAHostIsRefused)
{
    for (const auto& c : testsupport::hostileTexts()) {
        // Samples whose oneLine form equals the stored text would show unchanged, so they are
        // skipped.
        if (c.oneLine == c.stored) {
            continue;
        }
        for (const bool relay : {false, true}) {
            SCOPED_TRACE(c.name.toStdString() + (relay ? ", relay" : ", ID server"));
            SavingWindow w;
            // The address wraps the hostile text in markup and a tail, so the sample sits inside
            // the host name rather than at either end.
            const QString address = QStringLiteral("<i>h</i>") + c.stored + QStringLiteral("live");
            const QJsonObject config = relay ? QJsonObject{{"host", "id.example"}, {"relay", address}}
                                             : QJsonObject{{"host", address}};
            QStringList toasts;
            importConfig(w.ctx, w.controllers, w.errors, QString::fromUtf8(QJsonDocument(config).toJson()),
                         [&](const QString& t) { toasts << t; }, w.account());
            ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }));
            EXPECT_EQ(toasts, QStringList{"Invalid server configuration"});
            // The error lands on the field that held the address: index 0 for the ID server, 1 for
            // the relay.
            const QStringList refused = relay ? QStringList{"", "Invalid server", ""} : QStringList{"Invalid server", "", ""};
            EXPECT_EQ(w.errorTexts(), refused);
            EXPECT_TRUE(w.overrides.calls("main_set_option").empty());
            EXPECT_EQ(w.ctx.engine().mainGetOptionSync("custom-rendezvous-server"), "");
        }
    }
    // Markup alone is a strange name, yet no control: the engine's test lets it pass.
    SavingWindow w;
    QStringList toasts;
    importConfig(w.ctx, w.controllers, w.errors, R"({"host":"<i>h</i>"})", [&](const QString& t) { toasts << t; },
                 w.account());
    ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{"Import server configuration successfully"});
    EXPECT_EQ(w.ctx.engine().mainGetOptionSync("custom-rendezvous-server"), "<i>h</i>");
}

// Nor does an API address or a key: one holding a mark shows another text than it holds
// ("https://login.<U+202E>moc.knab<U+202C>.evil.example" reads as a bank's address), so the
// import refuses it as it refuses such a host, before anything is tested or stored. Blanks and
// line breaks around a value are trimmed as ever.
TEST(ImportConfig, AnApiAddressOrKeyHoldingAMarkIsRefused)
{
    struct Case {
        QString name;
        QJsonObject config;
    };
    // One fixed row comes first. Two rows per qualifying hostile sample are appended below, one
    // for the API server and one for the key.
    QList<Case> cases{{"a reordered address and key",
                       {{"host", "id.example.com"},
                        {"api", QStringLiteral("https://login.\u202Emoc.knab\u202C.evil.example")},
                        {"key", QStringLiteral("k\u202Eey")}}}};
    for (const auto& c : testsupport::hostileTexts()) {
        if (c.oneLine == c.stored) {
            continue;
        }
        cases.append({"API server, " + c.name, {{"host", "id.example"}, {"api", "https://api.example/" + c.stored}}});
        cases.append({"key, " + c.name, {{"host", "id.example"}, {"key", "k" + c.stored + "ey"}}});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        SavingWindow w;
        QStringList toasts;
        importConfig(w.ctx, w.controllers, w.errors, QString::fromUtf8(QJsonDocument(c.config).toJson()),
                     [&](const QString& t) { toasts << t; }, w.account());
        ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }));
        EXPECT_EQ(toasts, QStringList{"Invalid server configuration"});
        EXPECT_TRUE(w.overrides.calls("main_set_option").empty());
        // The API-server and key controllers stay empty, so the refusal happens before the
        // controllers are filled.
        EXPECT_EQ(w.controllers[2]->value(), "");
        EXPECT_EQ(w.controllers[3]->value(), "");
    }

    SavingWindow w;
    QStringList toasts;
    // With blanks, a tab and line breaks only at the ends of the values, the import succeeds and
    // stores the trimmed texts.
    importConfig(w.ctx, w.controllers, w.errors, R"({"host":"id.example","api":" https://api.example\n","key":"\tk\r\n"})",
                 [&](const QString& t) { toasts << t; }, w.account());
    ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{"Import server configuration successfully"});
    EXPECT_EQ(w.ctx.engine().mainGetOptionSync("api-server"), "https://api.example");
    EXPECT_EQ(w.ctx.engine().mainGetOptionSync("key"), "k");
}

// std::nullopt is passed for the controllers. When the write fails, importConfig still returns the
// record, toasts "Failed" and logs exactly one line with the save prefix.
TEST(ImportConfig, EngineFailureIsToastedAndLogged)
{
    SavingWindow w;
    StandIn::failFunction("main_set_option", "IO", "disk full");
    LogCapture log("ondaro.common");
    QStringList toasts;
    ASSERT_TRUE(importConfig(w.ctx, std::nullopt, w.errors, ServerConfig("id.example", "", "", "").encode(),
                             [&](const QString& t) { toasts << t; }, w.account()));
    ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{"Failed"});
    ASSERT_EQ(log.startingWith("Failed to save the imported server configuration: ").size(), 1);
}

TEST(ExportConfig, ClipboardLogAndToast)
{
    SavingWindow w;
    LogCapture log("ondaro.common");
    QStringList toasts;
    // No wait follows this call. The clipboard text, the log line with its prefix and the success
    // toast must all be in place when it returns.
    exportServerConfig(w.ctx, kConfig, [&](const QString& t) { toasts << t; });
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(kExport));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("ServerConfig export: ") + kExport});
    EXPECT_EQ(toasts, QStringList{"Export server configuration successfully"});
}
