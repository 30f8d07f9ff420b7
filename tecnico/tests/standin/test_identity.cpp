// The stand-in's identity and security family: ID, passwords, PIN, two-factor login, bot and
// trusted devices, through the bridge.
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include "family_fixture.h"
#include "log_capture.h"

using talvoren::EngineCallError;
using testsupport::LogCapture;
using testsupport::ScenarioFile;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

class Identity : public standintest::Family {
protected:
    void TearDown() override { hold(false); }

    static void hold(bool on) { StandIn::hook<void (*)(bool)>("test_hold_id_change")(on); }

    // Polls the ID change the way the dialog does, until it is no longer running.
    QString finalStatus()
    {
        QDeadlineTimer deadline(5000);
        QString status = QStringLiteral(" ");
        while (status == QStringLiteral(" ") && !deadline.hasExpired()) {
            status = waitForTask(api->mainGetAsyncStatus());
        }
        return status;
    }

    static bool isPrivateFile(const QString& path)
    {
        const auto p = QFileInfo(path).permissions();
        return QFileInfo::exists(path) && (p & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)) == 0;
    }
};

} // namespace

TEST_F(Identity, IdAndUuidAreMadeOnceAndSurviveARestart)
{
    const QString id = waitForTask(api->mainGetMyId());
    const QString uuid = waitForTask(api->mainGetUuid());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]{8}$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(uuid)
                    .hasMatch())
        << uuid.toStdString();
    EXPECT_EQ(waitForTask(api->mainGetMyId()), id);

    // A restart forgets everything held in memory and reads the stores again.
    StandIn::reset();
    EXPECT_EQ(waitForTask(api->mainGetMyId()), id);
    EXPECT_EQ(waitForTask(api->mainGetUuid()), uuid);
    EXPECT_TRUE(isPrivateFile(configFile("identity.json")));
}

TEST_F(Identity, OneTimePasswordFollowsTheOptionsAndIsRenewedOnRequest)
{
    struct Case {
        const char* name;
        const char* length;
        const char* numeric;
        const char* pattern;
    };
    const Case cases[] = {
        {"default length", "", "", "^[a-z2-9]{6}$"},
        {"eight", "8", "", "^[a-z2-9]{8}$"},
        {"ten", "10", "", "^[a-z2-9]{10}$"},
        {"a length not offered reads as six", "7", "", "^[a-z2-9]{6}$"},
        {"numeric", "8", "Y", "^[0-9]{8}$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        waitForTask(api->mainSetOption("temporary-password-length", c.length));
        waitForTask(api->mainSetOption("allow-numeric-one-time-password", c.numeric));
        waitForTask(api->mainUpdateTemporaryPassword());
        const QString first = waitForTask(api->mainGetTemporaryPassword());
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.pattern)).match(first).hasMatch()) << first.toStdString();
        EXPECT_EQ(waitForTask(api->mainGetTemporaryPassword()), first) << "kept until renewed";
        waitForTask(api->mainUpdateTemporaryPassword());
        EXPECT_NE(waitForTask(api->mainGetTemporaryPassword()), first);
    }
}

TEST_F(Identity, IdChangeRunsOnAWorkerAndIsPolled)
{
    ScenarioFile scenario(R"({"taken_ids": ["taken1"]})");
    const QString before = waitForTask(api->mainGetMyId());

    hold(true);
    waitForTask(api->mainChangeId(QStringLiteral("ondaro_7")));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(waitForTask(api->mainGetAsyncStatus()), QStringLiteral(" ")) << "while the change runs";
    }
    EXPECT_EQ(waitForTask(api->mainGetMyId()), before);
    hold(false);
    EXPECT_EQ(finalStatus(), QString());
    EXPECT_EQ(waitForTask(api->mainGetMyId()), QStringLiteral("ondaro_7"));

    struct Case {
        const char* name;
        const char* id;
    };
    const Case refused[] = {
        {"taken by another computer", "taken1"},
        {"too short", "ab12"},
        {"too long", "abcdefghijklmnopq"},
        {"starts with a digit", "1abcdef"},
        {"a character outside the rules", "abc def"},
        {"a path", "../etc/x"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        waitForTask(api->mainChangeId(QString::fromLatin1(c.id)));
        const QString status = finalStatus();
        EXPECT_FALSE(status.isEmpty());
        EXPECT_NE(status, QStringLiteral(" "));
        EXPECT_EQ(waitForTask(api->mainGetMyId()), QStringLiteral("ondaro_7"));
    }
}

