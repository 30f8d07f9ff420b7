// Switching the displays a session shows and asking for a full picture of them: what the
// session model needs of the window's displays, below the window layer.
#pragma once

#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

class PlatformFFI;

namespace talvoren {
class TalvorenImpl;
}

// The session that openMonitorInTheSameTab switches; the session model provides it.
class MonitorSwitchTarget {
public:
    virtual ~MonitorSwitchTarget() = default;
    virtual talvoren::TalvorenImpl& engine() = 0;
    virtual QUuid sessionId() const = 0;
    virtual QString peerId() const = 0;
    virtual int displayCount() const = 0;
    // -1 while every display is shown.
    virtual int currentDisplay() const = 0;
    // The display to show again after a reconnect; a pending timed restore is cancelled.
    virtual void rememberDisplayForReconnect(int display) = 0;
    virtual void clearImage() = 0;
    virtual void switchToNewDisplay(int display, const QUuid& sessionId, const QString& peerId,
                                    bool updateCursorPos) = 0;
};

// Shows `display` (-1: every display) in the session's own tab. The engine is asked without
// waiting.
void openMonitorInTheSameTab(int display, MonitorSwitchTarget& session, bool recordSelection = true,
                             bool updateCursorPos = true);

// Asks for a full picture of the current display, or of every display in turn while all are
// shown; stops when the window goes.
QCoro::Task<void> sessionRefreshVideo(PlatformFFI& platform, QUuid sessionId, int currentDisplay, int displayCount);
