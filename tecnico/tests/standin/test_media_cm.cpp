// The stand-in's input and media family and the connection manager's functions, through the
// bridge.
#include "family_fixture.h"

using talvoren::EngineCallError;
using testsupport::ScenarioFile;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

using Media = standintest::Family;

class ConnectionManager : public standintest::Family {
protected:
    static int32_t addClient(const char* json)
    {
        return StandIn::hook<int32_t (*)(const char*)>("test_cm_add_client")(json);
    }
    static bool removeClient(int32_t id, bool close)
    {
        return StandIn::hook<bool (*)(int32_t, bool)>("test_cm_remove_client")(id, close);
    }

    QJsonArray clients() { return array(waitForTask(api->cmGetClientsState())); }
    QJsonObject client(int id)
    {
        for (const auto& c : clients()) {
            if (c.toObject().value("id").toInt() == id) {
                return c.toObject();
            }
        }
        return {};
    }
};

} // namespace

TEST_F(Media, DisplaysAndPrintersComeFromTheScenario)
{
    EXPECT_EQ(array(api->mainGetDisplays()), (QJsonArray{QJsonObject{{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1080}}}));
    EXPECT_EQ(object(api->mainGetMainDisplay()), (QJsonObject{{"w", 1920}, {"h", 1080}}));
    EXPECT_TRUE(array(api->mainGetPrinterNames()).isEmpty());

    ScenarioFile scenario(R"({"displays": [{"x": 0, "y": 0, "w": 1280, "h": 720}, {"x": 1280, "y": -100, "w": 800, "h": 600}],
                             "main_display": {"w": 1280, "h": 720},
                             "printers": ["Office", "Ondaro-Tecnico Printer"]})");
    EXPECT_EQ(array(api->mainGetDisplays()).size(), 2);
    EXPECT_EQ(array(api->mainGetDisplays())[1].toObject().value("y").toInt(), -100);
    EXPECT_EQ(object(api->mainGetMainDisplay()).value("w").toInt(), 1280);
    EXPECT_EQ(array(api->mainGetPrinterNames()), (QJsonArray{"Office", "Ondaro-Tecnico Printer"}));
    EXPECT_FALSE(api->mainCurrentIsWayland());
}

TEST_F(Media, PointerCodecsAndPrivacy)
{
    EXPECT_EQ(waitForTask(api->mainGetMouseTime()), 0.0);
    StandIn::hook<void (*)(double)>("test_set_mouse_time")(1700000000123.0);
    waitForTask(api->mainCheckMouseTime());
    EXPECT_EQ(waitForTask(api->mainGetMouseTime()), 1700000000123.0);

    EXPECT_TRUE(api->mainClipCursor(10, 10, 200, 200, true));
    EXPECT_TRUE(api->mainClipCursor(0, 0, 0, 0, false));
    EXPECT_TRUE(api->mainSetCursorPosition(105, 105));
    EXPECT_EQ(StandIn::state().value("media").toObject().value("cursor_clips").toInt(), 2);

    EXPECT_EQ(api->mainSupportedPrivacyModeImpls(), QStringLiteral("[]"));
    EXPECT_EQ(api->mainSupportedHwdecodings(), QStringLiteral("{}"));
    EXPECT_FALSE(api->mainHasHwcodec() || api->mainHasVram() || api->mainHasGpuTextureRender());

    const QJsonArray sources = array(api->mainSupportedInputSource());
    ASSERT_EQ(sources.size(), 2);
    api->mainInitInputSource();
    EXPECT_EQ(api->mainGetInputSource(), sources[0].toArray()[0].toString());
    waitForTask(api->mainSetInputSource(QUuid::createUuid(), sources[1].toArray()[0].toString()));
    EXPECT_EQ(api->mainGetInputSource(), sources[1].toArray()[0].toString());

    EXPECT_EQ(waitForTask(api->mainHandleWaylandScreencastRestoreToken("get")), QString());
    EXPECT_EQ(waitForTask(api->mainHandleWaylandScreencastRestoreToken("clear")), QString());
    EXPECT_NE(api->mainVideoSaveDirectory(false), api->mainVideoSaveDirectory(true));
}

