/*
 * Builds the root of each window: sets the window title and theme mode, follows changes to the
 * system's light or dark setting, places a RefreshWrapper that holds the page, and registers an
 * Overlay on that wrapper as the context's root overlay. App does this for the main window, using
 * the engine's application name and a DesktopTabPage. It first attaches a KeyListener that reports
 * the left Shift key to the global FFI bundle. runApp takes the title, page builder and mode from
 * its caller. supportedLocales returns a fixed list of locales.
 */
#include "app/app_root.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

#include "utils/shell_window.h"
#include "common/detached.h"
#include "common/window_context.h"
#include "utils/window_reload.h"
#include "common/widgets/overlay.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/widgets/tabbar_widget.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "native/key_codes.h"
#include "native/system_theme.h"

const std::vector<SupportedLocale>& supportedLocales()
{
    // Built once on the first call and never changed afterwards, so callers may keep the returned
    // reference.
    static const std::vector<SupportedLocale> locales = {
        {"en", "US"}, {"zh", "CN"}, {"zh", "TW"}, {"zh", "SG"}, {"fr", ""}, {"de", ""}, {"it", ""}, {"ja", ""},
        {"cs", ""},   {"pl", ""},   {"ko", ""},   {"hu", ""},   {"pt", ""}, {"ru", ""}, {"sk", ""}, {"id", ""},
        {"da", ""},   {"eo", ""},   {"tr", ""},   {"kz", ""},   {"es", ""}, {"nl", ""}, {"nb", ""}, {"et", ""},
        {"eu", ""},   {"bg", ""},   {"be", ""},   {"vn", ""},   {"uk", ""}, {"fa", ""}, {"ca", ""}, {"el", ""},
        {"sv", ""},   {"sq", ""},   {"sr", ""},   {"th", ""},   {"sl", ""}, {"ro", ""}, {"lt", ""}, {"lv", ""},
        {"ar", ""},   {"he", ""},   {"hr", ""},
    };
    return locales;
}

// The QObject parent is the window, so the listener is deleted together with it.
KeyListener::KeyListener(WindowContext& ctx, QWidget* window)
    : QObject(window)
    , m_ctx(ctx)
    , m_window(window)
{
    // The filter sits on the application, not the window, because key events reach the focused
    // child widget or the QWindow. belongsToWindow then narrows them to this window.
    QCoreApplication::instance()->installEventFilter(this);
}

bool KeyListener::belongsToWindow(QObject* watched) const
{
    // m_window is a QPointer and becomes null once the window is destroyed. After that, no event
    // matches.
    if (!m_window) {
        return false;
    }
    if (auto* w = qobject_cast<QWidget*>(watched)) {
        return w->window() == m_window;
    }
    if (auto* w = qobject_cast<QWindow*>(watched)) {
        // Key events can also be delivered to the QWindow behind the widget tree, so that handle
        // is compared as well.
        return w == m_window->windowHandle();
    }
    return false;
}

bool KeyListener::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && belongsToWindow(watched)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only Shift with the left key's native scan code counts. A press sets the flag and a
        // release clears it.
        if (key->key() == Qt::Key_Shift && isLeftShiftScanCode(key->nativeScanCode())) {
            // With no global bundle, the event passes on unchanged.
            if (FFI* ffi = globalFFI(m_ctx)) {
                ffi->peerTabModel.setShiftDown(type == QEvent::KeyPress);
            }
        }
    }
    // Events are never consumed. The base filter returns false, so every key still reaches its
    // target.
    return QObject::eventFilter(watched, event);
}

namespace {

// While the preference is the system's choice, the window follows the system's setting; the
// main window also tells the engine, which tells the other windows.
void followSystemTheme(WindowContext& ctx)
{
    // The guard becomes null if the context is destroyed, and the handler then returns at once.
    QPointer<WindowContext> guard(&ctx);
    QObject::connect(&ctx.theme(), &WindowTheme::systemChanged, &ctx, [guard](bool dark) {
        // A fixed light or dark preference ignores the system's changes.
        if (!guard || MyTheme::getThemeModePreference(*guard) != ThemeMode::system) {
            return;
        }
        guard->theme().setMode(dark ? ThemeMode::dark : ThemeMode::light);
        updateSystemWindowTheme(*guard);
        if (guard->launch().currentDesktopType == DesktopType::main) {
            runDetached(guard->engine().mainChangeTheme(dark ? QStringLiteral("dark") : QStringLiteral("light")),
                        QStringLiteral("Failed to change the engine's theme: "));
        }
    });
}

RefreshWrapper* installRoot(WindowContext& ctx, ShellWindow& window, const QString& title,
                            const RefreshWrapper::Builder& page, ThemeMode mode)
{
    window.setWindowTitle(title);
    ctx.theme().setMode(mode);
    followSystemTheme(ctx);
    // Text sizes are pixels in the window's style sheet, so the system's text-size setting
    // leaves the application's text as it is.
    auto* root = new RefreshWrapper(ctx, page, &window);
    root->setObjectName(QStringLiteral("refreshWrapper"));
    // The window must already have a layout, because the root is added to it directly.
    window.layout()->addWidget(root);
    // The window's root overlay: dialogs, toasts and menus are drawn over all of its content.
    Overlay::setRoot(ctx, new Overlay(root));
    return root;
}

} // namespace

RefreshWrapper* App(WindowContext& ctx, ShellWindow& window)
{
    // Parented to the window, so it lives exactly as long as the window does.
    new KeyListener(ctx, &window);
    return installRoot(ctx, window, ctx.engine().mainGetAppNameSync(),
                       [&ctx](QWidget* parent) {
                           auto* page = new DesktopTabPage(ctx, parent);
                           return workaroundWindowBorder(ctx, page);
                       },
                       MyTheme::currentThemeMode(ctx));
}

RefreshWrapper* runApp(WindowContext& ctx, ShellWindow& window, const QString& title,
                       const RefreshWrapper::Builder& page, ThemeMode mode)
{
    // Unlike App, this adds no key listener and no border workaround.
    return installRoot(ctx, window, title, page, mode);
}
