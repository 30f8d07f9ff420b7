/*
 * Starts one program window from its launch arguments and reports when that start-up ends.
 * RunningWindow derives a LaunchRoute from the arguments and builds a WindowContext from it.
 * start() creates the ShellWindow and hands it to one of four routines: main app, session window,
 * connection manager or install page. Each routine first awaits initEnv, then builds its page and
 * places the window. Every co_await may outlive the window or context, so QPointer guards are
 * re-checked after each one. A closed window becomes a runtime_error, which start() catches and
 * records through finish().
 */
#include "app/run_window.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <stdexcept>

#include "app/app_root.h"
#include "utils/shell_window.h"
#include "common/detached.h"
#include "common/object_registry.h"
#include "common/platform_info.h"
#include "common/theme.h"
#include "common/window_context.h"
#include "utils/window_reload.h"
#include "desktop/pages/install_page.h"
#include "desktop/pages/server_page.h"
#include "desktop/screen/file_transfer_screen.h"
#include "desktop/screen/remote_desktop_screen.h"
#include "desktop/screen/session_screens.h"
#include "desktop/screen/port_forward_screen.h"
#include "desktop/screen/terminal_screen.h"
#include "desktop/screen/view_camera_screen.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "common/platform_model.h"
#include "common/state_model.h"
#include "utils/connect.h"
#include "utils/uni_links.h"
#include "utils/cm_window.h"
#include "utils/window_frame.h"
#include "desktop/pages/ondaro/od_acesso.h"
#include "utils/multi_window_manager.h"

Q_LOGGING_CATEGORY(lcStartup, "ondaro.startup")

namespace {

// Used by runInstallPage to size the install window.
constexpr QSize kInstallSize(800, 600);
// Default size for a main window without a saved frame, and the base of the session windows'
// cascade in runMultiWindow.
constexpr QSize kDefaultFrame(1280, 720);

// Empty when the route set no desktop type; initEnv's comparison with DesktopType::main treats
// that as "not main".
std::optional<DesktopType> desktopTypeOf(const WindowContext& ctx)
{
    return ctx.launch().currentDesktopType;
}

// The "theme" event of the engine: "light", "dark" or another text for the system's choice.
QCoro::Task<void> applyThemeEvent(QPointer<WindowContext> ctx, QJsonObject event)
{
    // The context may be gone by the time the engine delivers the event; an event without "dark"
    // changes nothing.
    if (!ctx || !event.contains(QStringLiteral("dark"))) {
        co_return;
    }
    const QString dark = event.value(QStringLiteral("dark")).toString();
    // Any other text, such as "system" or "", selects ThemeMode::system.
    const ThemeMode mode = dark == QLatin1String("light")  ? ThemeMode::light
                           : dark == QLatin1String("dark") ? ThemeMode::dark
                                                           : ThemeMode::system;
    co_await MyTheme::changeDarkMode(*ctx, mode);
}

QCoro::Task<void> applyLanguageEvent(QPointer<WindowContext> ctx)
{
    if (ctx) {
        reloadAllWindows(*ctx);
    }
    co_return;
}

// A window without a saved frame opens at its default size, centred.
QCoro::Task<void> placeWindow(QPointer<ShellWindow> window, WindowType type, std::optional<int> id, QString peer,
                              std::optional<int> display, QSize fallback)
{
    if (!window) {
        co_return;
    }
    // The window is checked again after the await because it may have been destroyed while the
    // saved frame was looked up.
    const bool restored = co_await restoreWindowPosition(window->context(), type, id, peer, display);
    if (window && !restored) {
        window->resize(fallback);
        window->centerOnScreen();
    }
}

} // namespace

// Members initialise in declaration order (m_args, m_options, m_route, m_ctx), so the route
// already exists when the context reads its windowId and bridgeKind; reordering the fields in the
// header would break this.
RunningWindow::RunningWindow(QStringList args, RunOptions options)
    : m_args(std::move(args))
    , m_options(std::move(options))
    , m_route(routeLaunch(m_args))
    , m_ctx(std::make_unique<WindowContext>(m_route.windowId, m_route.bridgeKind))
{
}

RunningWindow::~RunningWindow()
{
    // The QPointer is null if the window was already destroyed, and deleting null does nothing.
    delete m_window.data();
}

