// The tab page of a remote-desktop or camera window: the tab host with one tab per session, the
// tab's label and context menu, the window's handler of the main window's calls, its close
// button and its closing once the last tab went. What differs between the two kinds is a
// SessionTabKind the core holds.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "common/widgets/tab_controller.h"
#include "common/window_kinds.h"

class DesktopTab;
class QWidget;
class SessionTabPageView;
class ToolbarState;
class WindowContext;
struct SessionPageArgs;

// A fingerprint as the tab's tooltip shows it: after 40 characters the rest goes on a second
// line.
QString breakFingerprint(const QString& fingerprint);
// The tab's connection tooltip: the connection text, then "Fingerprint:" and the fingerprint
// ("N/A" when empty).
QString remoteTabToolTip(WindowContext& ctx, const QString& secure, const QString& direct, const QString& streamType,
                         const QString& fingerprint);

// One entry of a tab's context menu: its text key, and what it does.
struct RemoteTabMenuEntry {
    QString textKey;
    std::function<void()> action;
    bool divider = false;
};

// What decides the entries of a tab's menu.
struct RemoteTabMenuFacts {
    int tabCount = 1;
    bool toolbarHidden = false;
    // Absent means granted.
    std::optional<bool> restartPermission;
    std::optional<bool> keyboardPermission;
    bool viewOnly = false;
    QString platform;
    bool sasEnabled = false;
};
// The text keys of a remote-desktop tab's entries, in order ("" for the divider).
QStringList remoteTabMenuTextKeys(const RemoteTabMenuFacts& facts);
// A camera tab's: no restart, lock or Ctrl+Alt+Del.
QStringList viewCameraTabMenuTextKeys(const RemoteTabMenuFacts& facts);

// What one kind of session window does its own way.
class SessionTabKind {
public:
    virtual ~SessionTabKind() = default;
    virtual WindowType windowType() const = 0;
    virtual DesktopTabType tabType() const = 0;
    // "[Remote Page]": the start of every call's log line.
    virtual QString logPrefix() const = 0;
    // The call that opens a tab; its argument carries the password, so its log line leaves it out.
    virtual QString newSessionMethod() const = 0;
    // The page of a new tab, taken in (and started) when the tab host shows it.
    virtual QWidget* makePage(WindowContext& ctx, const SessionPageArgs& args, ToolbarState* toolbar,
                              DesktopTabController* controller) const = 0;
    virtual QHash<QString, bool>& closeSessionOnDispose(WindowContext& ctx) const = 0;
    virtual QStringList menuTextKeys(const RemoteTabMenuFacts& facts) const = 0;
    // After the tab of the peer went.
    virtual void tabRemoved(WindowContext& /*ctx*/, const QString& /*peerId*/) const {}
};

class SessionTabPageCore final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionTabPageCore)

public:
    static constexpr int kCloseAttempts = 20;
    static constexpr int kCloseIntervalMs = 100;
    static constexpr int kOnTopDelayMs = 100;

    // Fills `host` with the tab host; `tail` goes before the new-connection button. A malformed
    // "session_id" in `params` adds no tab.
    SessionTabPageCore(WindowContext& ctx, QJsonObject params, std::unique_ptr<SessionTabKind> kind, QWidget* host,
                       QWidget* tail = nullptr);
    ~SessionTabPageCore() override;

    const QJsonObject& params() const { return m_params; }
    DesktopTabController& controller() const { return *m_controller; }
    DesktopTab* tabHost() const { return m_tab; }
    int windowId() const;
    SessionTabPageView* page(const QString& key) const;
    // The menu of the tab's entries (for its right click).
    QList<RemoteTabMenuEntry> tabMenuEntries(const QString& key, std::function<void()> closeMenu);

    // The window's handler of calls.
    QCoro::Task<QVariant> handleCall(QString method, QVariant argument, int fromWindowId);
    // Whether the window may close (the tab host's close button).
    QCoro::Task<std::optional<bool>> handleWindowCloseButton();
    // Closes the window once its last tab went: up to 20 tries, 100 ms apart.
    QCoro::Task<void> loopCloseWindow();

private:
    using Handler = std::function<QCoro::Task<QVariant>(SessionTabPageCore&, QVariant)>;
    static const QHash<QString, Handler>& handlers();

    // Adds the tab for the arguments (or selects the open tab of the peer).
    void addTab(const QJsonObject& arguments);
    void onSelected(const QString& peerId);
    void onRemoveId(const QString& peerId);
    void closeTabChecked(const QString& key);
    QWidget* buildTab(const QString& key, QWidget* icon, QWidget* label);
    QWidget* buildTabMenu(const QString& key, std::function<void()> closeMenu);
    void setCount();
    QCoro::Task<QVariant> newSession(QJsonObject arguments);
    QCoro::Task<void> placeAfterNewConnection(QString peerId, int tabsBefore, QJsonObject arguments);

    WindowContext& m_ctx;
    QJsonObject m_params;
    std::unique_ptr<SessionTabKind> m_kind;
    DesktopTabController* m_controller;
    DesktopTab* m_tab = nullptr;
    bool m_startedOnScreenRect = false;
};

// What the remote-desktop and camera roots do first: the engine sets up this window's keyboard
// input source, then it is read again.
void initWindowInputSource(WindowContext& ctx);
