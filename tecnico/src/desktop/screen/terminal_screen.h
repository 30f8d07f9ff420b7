// The terminal window: one tab per remote terminal, keyed "<peer>_<terminal id>"; the tabs of
// one peer share its connection. The tab host opens, restores, switches and closes them and
// decides when a terminal ends in the engine and when it is left running for a later restore.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

#include "common/widgets/tab_controller.h"
#include "desktop/screen/session_screens.h"

class DesktopTab;
class QKeyEvent;
class WindowContext;

// A tab key split at its last "_": (peer id, terminal id); nothing, with a log line, when the
// key is malformed (peer ids may hold "_" themselves).
std::optional<std::pair<QString, int>> parseTerminalTabKey(const QString& key);

class TerminalTabPage final : public QWidget, public SessionWindowRoot {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalTabPage)

public:
    TerminalTabPage(WindowContext& ctx, QJsonObject params, QWidget* parent = nullptr);
    ~TerminalTabPage() override;

    const QJsonObject& startObject() const override { return m_params; }
    DesktopTabController& controller() const override { return *m_controller; }
    DesktopTab* tabHost() const { return m_tab; }
    int windowId() const;
    int nextTerminalId() const { return m_nextTerminalId; }

    QCoro::Task<QVariant> handleCall(QString method, QVariant argument, int fromWindowId);
    QCoro::Task<std::optional<bool>> handleWindowCloseButton();

    void addNewTerminal(const QString& peerId, std::optional<int> terminalId = std::nullopt);
    void addNewTerminalForCurrentPeer();
    QCoro::Task<void> restoreSessions(QString argument);
    QCoro::Task<void> closeTab(QString key);
    QCoro::Task<void> closeAllTabs();
    // The tab's menu: "New tab", a divider and the peer's "Keep terminal sessions on disconnect".
    QWidget* buildTabMenu(const QString& key, std::function<void()> closeMenu);
    // True when the key was one of the window's shortcuts.
    bool handleKeyEvent(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ConnectionArgs {
        std::optional<QString> password;
        QString loginMethod;
        std::optional<bool> isSharedPassword;
        std::optional<bool> forceRelay;
        std::optional<QString> connToken;
        static ConnectionArgs fromJson(const QJsonObject& o);
    };
    TabInfo createTerminalTab(const QString& peerId, int terminalId, const ConnectionArgs& args);
    // Selects the terminal's tab when it is shown, else adds it.
    void addOrSelect(const QString& peerId, int terminalId, const ConnectionArgs& args);
    int peerTabCount(const QString& peerId) const;
    QCoro::Task<void> closeTerminalSessionIfNeeded(QString key, std::optional<int> peerTabCount,
                                                   bool persistAll = false);
    QCoro::Task<void> closeWindowFromConnection();
    void onRemoveId();

    WindowContext& m_ctx;
    QJsonObject m_params;
    DesktopTabController* m_controller;
    DesktopTab* m_tab = nullptr;
    int m_nextTerminalId = 1;
    QSet<QString> m_closingTabKeys;
    // The connection arguments of each tab, which a new tab of the same peer reuses.
    QHash<QString, ConnectionArgs> m_connectionArgs;
    bool m_isClosingAllTabs = false;
};

// The window's root page: the tab host over the whole window.
class DesktopTerminalScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopTerminalScreen)

public:
    DesktopTerminalScreen(WindowContext& ctx, QJsonObject params, QWidget* parent = nullptr);

    const QJsonObject& params() const { return m_params; }
    TerminalTabPage* tabPage() const { return m_tabPage; }

private:
    QJsonObject m_params;
    TerminalTabPage* m_tabPage;
};