void RunningWindow::finish(const QString& error)
{
    // The state is recorded before the signal so that slots see finished() and error() already
    // set; an empty error means success.
    m_finished = true;
    m_error = error;
    if (!error.isEmpty()) {
        qCWarning(lcStartup).noquote() << QStringLiteral("Failed to start the window: ") + error;
    }
    Q_EMIT startupFinished();
}

QCoro::Task<void> RunningWindow::start()
{
    // The caller owns this object and may drop it during any await; finish() is called only while
    // self is alive.
    QPointer<RunningWindow> self(this);
    WindowContext& ctx = *m_ctx;
    qCDebug(lcStartup).noquote() << QStringLiteral("launch args: ") + launchArgsForLog(m_args);
    // Stored for handleUriLink, which runMainApp's detached placement task calls when uni links
    // did not handle the launch.
    ctx.launch().bootArgs = m_args;
    m_window = new ShellWindow(ctx);
    if (m_options.prepare) {
        m_options.prepare(ctx);
    }
    ShellWindow& window = *m_window;
    try {
        switch (m_route.kind) {
        case LaunchRoute::Kind::sessionWindow:
            // A bad window id or start object fails only this window: the throw is caught below
            // and becomes its error.
            if (!m_route.error.isEmpty()) {
                throw std::runtime_error(m_route.error.toStdString());
            }
            ctx.launch().currentWindowId = m_route.windowId;
            ctx.stateGlobal().setWindowId(m_route.windowId);
            window.setTitleBarHidden(true);
            ctx.launch().currentWindowType = m_route.windowType;
            ctx.launch().currentDesktopType = m_route.desktopType;
            // When the route starts no session window, the window gets no page and start-up still
            // finishes without error.
            if (m_route.startsSessionWindow()) {
                co_await runMultiWindow(ctx, window, m_route.startObject, m_route.bridgeKind);
            }
            break;
        case LaunchRoute::Kind::connectionManager:
            qCDebug(lcStartup) << "--cm started";
            ctx.launch().currentDesktopType = DesktopType::cm;
            co_await runConnectionManagerScreen(ctx, window);
            break;
        case LaunchRoute::Kind::install:
            co_await runInstallPage(ctx, window);
            break;
        case LaunchRoute::Kind::main:
            ctx.launch().currentDesktopType = DesktopType::main;
            // The tab host answers close requests with its close flow.
            window.setPreventClose(true);
            co_await runMainApp(ctx, window);
            break;
        }
    } catch (const std::exception& e) {
        if (self) {
            finish(QString::fromUtf8(e.what()));
        }
        co_return;
    }
    if (self) {
        finish({});
    }
}

std::unique_ptr<RunningWindow> runWindow(QStringList args, RunOptions options)
{
    auto running = std::make_unique<RunningWindow>(std::move(args), std::move(options));
    // The returned task is not awaited; callers follow progress through finished(), error() and
    // startupFinished.
    running->start();
    return running;
}

QCoro::Task<void> initEnv(WindowContext& ctx, QString kind)
{
    // Guards the context across the engine's asynchronous init, and is captured by the event
    // handlers so that late events do nothing.
    QPointer<WindowContext> guard(&ctx);
    co_await ctx.platformFFI().init(kind);
    if (!guard) {
        throw std::runtime_error("the window closed while it started");
    }
    initGlobalFFI(ctx);
    // Every window except the main one follows the engine's theme and language events.
    if (desktopTypeOf(ctx) != DesktopType::main) {
        PlatformFFI& platform = ctx.platformFFI();
        platform.registerEventHandler(QStringLiteral("theme"), QStringLiteral("theme"),
                                      [guard](QJsonObject e) { return applyThemeEvent(guard, std::move(e)); });
        platform.registerEventHandler(QStringLiteral("language"), QStringLiteral("language"),
                                      [guard](QJsonObject) { return applyLanguageEvent(guard); });
    }
    updateSystemWindowTheme(ctx);
}

void initGlobalFFI(WindowContext& ctx)
{
    qCDebug(lcStartup) << "_globalFFI init";
    // The registry takes ownership, so the FFI bundle lives as long as the context.
    ctx.registry().adopt(std::make_unique<FFI>(ctx));
    qCDebug(lcStartup) << "_globalFFI init end";
}

