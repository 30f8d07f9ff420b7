// The cached session data's text: fixed key order, strict reading.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "models/cached_peer_data.h"

namespace {

// The golden text of a default record: keys in this fixed order, an empty object for each of the
// four maps, both flags false and an empty stream type. The tests below build their inputs from it
// by replacing text.
const QString kFresh = QStringLiteral(
    R"({"updatePrivacyMode":{},"peerInfo":{},"lastCursorId":{},"permissions":{},"secure":false,"direct":false,"streamType":""})");

} // namespace

TEST(CachedPeerData, AFreshRecordsTextIsTheGoldenText)
{
    // Writing a default record must give kFresh character for character, and reading kFresh back
    // must give a record equal to a default one.
    EXPECT_EQ(CachedPeerData().toString(), kFresh);
    const auto back = CachedPeerData::fromString(kFresh);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, CachedPeerData());
}

TEST(CachedPeerData, RoundTripKeepsEveryValue)
{
    CachedPeerData data;
    data.peerInfo = {{"platform", "Windows"}, {"displays", QJsonArray{QJsonObject{{"x", 0}}}}, {"name", "a\"b"}};
    data.lastCursorId = {{"id", "42"}};
    data.permissions->insert("keyboard", false);
    data.permissions->insert("clipboard", true);
    data.secure = true;
    data.streamType = "tcp";
    const QString text = data.toString();
    // toString writes the keys in the same order whatever the values, so the start and end of the
    // text can be checked as plain strings.
    EXPECT_TRUE(text.startsWith(R"({"updatePrivacyMode":{},"peerInfo":{)")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(R"("secure":true,"direct":false,"streamType":"tcp"})")) << text.toStdString();
    const auto back = CachedPeerData::fromString(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, data);
    // *back equals data, so record equality compares the permission entries. The permissions
    // members themselves still differ, which shows the parsed record holds a separate map and does
    // not share data's.
    EXPECT_NE(back->permissions, data.permissions) << "the read record has a map of its own";
}

TEST(CachedPeerData, RefusesMissingKeysAndWrongTypes)
{
    struct Case {
        const char* name;
        QString text;
    };
    // Each case changes exactly one part of kFresh, so a refusal can only come from that change.
    auto replaced = [](const char* from, const char* to) { return QString(kFresh).replace(from, to); };
    const Case cases[] = {
        {"no streamType", replaced(R"(,"streamType":"")", "")},
        {"secure as the text true", replaced(R"("secure":false)", R"("secure":"true")")},
        {"peerInfo a list", replaced(R"("peerInfo":{})", R"("peerInfo":[])")},
        {"a permission not a boolean", replaced(R"("permissions":{})", R"("permissions":{"keyboard":1})")},
        {"streamType a number", replaced(R"("streamType":"")", R"("streamType":0)")},
        {"not JSON", "{"},
        {"a list", "[]"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        EXPECT_FALSE(CachedPeerData::fromString(c.text).has_value());
        // Every refusal must log exactly one line with this prefix: not zero, and not one per bad
        // field.
        EXPECT_EQ(log.startingWith("Failed to parse CachedPeerData: ").size(), 1);
    }
}
