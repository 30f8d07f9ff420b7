// The home tab per build kind on the stand-in: own id and one-time password, the help card that
// applies, the messaging button, the status line and the window's size.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "../windows/windows_fixture.h"
#include "common/formatter/id_formatter.h"
#include "common/launcher.h"
#include "common/object_registry.h"
#include "common/platform_info.h"
#include "common/translate.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/pages/home_help_cards.h"
#include "desktop/widgets/online_status_widget.h"
#include "qt_printers.h"
#include "standin_window.h"

using testsupport::spinUntil;
using testsupport::waitForTask;
using testsupport::StandInWindow;
using wintest::Program;

TEST(HomeHelpCards, TheFirstThatAppliesWins)
{
    auto base = [] {
        HelpCardInputs in;
        in.installed = true;
        in.daemonInstalled = true;
        in.uriPrefix = "talvoren://";
        return in;
    };
    struct Case {
        const char* name;
        std::function<void(HelpCardInputs&)> change;
        HelpCard card;
    };
    // The cases fix an order among the cards. The service card wins even when help cards are
    // hidden, but not when the service is stopped or the build is outgoing-only. The update card
    // needs a non-custom client, a matching prefix and an unclosed card, and it comes before the
    // error card. The error card comes before install, and install comes before quit. Hiding the
    // cards removes the install card but keeps quit.
    const Case cases[] = {
        {"nothing applies", [](HelpCardInputs&) {}, HelpCard::none},
        {"incoming-only quits", [](HelpCardInputs& in) { in.incomingOnly = true; }, HelpCard::quit},
        {"service not installed", [](HelpCardInputs& in) { in.daemonInstalled = false; }, HelpCard::service},
        {"service card ignores hiding", [](HelpCardInputs& in) { in.daemonInstalled = false; in.hideHelpCards = true; }, HelpCard::service},
        {"stopped service: no service card", [](HelpCardInputs& in) { in.daemonInstalled = false; in.serviceStopped = true; }, HelpCard::none},
        {"outgoing-only: no service card", [](HelpCardInputs& in) { in.daemonInstalled = false; in.outgoingOnly = true; }, HelpCard::none},
        {"update before error", [](HelpCardInputs& in) { in.updateUrl = "u"; in.error = "e"; }, HelpCard::update},
        {"closed update gives the error", [](HelpCardInputs& in) { in.updateUrl = "u"; in.updateCardClosed = true; in.error = "e"; }, HelpCard::error},
        {"custom client: no update", [](HelpCardInputs& in) { in.updateUrl = "u"; in.customClient = true; }, HelpCard::none},
        {"other prefix: no update", [](HelpCardInputs& in) { in.updateUrl = "u"; in.uriPrefix = "other://"; }, HelpCard::none},
        {"error before install", [](HelpCardInputs& in) { in.installed = false; in.error = "e"; }, HelpCard::error},
        {"not installed", [](HelpCardInputs& in) { in.installed = false; in.incomingOnly = true; }, HelpCard::install},
        {"older installed", [](HelpCardInputs& in) { in.installedLowerVersion = true; }, HelpCard::upgrade},
        {"installation disabled", [](HelpCardInputs& in) { in.installed = false; in.disableInstallation = true; }, HelpCard::none},
        {"hidden install shows no quit", [](HelpCardInputs& in) { in.installed = false; in.incomingOnly = true; in.hideHelpCards = true; }, HelpCard::none},
        {"hiding keeps the quit button", [](HelpCardInputs& in) { in.incomingOnly = true; in.hideHelpCards = true; }, HelpCard::quit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelpCardInputs in = base();
        c.change(in);
        EXPECT_EQ(chooseHelpCard(in), c.card);
    }
}

TEST(HomeHelpCards, TheMessageIsAUriComponentWithoutPassword)
{
    // The id enters the message with its spaces removed, and the message goes into a "text" query
    // parameter with percent-encoding.
    EXPECT_EQ(supportMessageLink("https://chat.example.invalid/x", "123 456 789"),
              "https://chat.example.invalid/x?text=Ol%C3%A1!%20Preciso%20de%20suporte.%20Meu%20n%C3%BAmero%20de%20"
              "acesso%20Ondaro%20%C3%A9%20123456789.");
    // The characters ( ) * ' are left as they are, while & = ? are encoded. So an id cannot break
    // the query string.
    EXPECT_TRUE(supportMessageLink("c", "1(2)*'3").endsWith("1(2)*'3."));
    EXPECT_TRUE(supportMessageLink("c", "1&2=3?").endsWith("1%262%3D3%3F."));
}

namespace {

class FakeLauncher final : public UrlLauncher {
public:
    // The full encoded form is recorded, so a test sees the link exactly as it would be opened.
    void open(const QUrl& url) override { opened << url.toString(QUrl::FullyEncoded); }
    QStringList opened;
};

class FakeClipboard final : public Clipboard {
public:
    // The copied text is recorded, and success is always reported.
    bool writeText(const QString& text) override
    {
        copied << text;
        return true;
    }
    QStringList copied;
};

struct Home {
    explicit Home(const QByteArray& scenario, const std::function<void(testsupport::EngineOverrides&)>& setUp = {})
        : p({}, scenario, setUp)
    {
        // The fakes are registered and the page is looked up only when the program started, so a
        // failed start leaves the page null for the asserts.
        if (p.started) {
            p.ctx().registry().put<UrlLauncher>(&launcher);
            p.ctx().registry().put<Clipboard>(&clipboard);
            page = p.main->window()->findChild<DesktopHomePage*>();
        }
    }
    template <typename T>
    T* find(const char* name) const
    {
        // Lookups return null while there is no page.
        return page ? page->findChild<T*>(name) : nullptr;
    }

    Program p;
    FakeLauncher launcher;
    FakeClipboard clipboard;
    DesktopHomePage* page = nullptr;
};

} // namespace

TEST(HomePage, AFullBuildShowsTheOwnIdAndAPasswordThatRefreshes)
{
    Home h(R"({"flags": {"outgoing_only": false, "incoming_only": false}, "installed": true, "installed_daemon": true})");
    ASSERT_TRUE(h.p.started);
    ASSERT_NE(h.page, nullptr);
    // A full build's left pane is 200 wide, while an incoming-only pane is 280.
    EXPECT_EQ(h.page->leftPane()->width(), 200);
    EXPECT_NE(h.find<QWidget>("connectionPage"), nullptr);
    const QString id = waitForTask(h.p.engine().mainGetMyId());
    auto* ownId = h.find<QLineEdit>("ownId");
    ASSERT_NE(ownId, nullptr);
    ASSERT_TRUE(spinUntil([&] { return ownId->text() == formatID(id); }));
    // The id is shown in three groups, so the formatted text has two spaces.
    EXPECT_EQ(ownId->text().count(' '), 2) << "123 456 789";
    // A double-click copies the id in its formatted, grouped form.
    QTest::mouseDClick(ownId, Qt::LeftButton);
    EXPECT_EQ(h.clipboard.copied, QStringList{formatID(id)});
    // The id and the password start where their captions start.
    auto* idCaption = h.find<QWidget>("idBoard")->findChild<QLabel*>();
    ownId->setCursorPosition(0);
    // The caret rectangle at position 0 marks where the id text starts. It must lie within 3
    // pixels of the caption's left edge.
    const QRect caret = ownId->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const int textLeft = ownId->mapTo(h.page, caret.center()).x();
    EXPECT_LE(std::abs(textLeft - idCaption->mapTo(h.page, QPoint(0, 0)).x()), 3);

    auto* password = h.find<QLineEdit>("oneTimePassword");
    ASSERT_NE(password, nullptr);
    // The engine is asked again on each poll, so the check follows the engine's current password.
    auto engineSays = [&] { return waitForTask(h.p.engine().mainGetTemporaryPassword()); };
    ASSERT_TRUE(spinUntil([&] { return password->text() == engineSays(); }));
    const QString first = password->text();
    auto* refresh = h.find<QWidget>("refreshPassword");
    ASSERT_NE(refresh, nullptr);
    QTest::mouseClick(refresh, Qt::LeftButton);
    // Refreshing gives a password that differs from the first and matches the engine, with 3 s
    // allowed.
    ASSERT_TRUE(spinUntil([&] { return password->text() != first && password->text() == engineSays(); }, 3000));

    // In click approve mode the password shows "-", the refresh control is hidden, and a
    // double-click copies nothing.
    waitForTask(h.p.engine().mainSetOption("approve-mode", "click"));
    ASSERT_TRUE(spinUntil([&] { return password->text() == "-"; }, 3000));
    EXPECT_FALSE(refresh->isVisibleTo(h.page));
    h.clipboard.copied.clear();
    QTest::mouseDClick(password, Qt::LeftButton);
    EXPECT_TRUE(h.clipboard.copied.isEmpty()) << "no one-time password to copy";
    // The approve mode is reset so that the option does not carry over.
    waitForTask(h.p.engine().mainSetOption("approve-mode", ""));
}

TEST(HomePage, AnOutgoingOnlyBuildHasNoIdNoPasswordAndASettingsIcon)
{
    // With no flags in this scenario, the page is built without the id and password boards, as its
    // outgoing-only tip shows.
    Home h(R"({"installed": true})");
    ASSERT_TRUE(h.p.started);
    ASSERT_NE(h.page, nullptr);
    EXPECT_EQ(h.page->leftPane()->width(), 200);
    EXPECT_EQ(h.find<QWidget>("idBoard"), nullptr);
    EXPECT_EQ(h.find<QWidget>("passwordBoard"), nullptr);
    EXPECT_EQ(h.page->findChild<OnlineStatusWidget*>(), nullptr);
    EXPECT_NE(h.find<QToolButton>("homeSettingsIcon"), nullptr);
    EXPECT_EQ(h.find<QLabel>("homeTip")->text(), translate(h.p.ctx(), "outgoing_only_desk_tip"));
}

TEST(HomePage, ItsTextKeysReadAsTextsNotAsKeys)
{
    StandInWindow w;
    // Each key must translate to non-empty text that differs from the key itself, meaning a
    // translation exists.
    for (const char* key : {"desk_tip", "outgoing_only_desk_tip", "install_tip", "connecting_status",
                            "not_ready_status", "setup_server_tip", "password-hidden-tip",
                            "preset-password-in-use-tip", "new-version-of-{Ondaro-Tecnico}-tip"}) {
        SCOPED_TRACE(key);
        const QString text = translate(w.ctx, key);
        EXPECT_NE(text, QString::fromLatin1(key));
        EXPECT_FALSE(text.isEmpty());
    }
}

TEST(HomePage, AnIncomingOnlyBuildAsksForSupportWithoutThePasswordAndFollowsTheService)
{
    Home h(R"({"flags": {"outgoing_only": false, "incoming_only": true}, "installed": true, "installed_daemon": true})");
    ASSERT_TRUE(h.p.started);
    ASSERT_NE(h.page, nullptr);
    // An incoming-only build has the wider pane and no connection page.
    EXPECT_EQ(h.page->leftPane()->width(), 280);
    EXPECT_EQ(h.find<QWidget>("connectionPage"), nullptr);
    ASSERT_NE(h.find<QPushButton>("quitButton"), nullptr) << "no other card applies";
    auto* ownId = h.find<QLineEdit>("ownId");
    // The id field shows "..." until the id has loaded.
    ASSERT_TRUE(spinUntil([&] { return !ownId->text().contains("..."); }));
    auto* password = h.find<QLineEdit>("oneTimePassword");
    const QString oneTime = waitForTask(h.p.engine().mainGetTemporaryPassword());
    ASSERT_TRUE(spinUntil([&] { return password->text() == oneTime; }));

    h.find<QPushButton>("messagingButton")->click();
    ASSERT_EQ(h.launcher.opened.size(), 1);
    const QString link = h.launcher.opened[0];
    EXPECT_TRUE(link.contains("?text=")) << link.toStdString();
    // The link ends with the id digits and a period, with the spaces removed, and the one-time
    // password never appears in it.
    EXPECT_TRUE(link.endsWith(trimID(ownId->text()) + ".")) << link.toStdString();
    EXPECT_FALSE(link.contains(password->text())) << "the password stays out of the chat";

    // The window follows the measured pane plus the frame.
    ASSERT_TRUE(spinUntil([&] { return h.p.main->window()->size() == getIncomingOnlyHomeSize(h.p.ctx()); }));
    // The window equals the measured pane size plus a frame that is 11 wider and 38 taller.
    EXPECT_EQ(getIncomingOnlyHomeSize(h.p.ctx()) - imcomingOnlyHomeSize(h.p.ctx()), QSize(11, 38));

    auto* status = h.page->findChild<OnlineStatusWidget*>();
    ASSERT_NE(status, nullptr);
    // Setting "stop-service" makes the status line report the stopped service. Clicking the start
    // link changes that text again.
    waitForTask(h.p.engine().mainSetOption("stop-service", "Y"));
    ASSERT_TRUE(spinUntil([&] { return status->statusText() == translate(h.p.ctx(), "Service is not running"); }, 3000));
    status->startServiceLink()->click();
    ASSERT_TRUE(spinUntil([&] { return status->statusText() != translate(h.p.ctx(), "Service is not running"); }, 3000));
}

TEST(HomePage, ClosingTheUpdateCardHidesItForThePagesLife)
{
    Home h(R"({"flags": {"outgoing_only": false, "incoming_only": false}, "installed": true, "installed_daemon": true})");
    ASSERT_TRUE(h.p.started);
    // With the client installed, an update URL brings up the update card with its changelog link.
    h.p.ctx().stateGlobal().setUpdateUrl("https://example.invalid/new");
    auto* close = h.find<QToolButton>("helpCardClose");
    ASSERT_NE(close, nullptr);
    EXPECT_NE(h.find<QWidget>("helpCardLink"), nullptr) << "installed: the changelog link";
    close->click();
    ASSERT_TRUE(spinUntil([&] { return h.find<QToolButton>("helpCardClose") == nullptr; }));
    // A newer URL does not bring the closed card back. The short wait gives the page time to react
    // if it were going to.
    h.p.ctx().stateGlobal().setUpdateUrl("https://example.invalid/newer");
    QTest::qWait(50);
    EXPECT_EQ(h.find<QToolButton>("helpCardClose"), nullptr);
}

TEST(HomePage, InstallClosesTheSubWindowsBeforeTheEngineStarts)
{
    // Whether a session window was still open when the engine was asked to install.
    auto openAtInstall = std::make_shared<std::optional<bool>>();
    MultiWindowHost* host = nullptr;
    Home h(R"({"flags": {"outgoing_only": false, "incoming_only": false}})", [&](testsupport::EngineOverrides& o) {
        // The answer records whether window 1 is still visible at the moment the engine is asked
        // to install.
        o.answer("main_goto_install", [openAtInstall, &host](const auto&) {
            *openAtInstall = host && host->window(1) && host->window(1)->isVisible();
            return dz::Value(true);
        });
    });
    ASSERT_TRUE(h.p.started);
    host = h.p.host.get();
    // A remote desktop session becomes window 1 before the install is clicked.
    waitForTask(h.p.manager().newRemoteDesktop(wintest::kA));
    ASSERT_NE(h.p.window(1), nullptr);
    auto* install = h.find<QWidget>("helpCardButton");
    ASSERT_NE(install, nullptr);
    // Without "installed" in the scenario, the help card is the install card.
    EXPECT_EQ(h.find<QLabel>("helpCardText")->text(), translate(h.p.ctx(), "install_tip"));
    QTest::mouseClick(install, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return openAtInstall->has_value(); }));
    // The answer saw no visible window 1, so the sub-windows closed before the install request
    // reached the engine.
    EXPECT_FALSE(**openAtInstall);
}