QCoro::Task<void> runMainApp(WindowContext& ctx, ShellWindow& window)
{
    QPointer<ShellWindow> win(&window);
    // Order: engine init, update check, and connection status all come before the FFI models are
    // used. The window check only comes after these awaits.
    co_await initEnv(ctx, QStringLiteral("main"));
    checkUpdate(ctx);
    co_await ctx.engine().mainCheckConnectStatus();
    if (!win) {
        throw std::runtime_error("the window closed while it started");
    }
    FFI* ffi = globalFFI(ctx);
    // The service start and user refresh are not awaited; each passes runDetached the prefix for
    // its failure message.
    runDetached(ffi->serverModel.startService(), QStringLiteral("Failed to start the service: "));
    ffi->abModel.startSyncTimer();
    // The address-book and group caches are awaited one after the other, before the UI is built.
    co_await ffi->abModel.loadCache();
    co_await ffi->groupModel.loadCache();
    runDetached(ffi->userModel.refreshCurrentUser(), QStringLiteral("Failed to refresh the current user: "));
    if (!win) {
        throw std::runtime_error("the window closed while it started");
    }
    // The console opens its remote screens through the window's `connect`.
    ctx.registry().adopt(std::make_unique<OdConexao>(
        [](WindowContext& c, const QString& id, const std::optional<QString>& senha) {
            runDetached(connect(c, id, ConnectOptions{.password = senha}),
                        QStringLiteral("Failed to open the remote screen: "));
        }));
    App(ctx, window);
    // Always-on-top only when the built-in option is exactly "Y".
    const bool onTop = ctx.engine().mainGetBuildinOption(QStringLiteral("main-window-always-on-top")) == QLatin1String("Y");
    window.applyOptions(getHiddenTitleBarWindowOptions(ctx, std::nullopt, false, onTop, true));
    const bool incomingOnly = ctx.engine().isIncomingOnly();

    // Placement and showing run detached, so runMainApp and start() finish before the main window
    // appears.
    runDetached(
        [](QPointer<ShellWindow> win, bool incomingOnly) -> QCoro::Task<void> {
            // Incoming-only builds use their own home size and, below, cannot be resized.
            const QSize fallback = incomingOnly ? getIncomingOnlyHomeSize() : kDefaultFrame;
            co_await placeWindow(win, WindowType::Main, std::nullopt, QString(), std::nullopt, fallback);
            if (!win) {
                co_return;
            }
            WindowContext& ctx = win->context();
            bool handled = co_await initUniLinks(ctx);
            if (!win) {
                co_return;
            }
            qCDebug(lcStartup).noquote() << QStringLiteral("handled by uni links: ") + (handled ? "true" : "false");
            // If neither uni links nor the boot arguments consumed the launch, the window is
            // shown, raised, focused and registered as active window 0; a handled launch leaves it
            // hidden.
            if (!handled) {
                handled = handleUriLink(ctx, ctx.launch().bootArgs);
            }
            if (handled) {
                win->hide();
            } else {
                win->show();
                win->raise();
                win->activateWindow();
                runDetached(talvorenWinManager(ctx).registerActiveWindow(0),
                            QStringLiteral("Failed to register the main window: "));
            }
            win->setWindowOpacity(1.0);
            win->setWindowTitle(getWindowName(ctx));
            win->setResizable(!incomingOnly);
        }(win, incomingOnly),
        QStringLiteral("Failed to show the main window: "));
}

