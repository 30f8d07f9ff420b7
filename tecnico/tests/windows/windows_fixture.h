// The main window and the session windows it creates, in one host on the stand-in engine, the
// way the program runs them: every window has its own context, calls travel through the host.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <memory>

#include "app/run_window.h"
#include "utils/shell_window.h"
#include "utils/local_screens.h"
#include "common/theme.h"
#include "common/window_context.h"
#include "desktop/pages/remote_page.h"
#include "desktop/screen/remote_desktop_screen.h"
#include "desktop/screen/session_screens.h"
#include "engine_overrides.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "common/platform_model.h"
#include "native/system_theme.h"
#include "scenario_file.h"
#include "standin.h"
#include "utils/multi_window_host.h"
#include "utils/multi_window_manager.h"
#include "wait_for.h"

namespace wintest {

// The peers the tests connect to; their saved frames are cleared with the others.
inline const QString kA = QStringLiteral("111111111");
inline const QString kB = QStringLiteral("222222222");
inline const QString kC = QStringLiteral("333333333");

inline const QByteArray kNeither = R"({"flags": {"outgoing_only": false, "incoming_only": false}})";

// One 1920 × 1080 screen (visible frame without a 40-pixel task bar) unless a test sets others.
inline QList<LocalScreen> oneScreen()
{
    return {LocalScreen{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0}};
}

class FixedSystemTheme final : public SystemThemeSource {
public:
    bool isDark() const override { return false; }
};

// A running program: the main window started from `args`, the engine's calls answered or watched
// as `setUp` chooses. Saved frames and the tabs option are cleared first.
class Program {
public:
    explicit Program(QStringList args = {}, const QByteArray& scenario = kNeither,
                     const std::function<void(testsupport::EngineOverrides&)>& setUp = {})
        : m_scenario(scenario)
    {
        setLocalScreensSource(oneScreen);
        if (setUp) {
            setUp(overrides);
        }
        host = std::make_unique<MultiWindowHost>(runWindow, RunOptions{.prepare = [this](WindowContext& ctx) {
            ctx.platformFFI().setLibraryOpener([this] { return overrides.lookup(); });
            ctx.theme().setSystemThemeSource(&m_system);
            if (prepareWindow) {
                prepareWindow(ctx);
            }
        }});
        main = &host->startMain(std::move(args));
        started = testsupport::spinUntil([this] { return main->finished(); }, 10000);
        if (started) {
            clearSavedState();
        }
    }
    ~Program()
    {
        host.reset();
        setLocalScreensSource({});
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    WindowContext& ctx() const { return main->context(); }
    TalvorenMultiWindowManager& manager() const { return talvorenWinManager(ctx()); }
    talvoren::TalvorenImpl& engine() const { return ctx().engine(); }

    // The session window of the id once its start-up is over; null when it never is.
    HostedWindow* window(int id, int timeoutMs = 10000) const
    {
        if (!testsupport::spinUntil([&] { return host->running(id) && host->running(id)->finished(); }, timeoutMs)) {
            return nullptr;
        }
        return host->running(id);
    }
    // The window's root: the remote-desktop tab page or the other kinds' session screen.
    SessionWindowRoot* screen(int id) const
    {
        HostedWindow* w = window(id);
        if (!w || !w->window()) {
            return nullptr;
        }
        for (QWidget* child : w->window()->findChildren<QWidget*>()) {
            if (auto* root = dynamic_cast<SessionWindowRoot*>(child)) {
                return root;
            }
        }
        return nullptr;
    }
    QStringList tabKeys(int id) const
    {
        QStringList out;
        if (SessionWindowRoot* s = screen(id)) {
            for (const TabInfo& t : s->controller().tabs()) {
                out << t.key;
            }
        }
        return out;
    }

    // No frame saved by an earlier test, tabs on.
    void clearSavedState() const
    {
        for (const char* kind : {"Main", "RemoteDesktop", "FileTransfer", "ViewCamera", "PortForward", "Terminal"}) {
            testsupport::waitForTask(engine().setLocalUiOption(QStringLiteral("wm_") + kind, QString()));
            for (const QString& peer : {kA, kB, kC}) {
                engine().mainSetPeerUiOptionSync(peer, QStringLiteral("wm_") + kind, QString());
            }
        }
        testsupport::waitForTask(engine().mainSetLocalOption(QStringLiteral("enable-open-new-connections-in-tabs"), QString()));
    }

private:
    testsupport::ScenarioFile m_scenario;
    FixedSystemTheme m_system;

public:
    testsupport::EngineOverrides overrides{talvoren::TalvorenWire::libraryLookup(testsupport::StandIn::library())};
    // Run for every window started from now on, before its start-up (a test's own clock, say).
    std::function<void(WindowContext&)> prepareWindow;
    std::unique_ptr<MultiWindowHost> host;
    HostedWindow* main = nullptr;
    bool started = false;
};

// The session's peer information arrived, then its first frame (frames come on the stand-in's
// ticks) ended the wait for an image and was shown.
inline bool firstFrameShown(FFI& ffi)
{
    if (!testsupport::spinUntil([&] { return ffi.ffiModel.pi.isSet; })) {
        return false;
    }
    // Nothing when a peer's frame timer announced one already.
    testsupport::StandIn::tick(ffi.sessionId());
    return testsupport::spinUntil(
        [&] { return !ffi.ffiModel.waitForFirstImage.value() && !ffi.imageModel.image.isNull(); });
}

} // namespace wintest
