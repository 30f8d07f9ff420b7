/*
 * Fills each multi-window seam with the least answer. The register, unregister, hide-report and
 * on-top calls do nothing. isActiveWindow, the position calls and the link calls all give false.
 * Only getWindowName does real work: it reads the application name and puts a prefix before it
 * that depends on the window kind.
 */
#include "utils/multi_window_seams.h"

#include "common/window_context.h"
#include "common/window_reload.h"

void registerActiveWindow(WindowContext& /*ctx*/, int /*windowId*/) {}
void unregisterActiveWindow(WindowContext& /*ctx*/, int /*windowId*/) {}
bool isActiveWindow(WindowContext& /*ctx*/, int /*windowId*/)
{
    return false;
}
void reportHiddenToMain(WindowContext& /*ctx*/, int /*windowId*/) {}
void bringMainWindowOnTop(WindowContext& /*ctx*/) {}

QCoro::Task<bool> saveWindowPosition(WindowContext& /*ctx*/, WindowType /*type*/, std::optional<int> /*windowId*/,
                                     bool /*flush*/)
{
    co_return false;
}

QCoro::Task<bool> restoreWindowPosition(WindowContext& /*ctx*/, WindowType /*type*/, std::optional<int> /*windowId*/,
                                        const QString& /*peerId*/, std::optional<int> /*display*/)
{
    co_return false;
}

QCoro::Task<bool> initUniLinks(WindowContext& /*ctx*/)
{
    co_return false;
}

bool handleUriLink(WindowContext& /*ctx*/, const QStringList& /*args*/)
{
    return false;
}

QString getWindowName(WindowContext& ctx, std::optional<WindowType> overrideType)
{
    const QString name = appName(ctx);
    // An override kind takes precedence over the context's current kind. For example, FileTransfer
    // with the name N gives "File Transfer - N". Any kind not listed here, the main window
    // included, gets the bare name.
    switch (overrideType.value_or(ctx.launch().currentWindowType)) {
    case WindowType::FileTransfer:
        return QStringLiteral("File Transfer - ") + name;
    case WindowType::ViewCamera:
        return QStringLiteral("View Camera - ") + name;
    case WindowType::PortForward:
        return QStringLiteral("Port Forward - ") + name;
    case WindowType::RemoteDesktop:
        return QStringLiteral("Remote Desktop - ") + name;
    default:
        return name;
    }
}