QCoro::Task<void> runMultiWindow(WindowContext& ctx, ShellWindow& window, QJsonObject startObject, QString kind)
{
    QPointer<ShellWindow> win(&window);
    co_await initEnv(ctx, kind);
    if (!win) {
        throw std::runtime_error("the window closed while it started");
    }
    // The manager that created the window has already named it after its peer.
    const QString title = window.windowTitle().isEmpty() ? getWindowName(ctx) : window.windowTitle();
    // Close requests go to the session page instead of closing the window directly.
    window.setPreventClose(true);
    const WindowType type = ctx.launch().currentWindowType;
    new KeyListener(ctx, &window);
    runApp(
        ctx, window, title,
        [&ctx, type, startObject](QWidget* parent) -> QWidget* {
            // Remote desktop, camera, terminal, port forward and file transfer get their own
            // screens; every other type gets a SessionScreen.
            if (type == WindowType::RemoteDesktop) {
                return new DesktopRemoteScreen(ctx, startObject, parent);
            }
            if (type == WindowType::ViewCamera) {
                return new DesktopViewCameraScreen(ctx, startObject, parent);
            }
            if (type == WindowType::Terminal) {
                return new DesktopTerminalScreen(ctx, startObject, parent);
            }
            if (type == WindowType::PortForward) {
                return new DesktopPortForwardScreen(ctx, startObject, parent);
            }
            if (type == WindowType::FileTransfer) {
                return new DesktopFileTransferScreen(ctx, startObject, parent);
            }
            return new SessionScreen(ctx, type, startObject, parent);
        },
        MyTheme::currentThemeMode(ctx));
    if (kUseCompatibleUiMode(ctx)) {
        // Undoes the hidden title bar set in start() for session windows.
        window.setTitleBarHidden(false);
    }
    const int id = ctx.launch().currentWindowId.value_or(0);
    // Cascades fallback sizes by window id: id 2 gives 1320x760, and a missing id counts as 0 and
    // gives 1280x720.
    const QSize fallback(kDefaultFrame.width() + 20 * id, kDefaultFrame.height() + 20 * id);
    const bool session = type == WindowType::RemoteDesktop || type == WindowType::ViewCamera;
    // Placement is skipped only for remote-desktop and camera windows whose start object carries
    // "screen_rect".
    if (!session || !startObject.contains(QStringLiteral("screen_rect"))) {
        // Named first: temporaries inside a co_await expression are not safe with this compiler.
        const QJsonValue displayValue = startObject.value(QStringLiteral("display"));
        // Peer and display feed the saved-frame lookup only for remote-desktop and camera windows;
        // a non-numeric display is treated as none.
        const QString peer = session ? startObject.value(QStringLiteral("id")).toString() : QString();
        const std::optional<int> display =
            session && displayValue.isDouble() ? std::optional<int>(displayValue.toInt()) : std::nullopt;
        co_await placeWindow(win, type, id, peer, display, fallback);
    }
    // With "screen_rect" the session page has moved the window onto that screen.
    if (win) {
        win->show();
    }
}

QCoro::Task<void> runConnectionManagerScreen(WindowContext& ctx, ShellWindow& window)
{
    QPointer<ShellWindow> win(&window);
    co_await initEnv(ctx, QStringLiteral("cm"));
    if (!win) {
        throw std::runtime_error("the window closed while it started");
    }
    new KeyListener(ctx, &window);
    runApp(ctx, window, QString(), [&ctx](QWidget* parent) { return new DesktopServerPage(ctx, parent); },
           MyTheme::currentThemeMode(ctx));
    // The awaited "hide_cm" config hides the window only when it is exactly "true".
    const bool hide = co_await ctx.engine().cmGetConfig(QStringLiteral("hide_cm")) == QLatin1String("true");
    if (!win) {
        throw std::runtime_error("the window closed while it started");
    }
    // The server model learns the hide flag before the window is hidden or shown.
    globalFFI(ctx)->serverModel.setHideCm(hide);
    if (hide) {
        co_await hideCmWindow(ctx, true);
    } else {
        co_await showCmWindow(ctx, true);
    }
    if (win) {
        win->setResizable(false);
        listenUniLinks(ctx, false);
    }
}

QCoro::Task<void> runInstallPage(WindowContext& ctx, ShellWindow& window)
{
    QPointer<ShellWindow> win(&window);
    co_await initEnv(ctx, QStringLiteral("main"));
    if (!win) {
        throw std::runtime_error("the window closed while it started");
    }
    runApp(ctx, window, QString(), [&ctx](QWidget* parent) { return new InstallPage(ctx, parent); },
           MyTheme::currentThemeMode(ctx));
    // The install page uses a fixed 800x600 frame and is then centred instead of restoring a saved
    // position.
    window.applyOptions(getHiddenTitleBarWindowOptions(ctx, kInstallSize, true));
    window.show();
    window.activateWindow();
    window.setWindowOpacity(1.0);
    window.centerOnScreen();
}
