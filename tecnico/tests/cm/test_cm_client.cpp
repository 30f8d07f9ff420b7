// The client record: strict reading, its kind, and its JSON form.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "cm_fixture.h"
#include "models/cm_client.h"

using cmtest::CmWindow;

namespace {

// Tests Client::fromJson's strict reading of a client record, how the record's flags choose a
// ClientType, and the key order and content that toJson writes. complete() extends the fixture's
// client record with the three optional keys. Each case then removes or retypes one key and checks
// whether ClientDecodeError is thrown. The round-trip test reads the written JSON back and
// compares it with that same complete record.
QJsonObject complete()
{
    QJsonObject o = CmWindow::client(7, "123456789", true);
    o.insert("is_terminal", false);
    o.insert("avatar", "data:image/png;base64,AA==");
    o.insert("privacy_mode", true);
    return o;
}

} // namespace

TEST(Client, ReadsStrictlyTheKeysItNeeds)
{
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> change;
        bool accepted;
    };
    // Optional keys may be absent or null. Required keys such as keyboard, name, id and
    // incoming_voice_call must be present with the right type, so id must be a whole number, not
    // the text 7 or 7.5. port_forward may not be null, though the written form uses empty text for
    // it.
    const Case cases[] = {
        {"complete", [](QJsonObject&) {}, true},
        {"the three optional keys absent",
         [](QJsonObject& o) {
             o.remove("is_terminal");
             o.remove("privacy_mode");
             o.remove("avatar");
         },
         true},
        {"the three optional keys null",
         [](QJsonObject& o) {
             o.insert("is_terminal", QJsonValue::Null);
             o.insert("privacy_mode", QJsonValue::Null);
             o.insert("avatar", QJsonValue::Null);
         },
         true},
        {"keyboard missing", [](QJsonObject& o) { o.remove("keyboard"); }, false},
        {"keyboard a number", [](QJsonObject& o) { o.insert("keyboard", 1); }, false},
        {"incoming_voice_call missing", [](QJsonObject& o) { o.remove("incoming_voice_call"); }, false},
        {"id a text", [](QJsonObject& o) { o.insert("id", "7"); }, false},
        {"id a fraction", [](QJsonObject& o) { o.insert("id", 7.5); }, false},
        {"name missing", [](QJsonObject& o) { o.remove("name"); }, false},
        {"port_forward null", [](QJsonObject& o) { o.insert("port_forward", QJsonValue::Null); }, false},
        {"avatar a number", [](QJsonObject& o) { o.insert("avatar", 3); }, false},
        {"is_terminal a text", [](QJsonObject& o) { o.insert("is_terminal", "true"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject o = complete();
        c.change(o);
        if (!c.accepted) {
            EXPECT_THROW(Client::fromJson(o), ClientDecodeError);
            continue;
        }
        const ClientPtr client = Client::fromJson(o);
        EXPECT_EQ(client->id, 7);
        EXPECT_EQ(client->peerId, "123456789");
        // Decoding always starts the unread count at zero, because the count is not part of the
        // record.
        EXPECT_EQ(client->unreadChatMessageCount.value(), 0);
        // Defaults are only checked for the absent and null cases, since complete() sets
        // privacy_mode to true.
        if (!o.contains("avatar") || o.value("avatar").isNull()) {
            EXPECT_TRUE(client->avatar.isEmpty());
            EXPECT_FALSE(client->privacyMode);
            EXPECT_FALSE(client->isTerminal);
        }
    }
    // fromJsonText refuses both valid JSON that is not an object and text that does not parse.
    EXPECT_THROW(Client::fromJsonText("[1]"), ClientDecodeError);
    EXPECT_THROW(Client::fromJsonText("{oops"), ClientDecodeError);
}

TEST(Client, TheFirstMatchingKindWins)
{
    struct Case {
        const char* name;
        QJsonObject flags;
        ClientType want;
    };
    // Flags are checked in the order file, camera, terminal, port forward. The first one set
    // decides the kind, and remote is used when none is set.
    const Case cases[] = {
        {"file and camera", {{"is_file_transfer", true}, {"is_view_camera", true}}, ClientType::file},
        {"camera and terminal", {{"is_view_camera", true}, {"is_terminal", true}}, ClientType::camera},
        {"terminal and port forward", {{"is_terminal", true}, {"port_forward", "80:host:80"}}, ClientType::terminal},
        {"port forward", {{"port_forward", "80:host:80"}}, ClientType::portForward},
        {"nothing set", {}, ClientType::remote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Client::fromJson(CmWindow::client(1, "p", true, c.flags))->type(), c.want);
    }
}

TEST(Client, WritesTheTwentyOneKeysInTheRecordsOrder)
{
    const ClientPtr client = Client::fromJson(complete());
    // A nonzero unread count is set so that the output can be shown to leave it out.
    client->unreadChatMessageCount.setValue(4);
    const QByteArray json = client->toJson();
    // The key order is fixed, so exact prefix and suffix comparisons on the raw bytes are
    // meaningful.
    EXPECT_TRUE(json.startsWith(R"({"id":7,"authorized":true,"is_file_transfer":false,"is_view_camera":false,)"
                                R"("is_terminal":false,"port_forward":"","name":"User 123456789",)"))
        << json.toStdString();
    EXPECT_TRUE(json.endsWith(R"("disconnected":false,"from_switch":false,"in_voice_call":false,"incoming_voice_call":false})"))
        << json.toStdString();
    const QJsonObject back = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(back.size(), 21);
    // Reading back equal to complete() shows that the written form carries the same keys and
    // values it was read from.
    EXPECT_EQ(back, complete()) << "the same keys and values";
    EXPECT_FALSE(json.contains("unread"));
}
