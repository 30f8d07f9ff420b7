// The multi-window manager of one window (`talvorenWinManager`). Its bookkeeping matters in the
// main window, which creates the session windows, knows which are shown and which are hidden
// and reusable, and decides where a new session goes; session windows use it to call the main
// window.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <array>
#include <functional>
#include <optional>

#include "utils/remote_displays.h"
#include "common/window_kinds.h"

class WindowContext;

// A call's outcome: the called window's reply, or nothing when no window was asked or it
// replied nothing.
struct MultiWindowCallResult {
    QVariant result;
    bool hasReply() const { return result.isValid() && !result.isNull(); }
};

// What a new session carries besides the peer id; a value left out is not sent.
struct NewSessionOptions {
    std::optional<QString> password{};
    std::optional<bool> isSharedPassword{};
    // Remote desktop only: the side-switch request to honour.
    std::optional<QString> switchUuid{};
    std::optional<bool> forceRelay{};
    // Every kind but remote desktop.
    std::optional<QString> connToken{};
    // Empty when not used; "request-approval".
    QString loginMethod{};
};

class TalvorenMultiWindowManager final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TalvorenMultiWindowManager)

public:
    using Callback = std::function<QCoro::Task<void>()>;

    explicit TalvorenMultiWindowManager(WindowContext& ctx, QObject* parent = nullptr);

    // Hidden session windows that may take a new session.
    const QSet<int>& inactiveWindows() const { return m_inactive; }
    // Shown windows; 0 is the main window.
    const QSet<int>& activeWindows() const { return m_active; }
    // Run in order, each awaited, after every change of the shown windows.
    void addWindowActiveCallback(Callback callback) { m_callbacks << std::move(callback); }

    // The ids of a kind's windows in creation order; [0] for Main, none for Unknown.
    QList<int> windowsOf(WindowType type) const;

    // Sends the call to the kind's first shown window, else its first window; nothing is sent
    // when the kind has none.
    QCoro::Task<MultiWindowCallResult> call(WindowType type, QString methodName, QVariant argument = {});

    QCoro::Task<void> registerActiveWindow(int windowId);
    QCoro::Task<void> unregisterActiveWindow(int windowId);

    QCoro::Task<MultiWindowCallResult> newRemoteDesktop(QString id, NewSessionOptions options = {});
    QCoro::Task<MultiWindowCallResult> newFileTransfer(QString id, NewSessionOptions options = {});
    QCoro::Task<MultiWindowCallResult> newViewCamera(QString id, NewSessionOptions options = {});
    QCoro::Task<MultiWindowCallResult> newPortForward(QString id, bool isRDP, NewSessionOptions options = {});
    // Asks the terminal windows, newest first, whether one shows the peer; else a new window.
    QCoro::Task<MultiWindowCallResult> newTerminal(QString id, NewSessionOptions options = {});

    // The common body of the four above.
    QCoro::Task<MultiWindowCallResult> newSession(WindowType type, QString methodName, QString id,
                                                  NewSessionOptions options, std::optional<bool> isRDP = std::nullopt);
    // A shown window as a tab (tabs on), a hidden window or a new one.
    QCoro::Task<MultiWindowCallResult> _newSession(bool openInTabs, WindowType type, QString methodName, QString id,
                                                   QString argument, std::optional<ScreenRect> screenRect = std::nullopt);
    // Creates a session window; black, (1280 + 20·id) × (720 + 20·id) and centred unless it
    // places itself on a screen.
    int newSessionWindow(WindowType type, const QString& peerId, const QString& argument, bool withScreenRect);

    QCoro::Task<void> moveTabToNewWindow(int windowId, QString peerId, QString sessionId, WindowType type);
    QCoro::Task<void> openMonitorSession(int windowId, QString peerId, int display, int displayCount,
                                         std::optional<ScreenRect> screenRect, int windowTypeIndex);

    // Main window: the coordinates texts of the other shown remote-desktop windows.
    QCoro::Task<QStringList> getOtherRemoteWindowCoords(int windowId);
    // Session window: the same texts, asked of the main window. The session model reads them:
    // their numbers must stay floating literals, which a decoded QJsonObject cannot tell.
    QCoro::Task<QStringList> getOtherRemoteWindowCoordsFromMain();

    // Saves each session window's frame (only the last terminal window's), closes it and forgets
    // the kind's windows; failures are logged.
    QCoro::Task<void> closeAllSubWindows();
    void clearWindowType(WindowType type);

private:
    QList<int>* listOf(WindowType type);
    QCoro::Task<void> runCallbacks();
    QCoro::Task<void> closeWindowsOf(WindowType type);

    WindowContext& m_ctx;
    QSet<int> m_inactive;
    QSet<int> m_active;
    QList<Callback> m_callbacks;
    std::array<QList<int>, 5> m_lists;
};

// The window's manager, made at first use.
TalvorenMultiWindowManager& talvorenWinManager(WindowContext& ctx);

// This window's id among the windows: a session window's own, 0 for the others.
int ownWindowId(const WindowContext& ctx);
// Calls a window by id; raises WindowCallError when it cannot be reached.
QCoro::Task<QVariant> callWindow(WindowContext& ctx, int target, QString method, QVariant argument = {});
// The same without waiting; a failure is logged.
void sendWindowCall(WindowContext& ctx, int target, const QString& method, QVariant argument = {});
// What the screen code sends its window calls through.
WindowCallSender windowCallSender(WindowContext& ctx);
// Asks the main window for one display of the peer in a tab or window of its own.
void openMonitorInNewTabOrWindow(WindowContext& ctx, int display, const QString& peerId, int displayCount,
                                 std::optional<ScreenRect> screenRect = std::nullopt);

// Brings a window to the front: without an id the main window (from the main window), else the
// session window, which the main window then counts as shown.
void windowOnTop(WindowContext& ctx, std::optional<int> windowId = std::nullopt);

// The title: the application name, after the kind's name for most session kinds.
QString getWindowName(WindowContext& ctx, std::optional<WindowType> overrideType = std::nullopt);
// The peer's tab label, " - ", and the title.
QString getWindowNameWithId(WindowContext& ctx, const QString& peerId,
                            std::optional<WindowType> overrideType = std::nullopt);

// "<prefix> call <method> with args <argument> from window <id>", without passwords or
// connection tokens.
QString windowCallLogLine(const QString& prefix, const QString& method, const QVariant& argument, int fromWindowId);
