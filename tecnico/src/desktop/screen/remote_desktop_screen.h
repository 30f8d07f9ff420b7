// The remote-desktop window: its root page, the tab page with one tab per session, the tab's
// label and context menu, the relative-mouse-mode hint, the window's handler of the main
// window's calls, its close button and its closing once the last tab went.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "common/widgets/tab_controller.h"
#include "desktop/screen/session_screens.h"

class DesktopTab;
class FFI;
class RemotePage;
class ToolbarState;
class WindowContext;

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
// The text keys of the entries, in order ("" for the divider).
QStringList remoteTabMenuTextKeys(const RemoteTabMenuFacts& facts);

class ConnectionTabPage final : public QWidget, public SessionWindowRoot {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionTabPage)

public:
    static constexpr int kCloseAttempts = 20;
    static constexpr int kCloseIntervalMs = 100;
    static constexpr int kOnTopDelayMs = 100;

    // Throws std::invalid_argument for a malformed "session_id": no tab is added.
    ConnectionTabPage(WindowContext& ctx, QJsonObject params, QWidget* parent = nullptr);
    ~ConnectionTabPage() override;

    const QJsonObject& startObject() const override { return m_params; }
    DesktopTabController& controller() const override { return *m_controller; }
    DesktopTab* tabHost() const { return m_tab; }
    int windowId() const;
    RemotePage* page(const QString& key) const;
    // The hint in the tab bar's tail; shown for the selected peer in relative mouse mode.
    QWidget* relativeMouseModeHint() const { return m_hint; }
    // The menu of the tab's entries (for its right click).
    QList<RemoteTabMenuEntry> tabMenuEntries(const QString& key, std::function<void()> closeMenu);

    // The window's handler of calls.
    QCoro::Task<QVariant> handleCall(QString method, QVariant argument, int fromWindowId);
    // Whether the window may close (the tab host's close button).
    QCoro::Task<std::optional<bool>> handleWindowCloseButton();
    // Closes the window once its last tab went: up to 20 tries, 100 ms apart.
    QCoro::Task<void> loopCloseWindow();

private:
    using Handler = std::function<QCoro::Task<QVariant>(ConnectionTabPage&, QVariant)>;
    static const QHash<QString, Handler>& handlers();

    // Adds the tab for the arguments (or selects the open tab of the peer).
    void addTab(const QJsonObject& arguments);
    void onSelected(const QString& peerId);
    void onRemoveId(const QString& peerId);
    void closeTabChecked(const QString& key);
    QWidget* buildTab(const QString& key, QWidget* icon, QWidget* label);
    QWidget* buildTabMenu(const QString& key, std::function<void()> closeMenu);
    void updateHint();
    void setCount();
    QCoro::Task<QVariant> newRemoteDesktop(QJsonObject arguments);
    QCoro::Task<void> placeAfterNewConnection(QString peerId, int tabsBefore, QJsonObject arguments);

    WindowContext& m_ctx;
    QJsonObject m_params;
    DesktopTabController* m_controller;
    DesktopTab* m_tab = nullptr;
    QWidget* m_hint = nullptr;
    bool m_startedOnScreenRect = false;
};

// The window's root: the tab page, after the engine's keyboard input source was read.
class DesktopRemoteScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopRemoteScreen)

public:
    DesktopRemoteScreen(WindowContext& ctx, QJsonObject params, QWidget* parent = nullptr);

    const QJsonObject& params() const { return m_params; }
    ConnectionTabPage* tabPage() const { return m_tabPage; }

private:
    QJsonObject m_params;
    ConnectionTabPage* m_tabPage = nullptr;
};