TEST_F(Identity, SecretsAreKeptPrivateAndNeverLogged)
{
    ScenarioFile scenario(R"({"two_factor_code": "246810"})");
    LogCapture appLog;
    StandIn::takeLog();
    const QString pin = QStringLiteral("48213579");
    const QString password = QStringLiteral("Sécr3t-perm-pass");
    const QString bot = QStringLiteral("123456789:AAHk9sd_Qx-Zr28mVbT1pLw4YcNe7uFo3Kj");

    EXPECT_EQ(api->mainSetUnlockPin(pin), QString());
    EXPECT_TRUE(waitForTask(api->mainSetPermanentPasswordWithResult(password)));
    EXPECT_EQ(waitForTask(api->mainVerifyBot(bot)), QString());
    const QString uri = waitForTask(api->mainGenerate2Fa());
    const QString secret = QRegularExpression(QStringLiteral("secret=([^&]+)")).match(uri).captured(1);
    ASSERT_FALSE(secret.isEmpty()) << uri.toStdString();
    EXPECT_TRUE(waitForTask(api->mainVerify2Fa(QStringLiteral("246810"))));

    EXPECT_EQ(api->mainGetUnlockPin(), pin);
    EXPECT_TRUE(api->mainHasValidBotSync());
    EXPECT_TRUE(api->mainHasValid2FaSync());

    QFile identity(configFile("identity.json"));
    ASSERT_TRUE(identity.open(QIODevice::ReadOnly));
    const QString stored = QString::fromUtf8(identity.readAll());
    const QString engineLog = QString::fromStdString(StandIn::takeLog());
    const QString appLines = appLog.lines().join('\n');
    for (const QString& value : {pin, password, bot, secret}) {
        SCOPED_TRACE(value.toStdString());
        EXPECT_TRUE(stored.contains(value)) << "kept in the identity store";
        EXPECT_FALSE(engineLog.contains(value));
        EXPECT_FALSE(appLines.contains(value));
    }
    for (const char* file : {"identity.json", "options.json"}) {
        EXPECT_TRUE(isPrivateFile(configFile(file))) << file;
    }
    EXPECT_FALSE(waitForTask(api->mainGetOptions()).contains(secret)) << "the server options only say it is on";
}

TEST_F(Identity, TwoFactorSetUp)
{
    // Without a code in the scenario no code is accepted.
    waitForTask(api->mainGenerate2Fa());
    EXPECT_FALSE(waitForTask(api->mainVerify2Fa(QString())));

    ScenarioFile scenario(R"({"two_factor_code": "135790"})");
    EXPECT_FALSE(waitForTask(api->mainVerify2Fa(QStringLiteral("135790")))) << "nothing was generated yet";

    const QString uri = waitForTask(api->mainGenerate2Fa());
    EXPECT_TRUE(uri.startsWith(QStringLiteral("otpauth://")));
    const QString secret = QRegularExpression(QStringLiteral("secret=([^&]+)")).match(uri).captured(1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z2-7]{32}$")).match(secret).hasMatch()) << uri.toStdString();
    EXPECT_NE(QRegularExpression(QStringLiteral("secret=([^&]+)")).match(waitForTask(api->mainGenerate2Fa())).captured(1),
              secret)
        << "each set-up gets a new secret";

    EXPECT_FALSE(waitForTask(api->mainVerify2Fa(QStringLiteral("000000"))));
    EXPECT_FALSE(api->mainHasValid2FaSync());
    EXPECT_TRUE(waitForTask(api->mainVerify2Fa(QStringLiteral("135790"))));
    EXPECT_TRUE(api->mainHasValid2FaSync());
    EXPECT_FALSE(waitForTask(api->mainVerify2Fa(QStringLiteral("135790")))) << "a verified secret is used up";

    // The switch turns it off by clearing the server option.
    waitForTask(api->mainSetOption("2fa", ""));
    EXPECT_FALSE(api->mainHasValid2FaSync());
}

