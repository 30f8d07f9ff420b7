// A terminal window on the stand-in with a virtual clock: its terminal models, their shared
// connections, and the probe shell that echoes its input as hex.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include "common/widgets/overlay.h"
#include "common/widgets/tab_controller.h"
#include "common/window_context.h"
#include "desktop/screen/terminal_screen.h"
#include "engine_overrides.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/terminal/talvoren_terminal.h"
#include "models/terminal/terminal_connection_manager.h"
#include "models/terminal/terminal_model.h"
#include "common/platform_model.h"
#include "scenario_file.h"
#include "standin.h"
#include "virtual_clock.h"
#include "wait_for.h"

namespace terminaltest {

// Sets environment variables for a test and puts the old values back.
class ScopedEnv final {
public:
    void set(const char* name, const QByteArray& value)
    {
        if (!m_saved.contains(name)) {
            m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                                 : std::nullopt);
        }
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value()) {
                qputenv(it.key().constData(), *it.value());
            } else {
                qunsetenv(it.key().constData());
            }
        }
    }

private:
    QMap<QByteArray, std::optional<QByteArray>> m_saved;
};

// Everything the terminal shows, saved lines and screen, its rows joined by line breaks.
inline QString screenText(const TerminalEmulator& t)
{
    QStringList lines;
    for (int i = 0; i < t.lineCount(); ++i) {
        lines << t.lineText(i);
    }
    return lines.join(QLatin1Char('\n'));
}

// The probe's echoes in order, joined: the hex of every byte it read.
inline QString probeInput(const TerminalEmulator& t)
{
    QStringList rows;
    for (int i = 0; i < t.lineCount(); ++i) {
        rows << t.lineText(i);
    }
    // Long echoes wrap; the rows of one echo join without a break.
    const QString all = rows.join(QString());
    static const QRegularExpression echo(QStringLiteral("<([0-9a-f]*)>"));
    QString out;
    for (auto it = echo.globalMatch(all); it.hasNext();) {
        out += it.next().captured(1);
    }
    return out;
}

inline QString hexOf(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toHex());
}

class TerminalWindowTest : public ::testing::Test {
protected:
    static constexpr const char* kScenario = R"({"peers": {"111": {"platform": "Linux"}, "222": {},
        "bytes": {"terminal_data_as_bytes": true, "terminal_exit_code_as_text": true}}})";

    // `setUp` answers or watches engine functions before the window's engine object exists.
    void SetUpWindow(const std::function<void(testsupport::EngineOverrides&)>& setUp = {},
                     const char* scenario = kScenario)
    {
        m_scenario = std::make_unique<testsupport::ScenarioFile>(scenario);
        if (setUp) {
            setUp(overrides);
        }
        m_ctx = std::make_unique<WindowContext>(7, QStringLiteral("terminal"));
        m_ctx->launch().currentWindowId = 7;
        m_ctx->launch().currentDesktopType = DesktopType::terminal;
        auto clock = std::make_unique<testsupport::VirtualClock>();
        m_clock = clock.get();
        m_ctx->setClock(std::move(clock));
        m_ctx->platformFFI().setLibraryOpener([this] { return overrides.lookup(); });
        testsupport::waitForTask(m_ctx->platformFFI().init(QStringLiteral("terminal")));
    }
    void SetUp() override { SetUpWindow(); }

    void TearDown() override
    {
        m_models.clear();
        // A toggle such as "terminal-persistent" stays with the peer otherwise.
        testsupport::StandIn::resetWithEmptyStores();
        m_ctx.reset();
        m_scenario.reset();
    }

    WindowContext& ctx() { return *m_ctx; }
    testsupport::VirtualClock& clock() { return *m_clock; }
    TerminalConnectionManager& connections() { return TerminalConnectionManager::of(*m_ctx); }

    // A model registered on the bundle, as a terminal page makes it.
    TerminalModel& model(FFI* bundle, int terminalId)
    {
        m_models.push_back(std::make_unique<TerminalModel>(bundle, terminalId));
        bundle->registerTerminalModel(terminalId, m_models.back().get());
        return *m_models.back();
    }

    // Everything the engine posted so far has reached the window.
    static void drain()
    {
        testsupport::StandIn::flushPosts();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    testsupport::EngineOverrides overrides{talvoren::TalvorenWire::libraryLookup(testsupport::StandIn::library())};
    ScopedEnv env;

private:
    std::unique_ptr<testsupport::ScenarioFile> m_scenario;
    std::unique_ptr<WindowContext> m_ctx;
    testsupport::VirtualClock* m_clock = nullptr;
    std::vector<std::unique_ptr<TerminalModel>> m_models;
};

// A terminal window shown offscreen, its tabs cleared before it goes.
class TerminalScreenTest : public TerminalWindowTest {
protected:
    void TearDown() override
    {
        if (screen) {
            screen->tabPage()->controller().clear();
        }
        screen.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TerminalWindowTest::TearDown();
    }

    TerminalTabPage& showScreen(const QString& peer)
    {
        screen = std::make_unique<DesktopTerminalScreen>(ctx(), QJsonObject{{"windowId", 7}, {"id", peer}});
        Overlay::setRoot(ctx(), new Overlay(screen.get()));
        screen->resize(820, 600);
        screen->show();
        (void)QTest::qWaitForWindowExposed(screen.get());
        return *screen->tabPage();
    }

    std::unique_ptr<DesktopTerminalScreen> screen;
};

} // namespace terminaltest
