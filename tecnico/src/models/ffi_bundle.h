// The session bundle: one per session tab and one per window as its global bundle. The
// models of neighbouring features (server and chat, files, accounts, peer lists)
// grow here with their own features; until then each answers the least it is asked and
// records what the session model routes to it (`placeholderCalls`).
#pragma once

#include <QColor>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "common/observable.h"
#include "common/session_displays.h"
#include "common/shared_state.h"
#include "common/widgets/dialog_manager.h"
#include "models/ab_model.h"
#include "models/peer_tab_model.h"
#include "models/peers.h"
#include "models/chat_model.h"
#include "models/cm_file_model.h"
#include "models/server_model.h"
#include "models/cursor_model.h"
#include "models/input/input_model.h"
#include "models/input/session_input_bundle.h"
#include "models/ffi_model.h"
#include "models/file_model/file_model.h"
#include "models/group_model.h"
#include "models/placeholder_log.h"
#include "models/quality_monitor_model.h"
#include "models/session_models.h"
#include "models/shortcut_model.h"
#include "models/user_model.h"

class FFI;
class TerminalModel;
class WindowContext;
struct SessionStreamState;

namespace talvoren {
class EventToUI;
}

// What a session connection is: the number goes to the engine.
enum class ConnType { defaultConn = 0, fileTransfer = 1, portForward = 2, rdp = 3, viewCamera = 4, terminal = 5 };
// "ConnType.defaultConn".
QString connTypeText(ConnType type);

// The named values of FFI::start.
struct SessionStartOptions {
    bool isFileTransfer = false;
    bool isViewCamera = false;
    bool isPortForward = false;
    bool isRdp = false;
    bool isTerminal = false;
    std::optional<QString> switchUuid{};
    std::optional<bool> forceRelay{};
    std::optional<QString> password{};
    std::optional<bool> isSharedPassword{};
    std::optional<QString> connToken{};
    std::optional<QString> loginMethod{};
    // Set only when the session comes from another window: that window's id.
    std::optional<int> tabWindowId{};
    // With tabWindowId: the one display this window shows, and the displays it covers.
    std::optional<int> display{};
    std::optional<QList<int>> displays{};
};

// The window services a session reaches: the window's own by default; a test registers its
// own in the window's registry.
class SessionWindowServices : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionWindowServices)
public:
    using QObject::QObject;
    // A window method to another window of the process; the reply text, or nothing.
    virtual QCoro::Task<std::optional<QString>> callWindow(int windowId, QString method, QString argument) = 0;
    // Closes this window's session tab of the peer.
    virtual void closeConnection(const QString& peerId) = 0;
};

// The registered services, else the window's own (made at first use).
SessionWindowServices& sessionWindowServices(WindowContext& ctx);

// One session's bundle of models; every window has one as its global bundle.
class FFI final : public QObject, public MonitorSwitchTarget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FFI)

    // Set before the models: the image and session models copy the session id.
    WindowContext& m_ctx;
    QUuid m_sessionId;

public:
    // Without a session id the bundle makes a random (version 4) one.
    explicit FFI(WindowContext& ctx, std::optional<QUuid> sessionId = std::nullopt, QObject* parent = nullptr);
    ~FFI() override;

    WindowContext& context() const { return m_ctx; }
    QUuid sessionId() const override { return m_sessionId; }

    // The peer id from the end of start to the end of close.
    QString id;
    ConnType connType = ConnType::defaultConn;
    // Later stream items are dropped.
    bool closed = false;

    // The bundle's dialogs; the window's own dialogs go through the global bundle's.
    OverlayDialogManager dialogManager;

    // The models, in the order they are built.
    ImageModel imageModel{this};
    FfiModel ffiModel{this};
    CursorModel cursorModel;
    CanvasModel canvasModel{this};
    ServerModel serverModel;
    ChatModel chatModel{m_ctx, this};
    FileModel fileModel{this};
    UserModel userModel;
    PeerTabModel peerTabModel;
    AbModel abModel;
    GroupModel groupModel;
    QualityMonitorModel qualityMonitorModel{this};
    RecordingModel recordingModel{this};
    InputModel inputModel{m_ctx, m_sessionId, inputBundleOf(this)};
    ElevationModel elevationModel;
    CmFileModel cmFileModel{m_ctx, this};
    TextureModel textureModel{this};
    ShortcutModel shortcutModel{this};
    Peers recentPeersModel;
    Peers favoritePeersModel;
    Peers lanPeersModel;

    // Registers the session with the engine (a new connection, a tab moved here, or one more
    // display of a connection another window holds) and consumes its stream. Returns at once.
    void start(const QString& peerId, SessionStartOptions options = {});
    // Tears the session down; with closeSession false the engine session stays for the window
    // that takes it over. An engine failure of the closing ends it early.
    QCoro::Task<void> close(bool closeSession = true);

    void login(const QString& osUsername, const QString& osPassword, const QUuid& sessionId, const QString& password,
               bool remember);
    void send2FA(const QUuid& sessionId, const QString& code, bool trustThisDevice);
    QCoro::Task<bool> invokeMethod(const QString& method, const QVariant& arguments = {});

    void registerTerminalModel(int terminalId, TerminalModel* model);
    void unregisterTerminalModel(int terminalId);
    // Hands a "terminal_response" to its terminal's model; an unknown terminal drops it.
    void routeTerminalResponse(const QJsonObject& evt);
    const QMap<int, QPointer<TerminalModel>>& terminalModels() const { return m_terminals; }

    // Opens the display a reconnect left pending, when it still exists.
    void _applyPendingMonitorRestore();
    // The first frame or texture of a (re)connection.
    void onEvent2UIRgba();

    // MonitorSwitchTarget: this tab's displays.
    talvoren::TalvorenImpl& engine() override;
    QString peerId() const override { return id; }
    int displayCount() const override { return int(ffiModel.pi.displays.size()); }
    int currentDisplay() const override { return ffiModel.pi.currentDisplay; }
    void rememberDisplayForReconnect(int display) override;
    void clearImage() override;
    void switchToNewDisplay(int display, const QUuid& sessionId, const QString& peerId, bool updateCursorPos) override;

    PlaceholderLog placeholderCalls;

private:
    class Stream;
    void handleStreamItem(const std::shared_ptr<SessionStreamState>& state, talvoren::EventToUI item);

    QMap<int, QPointer<TerminalModel>> m_terminals;
    std::unique_ptr<Stream> m_stream;
};

// The window's global bundle; null before the start-up made it.
FFI* globalFFI(WindowContext& ctx);