TEST_F(Identity, PinPasswordAndBotRules)
{
    struct PinCase {
        const char* name;
        QString pin;
        bool accepted;
    };
    const PinCase pins[] = {
        {"four digits", "1234", true},
        {"empty removes it", "", true},
        {"too short", "123", false},
        {"too long", QString(129, 'x'), false},
    };
    for (const auto& c : pins) {
        SCOPED_TRACE(c.name);
        api->mainSetUnlockPin(QStringLiteral("9999"));
        const QString answer = api->mainSetUnlockPin(c.pin);
        EXPECT_EQ(answer.isEmpty(), c.accepted) << answer.toStdString();
        EXPECT_EQ(api->mainGetUnlockPin(), c.accepted ? c.pin : QStringLiteral("9999"));
    }

    EXPECT_EQ(api->mainMaxEncryptLen(), 128u);
    EXPECT_TRUE(waitForTask(api->mainSetPermanentPasswordWithResult(QString(128, 'p'))));
    EXPECT_FALSE(waitForTask(api->mainSetPermanentPasswordWithResult(QString(129, 'p'))));
    EXPECT_TRUE(waitForTask(api->mainSetPermanentPasswordWithResult(QString()))) << "the Remove button";
    EXPECT_TRUE(waitForTask(api->mainCheckSuperUserPermission()));

    for (const char* token : {"", "not-a-token", "12ab:AAHk9sd_Qx-Zr28mVbT1pLw4YcNe7uFo3Kj", "123:short"}) {
        SCOPED_TRACE(token);
        EXPECT_FALSE(waitForTask(api->mainVerifyBot(QString::fromLatin1(token))).isEmpty());
    }
    EXPECT_FALSE(api->mainHasValidBotSync());
    EXPECT_EQ(waitForTask(api->mainVerifyBot(QStringLiteral("42:AAHk9sd_Qx-Zr28mVbT1pLw4YcNe7uFo3Kj"))), QString());
    EXPECT_TRUE(api->mainHasValidBotSync());
    waitForTask(api->mainSetOption("bot", ""));
    EXPECT_FALSE(api->mainHasValidBotSync());
}

TEST_F(Identity, TrustedDevicesFromTheScenarioAreRemovedRenewedAndCleared)
{
    ScenarioFile scenario(R"({"trusted_devices": [
        {"record_id": [1, 2], "time": 1700000000000, "expires_at": 0, "id": "111", "name": "desk", "platform": "Windows"},
        {"record_id": [3], "time": 1700000005000, "expires_at": 1, "id": "222", "name": "laptop", "platform": "Linux"},
        {"record_id": [4], "time": 1700000009000, "expires_at": 1, "id": "333", "name": "tablet", "platform": "Android"}]})");
    auto devices = [&] { return object(waitForTask(api->mainGetTrustedDevices())).value("devices").toArray(); };
    ASSERT_EQ(devices().size(), 3);

    waitForTask(api->mainRemoveTrustedDevices(QStringLiteral("[[1,2],[4]]")));
    ASSERT_EQ(devices().size(), 1);
    EXPECT_EQ(devices()[0].toObject().value("id").toString(), QStringLiteral("222"));

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    waitForTask(api->mainRenewTrustedDevices(QStringLiteral("[[3]]")));
    EXPECT_GT(devices()[0].toObject().value("expires_at").toInteger(), now);

    EXPECT_THROW(waitForTask(api->mainRemoveTrustedDevices(QStringLiteral("not json"))), EngineCallError);
    EXPECT_EQ(devices().size(), 1) << "a bad request changes nothing";

    waitForTask(api->mainClearTrustedDevices());
    EXPECT_TRUE(devices().isEmpty());
    StandIn::reset();
    EXPECT_TRUE(devices().isEmpty()) << "the scenario's list does not come back";
}
