/*
 * Switches which displays a session shows and asks the engine to resend pictures.
 * openMonitorInTheSameTab turns a display index into the list the engine expects, sends the
 * request without waiting, then tells the session model to switch. sessionRefreshVideo awaits one
 * refresh per display in order, and stops early if the platform object is destroyed between
 * awaits.
 */
#include "common/session_displays.h"

#include <QList>
#include <QPointer>

#include "common/detached.h"
#include "generated_bridge/talvoren_impl.h"
#include "common/platform_model.h"

void openMonitorInTheSameTab(int display, MonitorSwitchTarget& session, bool recordSelection, bool updateCursorPos)
{
    if (recordSelection) {
        session.rememberDisplayForReconnect(display);
    }
    QList<int> displays;
    // -1 expands to every index; with displayCount 3 the engine is sent [0, 1, 2].
    if (display == -1) {
        for (int i = 0; i < session.displayCount(); ++i) {
            displays << i;
        }
    } else {
        displays << display;
    }
    // The old image is cleared only when going from all displays to a single one.
    if (session.currentDisplay() == -1 && display != -1) {
        session.clearImage();
    }
    runDetached(session.engine().sessionSwitchDisplay(session.sessionId(), displays),
                QStringLiteral("Failed to switch display: "));
    session.switchToNewDisplay(display, session.sessionId(), session.peerId(), updateCursorPos);
}

QCoro::Task<void> sessionRefreshVideo(PlatformFFI& platform, QUuid sessionId, int currentDisplay, int displayCount)
{
    if (currentDisplay != -1) {
        co_await platform.ffiBind().sessionRefresh(sessionId, quint64(currentDisplay));
        co_return;
    }
    // The coroutine can outlive the platform object across an await; the guarded pointer ends the
    // loop instead of reaching a destroyed object.
    const QPointer<PlatformFFI> self(&platform);
    for (int i = 0; i < displayCount && self; ++i) {
        co_await self->ffiBind().sessionRefresh(sessionId, quint64(i));
    }
}
