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
#include "models/terminal/terminal_clipboard.h"

class DesktopTab;
class QKeyEvent;
class WindowContext;

// A tab key split at its last "_": (peer id, terminal id); nothing, with a log line, when the
// key is malformed (peer ids may hold "_" themselves).
std::optional<std::pair<QString, int>> parseTerminalTabKey(const QString& key);

// The tab a remote clipboard write came from.
struct TerminalTabSource {
    QString peerId;
    QString tabKey;
    int terminalId = 0;
    bool operator==(const TerminalTabSource&) const = default;
};

// What the clipboard notice shows of a text: its first 200 characters with control characters
// escaped (\n, \t, \xNN, \\ for a backslash, and \uNNNN for the marks that change the order
// text is drawn in) and "…" when it was cut, so a remote program cannot hide commands in what
// the user is asked to copy.
QString terminalClipboardPreview(const QString& text);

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

    // The clipboard consent notice now shown, or null.
    QWidget* clipboardNotice() const { return m_notice; }
    // Whether the window can take remote clipboard writes that need the user's word.
    bool canHandleClipboardWriteRequest() const;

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

    using NoticeCoordinator = TerminalClipboardNoticeCoordinator<TerminalTabSource>;
    bool canConfigureClipboardPermission() const;
    bool canWriteClipboard(const TerminalTabSource& source) const;
    void handleClipboardWriteBlocked(const TerminalTabSource& source, const QString& text);
    void handleClipboardWriteSucceeded(const TerminalTabSource& source);
    void closeClipboardNoticeForTab(const QString& key);
    void closeClipboardNotice();
    void handleClipboardNoticeClosed();
    // Clears the coordinator first, then takes a shown notice away.
    void dropClipboardNotice();
    void showClipboardNotice(const NoticeCoordinator::Request& request);
    void refreshClipboardNotice();
    QCoro::Task<void> clipboardPositiveAction();
    QCoro::Task<void> clipboardNegativeAction();

    WindowContext& m_ctx;
    QJsonObject m_params;
    DesktopTabController* m_controller;
    DesktopTab* m_tab = nullptr;
    int m_nextTerminalId = 1;
    QSet<QString> m_closingTabKeys;
    // The connection arguments of each tab, which a new tab of the same peer reuses.
    QHash<QString, ConnectionArgs> m_connectionArgs;
    bool m_isClosingAllTabs = false;
    NoticeCoordinator* m_coordinator;
    std::function<void()> m_noticeCancel;
    QWidget* m_notice = nullptr;
    bool m_noticeNeedsConsent = false;
    // The tab labels, for the notice's source line.
    QHash<QString, QString> m_labels;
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