TEST_F(ConnectionManager, ClientsFromTheScenarioAndTheLengthCheck)
{
    ScenarioFile scenario(R"({"cm_clients": [{"id": 7, "name": "Técnico", "peer_id": "123456789", "authorized": true}]})");
    const QJsonObject c = client(7);
    EXPECT_EQ(c.keys().size(), 21) << "every key of the client record";
    EXPECT_EQ(c.value("name").toString(), QStringLiteral("Técnico"));
    EXPECT_FALSE(c.value("keyboard").toBool());

    struct Case {
        quint64 shown;
        std::optional<QString> answer;
    };
    for (const Case& k : {Case{1, std::nullopt}, Case{0, QString()}, Case{2, QString()}}) {
        SCOPED_TRACE(k.shown);
        EXPECT_EQ(waitForTask(api->cmCheckClientsLength(k.shown)), k.answer) << "only a missing text means agreement";
    }
    EXPECT_EQ(waitForTask(api->cmGetClientsLength()), 1u);
}

TEST_F(ConnectionManager, HooksAddAndRemoveClientsWithTheirEvents)
{
    standintest::EventWindow cm("cm");
    const int32_t id = addClient(R"({"name": "Ana", "peer_id": "111222333"})");
    ASSERT_GT(id, 0);
    const QJsonObject added = cm.next(QStringLiteral("add_connection"));
    EXPECT_EQ(object(added.value("client").toString()).value("id").toInt(), id);
    EXPECT_EQ(addClient("not json"), -1);
    const int32_t second = addClient(QString(R"({"id": %1, "name": "Bob"})").arg(id).toUtf8().constData());
    EXPECT_NE(second, id) << "a taken id gets the next free one";
    EXPECT_EQ(waitForTask(cm.api().cmCheckClientsLength(2)), std::nullopt);

    ASSERT_TRUE(removeClient(id, false));
    QJsonObject removed = cm.next(QStringLiteral("on_client_remove"));
    EXPECT_EQ(removed.value("id").toString(), QString::number(id));
    EXPECT_EQ(removed.value("close").toString(), QStringLiteral("false"));
    EXPECT_TRUE(client(id).value("disconnected").toBool()) << "kept, marked disconnected";

    ASSERT_TRUE(removeClient(second, true));
    EXPECT_EQ(cm.next(QStringLiteral("on_client_remove")).value("close").toString(), QStringLiteral("true"));
    EXPECT_TRUE(client(second).isEmpty());
    EXPECT_FALSE(removeClient(9999, true));
}

TEST_F(ConnectionManager, TheWindowsAnswersChangeTheList)
{
    const int32_t waiting = addClient(R"({"name": "Ana"})");
    const int32_t refused = addClient(R"({"name": "Bob"})");
    waitForTask(api->cmLoginRes(waiting, true));
    waitForTask(api->cmLoginRes(refused, false));
    EXPECT_TRUE(client(waiting).value("authorized").toBool());
    EXPECT_TRUE(client(refused).isEmpty()) << "a refused client leaves the list";

    waitForTask(api->cmSwitchPermission(waiting, "keyboard", true));
    waitForTask(api->cmSwitchPermission(waiting, "block_input", true));
    EXPECT_TRUE(client(waiting).value("keyboard").toBool());
    EXPECT_TRUE(client(waiting).value("block_input").toBool());
    waitForTask(api->cmSwitchPermission(waiting, "keyboard", false));
    EXPECT_FALSE(client(waiting).value("keyboard").toBool());
    EXPECT_THROW(waitForTask(api->cmSwitchPermission(waiting, "admin", true)), EngineCallError);

    waitForTask(api->cmHandleIncomingVoiceCall(waiting, true));
    EXPECT_TRUE(client(waiting).value("in_voice_call").toBool());
    waitForTask(api->cmCloseVoiceCall(waiting));
    EXPECT_FALSE(client(waiting).value("in_voice_call").toBool());
    waitForTask(api->cmSendChat(waiting, "olá"));

    waitForTask(api->cmRemoveDisconnectedConnection(waiting));
    EXPECT_FALSE(client(waiting).isEmpty()) << "only a disconnected client is forgotten";
    waitForTask(api->cmCloseConnection(waiting));
    EXPECT_TRUE(client(waiting).value("disconnected").toBool());
    waitForTask(api->cmRemoveDisconnectedConnection(waiting));
    EXPECT_EQ(waitForTask(api->cmGetClientsLength()), 0u);

    EXPECT_EQ(waitForTask(api->cmGetClickTime()), 0.0);
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    StandIn::hook<void (*)(double)>("test_set_click_time")(now);
    waitForTask(api->cmCheckClickTime(waiting));
    EXPECT_EQ(waitForTask(api->cmGetClickTime()), now);
    EXPECT_FALSE(api->cmCanElevate());
}
