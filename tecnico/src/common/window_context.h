#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class PlatformFFI;
class StateGlobal;
class WakelockManager;
#include "common/window_kinds.h"

class ObjectRegistry;
class WindowClock;
class WindowTheme;

namespace talvoren {
class TalvorenImpl;
}

// Everything that is global to one window. All windows share one process, so nothing per
// window may live in a static; code reaches its context by injection or through of().
class WindowContext final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowContext)

public:
    WindowContext(int windowId, QString kind, QObject* parent = nullptr);
    ~WindowContext() override;

    int windowId() const { return m_windowId; }
    // The bridge's window kind text: "main", "cm", "remote", "file transfer", ...
    const QString& kind() const { return m_kind; }

    // The window's platform object; its init creates the engine API object.
    PlatformFFI& platformFFI() const { return *m_platform; }
    // The engine API object; throws std::logic_error naming the field before init created it.
    talvoren::TalvorenImpl& engine() const;

    // The window's holders of the keep-awake.
    WakelockManager& wakelockManager() const { return *m_wakelock; }

    // Set by the platform object's start-up.
    quint32 windowsBuildNumber() const { return m_windowsBuildNumber; }
    void setWindowsBuildNumber(quint32 build) { m_windowsBuildNumber = build; }
    const QString& appVersion() const { return m_appVersion; }
    void setAppVersion(QString version) { m_appVersion = std::move(version); }
    // The platform's locale name ("pt_BR"), read at its first use; translate passes it on.
    const QString& localeName() const;
    // The build's custom-client flag, read from the engine at its first use and kept.
    bool isCustomClient();

    // The window's shared state, made at first use.
    StateGlobal& stateGlobal();

    // What the start-up recorded about this window: arguments, id and kinds.
    WindowLaunchInfo& launch() { return m_launch; }
    const WindowLaunchInfo& launch() const { return m_launch; }
    // The window's objects by type and tag.
    ObjectRegistry& registry();
    // The window's time and timers: the system's, unless a test gave the window its own.
    WindowClock& clock();
    void setClock(std::unique_ptr<WindowClock> clock);
    // The theme in force in this window.
    WindowTheme& theme();
    // When the window's bar was last clicked (ms since the epoch, 0 at first): the windows of
    // one process must not make one double click together.
    qint64 lastBarClickMs() const { return m_lastBarClickMs; }
    void setLastBarClickMs(qint64 ms) { m_lastBarClickMs = ms; }

    // Makes the context reachable from a top-level widget and its children.
    void attach(QWidget* topLevel);
    // The top-level widget attached last; null before attach and after it is gone.
    QWidget* topLevel() const { return m_topLevel; }
    static WindowContext* of(const QWidget* widget);

Q_SIGNALS:
    // A new clock took over; timers armed on the old one are gone with it.
    void clockChanged();

private:
    int m_windowId;
    QString m_kind;
    quint32 m_windowsBuildNumber = 0;
    QString m_appVersion;
    mutable std::optional<QString> m_localeName;
    std::optional<bool> m_customClient;
    QPointer<QWidget> m_topLevel;
    WindowLaunchInfo m_launch;
    qint64 m_lastBarClickMs = 0;
    std::unique_ptr<PlatformFFI> m_platform;
    std::unique_ptr<StateGlobal> m_stateGlobal;
    std::unique_ptr<WakelockManager> m_wakelock;
    std::unique_ptr<ObjectRegistry> m_registry;
    std::unique_ptr<WindowTheme> m_theme;
    std::unique_ptr<WindowClock> m_clock;
};
