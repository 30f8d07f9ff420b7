// The stand-in's service, status and install families, through the bridge.
#include <QRegularExpression>
#include <QTemporaryDir>

#include "family_fixture.h"

using testsupport::ScenarioFile;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

using Service = standintest::Family;

} // namespace

TEST_F(Service, StatusAndAboutTexts)
{
    // The connect status holds a single field, status_num, with the value 1.
    EXPECT_EQ(object(waitForTask(api->mainGetConnectStatus())), (QJsonObject{{"status_num", 1}}));
    EXPECT_EQ(waitForTask(api->mainGetError()), QString());
    EXPECT_EQ(api->mainUriPrefixSync(), QStringLiteral("talvoren://"));
    EXPECT_EQ(waitForTask(api->mainGetAppName()), api->mainGetAppNameSync());
    // Only the shape of the version is checked: three numbers separated by dots.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(waitForTask(api->mainGetVersion())).hasMatch());
    // These texts only have to contain something other than whitespace.
    for (const QString& text : {waitForTask(api->mainGetLicense()), waitForTask(api->mainGetBuildDate()),
                                waitForTask(api->mainGetFingerprint())}) {
        EXPECT_FALSE(text.trimmed().isEmpty());
    }
    // Each permission check answers true whether or not it is allowed to prompt.
    for (bool prompt : {false, true}) {
        EXPECT_TRUE(api->mainIsCanScreenRecording(prompt));
        EXPECT_TRUE(api->mainIsCanInputMonitoring(prompt));
        EXPECT_TRUE(api->mainIsProcessTrusted(prompt));
    }
}

TEST_F(Service, TranslateFillsTheBracedPartIntoItsTemplate)
{
    // The braced part of a key is filled into the template that the rest of the key names, as
    // "#{2} monitor" becomes "Monitor #2"; a key with no such template, or a lone brace, comes
    // back as given.
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        {"Continue with {GitHub}", "Continue with GitHub"},
        {"#{2} monitor", "Monitor #2"},
        {"new-version-of-{Ondaro-Tecnico}-tip", "A new version of Ondaro-Tecnico is available"},
        {"No such {thing} here", "No such {thing} here"},
        {"{", "{"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(api->translate(QString::fromUtf8(c.key), QStringLiteral("en")), QString::fromUtf8(c.text));
    }
}

TEST_F(Service, InstalledFlagsComeFromTheScenario)
{
    struct Case {
        const char* name;
        QByteArray scenario;
        bool installed, daemon, lower;
    };
    const Case cases[] = {
        {"nothing installed", "{}", false, false, false},
        {"installed with its service", R"({"installed": true, "installed_daemon": true})", true, true, false},
        {"an older copy", R"({"installed": true, "installed_lower_version": true})", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own scenario, which lasts until the end of that loop iteration.
        ScenarioFile scenario(c.scenario);
        EXPECT_EQ(api->mainIsInstalled(), c.installed);
        // false is the argument of the installed-daemon check; with an empty scenario all three
        // flags read false.
        EXPECT_EQ(api->mainIsInstalledDaemon(false), c.daemon);
        EXPECT_EQ(api->mainIsInstalledLowerVersion(), c.lower);
    }
}

TEST_F(Service, UpdateCheckAnswersOnTheMainStream)
{
    ScenarioFile scenario(R"({"update": {"url": "https://example.com/ondaro/releases/9.9.9", "version": "9.9.9"}})");
    standintest::EventWindow main("main");
    // A second window, with id 3, checks that the update event goes to the main stream only.
    standintest::EventWindow remote("remote", 3);

    waitForTask(main.api().mainGetSoftwareUpdateUrl());
    const QJsonObject event = main.next(QStringLiteral("check_software_update_finish"));
    EXPECT_EQ(event.value("url").toString(), QStringLiteral("https://example.com/ondaro/releases/9.9.9"));
    EXPECT_EQ(main.api().mainGetNewVersion(), QStringLiteral("9.9.9"));

    // Only the main window hears it.
    ASSERT_EQ(StandIn::postGlobalEvent("remote,3", R"({"name":"marker"})"), 1);
    remote.next(QStringLiteral("marker"));
    for (const auto& e : remote.events) {
        EXPECT_NE(e.value("name").toString(), QStringLiteral("check_software_update_finish"));
    }
}

TEST_F(Service, RequestsAreRecordedAndRdpSharingIsStored)
{
    EXPECT_FALSE(api->mainIsShareRdp());
    waitForTask(api->mainSetShareRdp(true));
    // reset() drops the state held in memory, so the setting survives only if it was saved.
    StandIn::reset();
    EXPECT_TRUE(api->mainIsShareRdp());
    waitForTask(api->mainSetShareRdp(false));
    EXPECT_FALSE(api->mainIsShareRdp());

    waitForTask(api->mainStartService());
    waitForTask(api->mainOnMainWindowClose());
    EXPECT_TRUE(api->mainGotoInstall());
    EXPECT_TRUE(api->mainUpdateMe());
    // Each request increments its own counter, and one of each was made, so every counter is 1.
    const QJsonObject service = StandIn::state().value("service").toObject();
    EXPECT_EQ(service, (QJsonObject{{"service_starts", 1}, {"main_window_closes", 1}, {"goto_installs", 1}, {"update_mes", 1}}));
}

TEST_F(Service, StartingTheInstallationStartsTheScenarioProgramWithInstall)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("program"));
    const QString seen = dir.filePath(QStringLiteral("arguments"));
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes its arguments to a .part file and then renames it, so the file only
    // appears once it is fully written.
    script.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1.part' && mv '%1.part' '%1'\n").arg(seen).toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    ScenarioFile scenario(QJsonDocument(QJsonObject{{"program", program}}).toJson());
    EXPECT_TRUE(api->mainGotoInstall());
    QFile arguments(seen);
    // Waits up to 10000 ms for the program to run and its output to appear.
    ASSERT_TRUE(testsupport::spinUntil([&] { return arguments.exists(); }, 10000));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    // echo ends with a newline, so the single argument reads "--install\n".
    EXPECT_EQ(arguments.readAll(), "--install\n");
}

TEST_F(Service, InstallPageFunctions)
{
    const QJsonObject options = object(api->installInstallOptions());
    EXPECT_EQ(options, (QJsonObject{{"STARTMENUSHORTCUTS", "1"}, {"DESKTOPSHORTCUTS", "1"}, {"PRINTER", "0"}}));
    const QString path = api->installInstallPath();
    // The install path must lie under the test's config directory.
    EXPECT_TRUE(path.startsWith(QString::fromLocal8Bit(qgetenv("ONDARO_CONFIG_DIR")) + '/')) << path.toStdString();
    EXPECT_FALSE(api->installShowRunWithoutInstall()) << "the Run without install button shows";

    // The options text is recorded exactly as it was passed, including the leading space.
    waitForTask(api->installInstallMe(QStringLiteral(" startmenu printer"), path));
    waitForTask(api->installRunWithoutInstall());
    const QJsonObject install = StandIn::state().value("install").toObject();
    EXPECT_EQ(install, (QJsonObject{{"install_requested", true},
                                    {"options", " startmenu printer"},
                                    {"path", path},
                                    {"runs_without_install", 1}}));
    // The install request is only recorded; nothing is created at the install path.
    EXPECT_FALSE(QFileInfo::exists(path)) << "nothing is installed for real";
}
