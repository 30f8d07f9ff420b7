/*
 * Routines of the application shell, each run against one window's context. Rebuilding reaches the
 * window's content through the refresh wrapper below its top-level widget, and reaches session
 * windows only by sending them a call. The update check and the exit check may run after the
 * context is gone, so they hold it through a guarding pointer and stop when that pointer is null.
 * The application name is kept as a dynamic property of the context.
 */
#include "utils/window_reload.h"

#include <QLoggingCategory>
#include <QWidget>

#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "common/common_log.h"
#include "common/detached.h"
#include "utils/window_frame.h"
#include "common/platform_model.h"
#include "common/state_model.h"
#include "utils/multi_window_host.h"
#include "utils/multi_window_manager.h"
#include "common/theme.h"
#include "common/window_context.h"
#include "utils/refresh_wrapper.h"
#include "generated_bridge/talvoren_impl.h"

namespace {
constexpr int kUpdateCheckDelayMs = 1000;
}

void reloadCurrentWindow(WindowContext& ctx)
{
    QWidget* top = ctx.topLevel();
    // The wrapper found among the top-level widget's descendants is the one rebuilt.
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
    if (MultiWindowHost* host = MultiWindowHost::of(ctx)) {
        // Each session window is reached by its id through a call, and no call is awaited.
        for (int id : host->subWindowIds()) {
            sendWindowCall(ctx, id, QStringLiteral("rebuild"));
        }
    }
}

void updateSystemWindowTheme(WindowContext& ctx)
{
    (void)MyTheme::getThemeModePreference(ctx);
}

void checkUpdate(WindowContext& ctx)
{
    if (ctx.isCustomClient()) {
        return;
    }
    QPointer<WindowContext> guard(&ctx);
    const QString name = QStringLiteral("check_software_update_finish");
    // The handler is in place before the request goes out 1 s later, so the answer cannot be
    // missed; a url that is not a string is ignored.
    ctx.platformFFI().registerEventHandler(name, name, [guard](QJsonObject event) -> QCoro::Task<void> {
        const QJsonValue url = event.value(QStringLiteral("url"));
        if (guard && url.isString()) {
            guard->stateGlobal().setUpdateUrl(url.toString());
        }
        co_return;
    });
    QTimer::singleShot(kUpdateCheckDelayMs, &ctx, [guard] {
        if (guard) {
            // The engine answers with the event above.
            runDetached(guard->engine().mainGetSoftwareUpdateUrl(), QStringLiteral("Failed to check for updates: "));
        }
    });
}

QCoro::Task<void> onActiveWindowChanged(WindowContext& ctx)
{
    QPointer<WindowContext> guard(&ctx);
    TalvorenMultiWindowManager& manager = talvorenWinManager(ctx);
    QList<int> ids = manager.activeWindows().values();
    // The ids are sorted so the log reads the same for the same windows, for example {2, 5}.
    std::sort(ids.begin(), ids.end());
    QStringList texts;
    for (int id : ids) {
        texts << QString::number(id);
    }
    qCInfo(lcCommon).noquote() << QStringLiteral("[MultiWindowHandler] active window changed: {%1}").arg(texts.join(", "));
    if (!ids.isEmpty()) {
        co_return;
    }
    try {
        // A failure here is only logged, and the exit goes on.
        co_await manager.closeAllSubWindows();
    } catch (const std::exception& e) {
        qCWarning(lcCommon).noquote() << QStringLiteral("Failed to close the session windows: ") + QString::fromUtf8(e.what());
    }
    // Each await can outlive the context, so the guard is checked again before going on.
    if (!guard) {
        co_return;
    }
    qCDebug(lcCommon) << "Start closing Talvoren...";
    // Frames saved moments ago are still waiting for their delay.
    co_await flushWindowFrames(ctx);
    if (!guard) {
        co_return;
    }
    if (MultiWindowHost* host = MultiWindowHost::of(ctx)) {
        host->closeMainWindow();
    }
}

QString appName(WindowContext& ctx)
{
    QString name = ctx.property("ondaroAppName").toString();
    // An empty answer is not kept, so the engine is asked again on the next call.
    if (name.isEmpty()) {
        name = ctx.engine().mainGetAppNameSync();
        ctx.setProperty("ondaroAppName", name);
    }
    return name;
}
