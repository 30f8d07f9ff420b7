/*
 * Routes window-level shell requests through a WindowContext. Reloading finds the RefreshWrapper
 * under the top-level widget and asks it to rebuild. The application name is fetched from the
 * engine once and then cached as a property on the context.
 */
#include "common/window_reload.h"

#include <QLoggingCategory>
#include <QWidget>

#include "common/common_log.h"
#include "common/theme.h"
#include "common/window_context.h"
#include "desktop/widgets/refresh_wrapper.h"
#include "generated_bridge/talvoren_impl.h"

void reloadCurrentWindow(WindowContext& ctx)
{
    QWidget* top = ctx.topLevel();
    // A missing top-level widget and a top-level widget without a RefreshWrapper end the same way:
    // a debug line and no rebuild.
    RefreshWrapper* wrapper = top ? top->findChild<RefreshWrapper*>() : nullptr;
    if (!wrapper) {
        qCDebug(lcCommon) << "reload current window failed, global BuildContext does not exist";
        return;
    }
    wrapper->rebuild();
}

void reloadAllWindows(WindowContext& ctx)
{
    reloadCurrentWindow(ctx);
}

void updateSystemWindowTheme(WindowContext& ctx)
{
    (void)MyTheme::getThemeModePreference(ctx);
}

void checkUpdate(WindowContext& /*ctx*/) {}

QString appName(WindowContext& ctx)
{
    QString name = ctx.property("ondaroAppName").toString();
    // An empty cached value triggers the synchronous engine call, so if the engine itself answers
    // empty, the next call asks it again.
    if (name.isEmpty()) {
        name = ctx.engine().mainGetAppNameSync();
        ctx.setProperty("ondaroAppName", name);
    }
    return name;
}
