/*
 * Implements the session bundle's teardown, the login and two-factor pass-throughs, terminal
 * response routing, first-frame handling and the monitor-switch hooks, along with the window-level
 * lookups for session services and the global bundle. close takes the models down step by step and
 * checks a QPointer to itself after each await, because the bundle can be destroyed while it is
 * suspended. onEvent2UIRgba starts firstFrame detached; firstFrame dismisses the waiting dialogs,
 * applies the first-frame styles and callbacks, and then runs the pending monitor restore.
 * Terminal models sit in a map of QPointers keyed by terminal id, so a destroyed model is skipped
 * both when routing and when disposing.
 */
#include "models/ffi_bundle.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

#include "common/detached.h"
#include "common/object_registry.h"
#include "common/widgets/blockable_overlay.h"
#include "common/observable.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/checked_number.h"
#include "common/platform_model.h"
#include "models/session_log.h"
#include "models/terminal/terminal_model.h"
#include "utils/multi_window_manager.h"

Q_LOGGING_CATEGORY(lcSession, "ondaro.session")

namespace {

// The window's own calls and tabs.
class WindowSessionServices final : public SessionWindowServices {
public:
    explicit WindowSessionServices(WindowContext& ctx)
        : m_ctx(ctx)
    {
    }
    // An invalid or null reply from the window call becomes nullopt; any other reply is turned
    // into text with toString.
    QCoro::Task<std::optional<QString>> callWindow(int windowId, QString method, QString argument) override
    {
        const QVariant reply = co_await ::callWindow(m_ctx, windowId, std::move(method), std::move(argument));
        if (!reply.isValid() || reply.isNull()) {
            co_return std::nullopt;
        }
        co_return std::optional<QString>(reply.toString());
    }
    void closeConnection(const QString& peerId) override { ::closeConnection(m_ctx, peerId); }

private:
    // Held by reference: sessionWindowServices adopts this object into the registry of the same
    // context it refers to.
    WindowContext& m_ctx;
};

} // namespace



// Gives the enumerator's qualified name. A value outside the listed enumerators, such as an
// integer 9 cast to ConnType, falls out of the switch and gets the defaultConn text.
QString connTypeText(ConnType type)
{
    switch (type) {
    case ConnType::defaultConn:
        return QStringLiteral("ConnType.defaultConn");
    case ConnType::fileTransfer:
        return QStringLiteral("ConnType.fileTransfer");
    case ConnType::portForward:
        return QStringLiteral("ConnType.portForward");
    case ConnType::rdp:
        return QStringLiteral("ConnType.rdp");
    case ConnType::viewCamera:
        return QStringLiteral("ConnType.viewCamera");
    case ConnType::terminal:
        return QStringLiteral("ConnType.terminal");
    }
    return QStringLiteral("ConnType.defaultConn");
}

QCoro::Task<void> FFI::close(bool closeSession)
{
    const QPointer<FFI> self(this);
    // Set first, so stream items that arrive while the awaits below are suspended are already
    // dropped.
    closed = true;
    chatModel.close();
    // Terminals are disposed before the map is cleared; entries whose model is already gone are
    // null and are skipped.
    for (const QPointer<TerminalModel>& terminal : std::as_const(m_terminals)) {
        if (terminal) {
            terminal->dispose();
        }
    }
    m_terminals.clear();
    // The canvas configuration is saved only while an image is shown. The cursor is passed
    // relative to its display's origin: with cursor x 1500 and origin x 1280, the value sent is
    // 220.
    if (!imageModel.image.isNull()) {
        co_await setCanvasConfig(canvasModel, m_sessionId, ffiModel.pi.currentDisplay,
                                 cursorModel.x - cursorModel.displayOriginX, cursorModel.y - cursorModel.displayOriginY,
                                 canvasModel.x, canvasModel.y, canvasModel.scale);
        // The bundle may have been destroyed during the await, and touching any member after that
        // would reach freed memory.
        if (!self) {
            co_return;
        }
    }
    // Cleared before the image is reset, so that none of this connection's first-image callbacks
    // runs for a later connection.
    imageModel.callbacksOnFirstImage.clear();
    shortcutModel.clear();
    co_await imageModel.update(QImage());
    if (!self) {
        co_return;
    }
    cursorModel.clear();
    ffiModel.clear();
    canvasModel.clear();
    inputModel.resetModifiers();
    inputModel.disposeRelativeMouseMode();
    inputModel.disposeSideButtonTracking();
    // With closeSession false, the engine session is left open.
    if (closeSession) {
        co_await m_ctx.engine().sessionClose(m_sessionId);
        if (!self) {
            co_return;
        }
    }
    qCDebug(lcSession).noquote() << "model " + id + " closed";
    // The id is cleared last because the log line above still prints it.
    id.clear();
}

void FFI::login(const QString& osUsername, const QString& osPassword, const QUuid& sessionId, const QString& password,
                bool remember)
{
    // Started, not awaited: a failure is the engine's to report.
    m_ctx.engine().sessionLogin(sessionId, osUsername, osPassword, password, remember);
}

// Like login, the engine call is started and not awaited.
void FFI::send2FA(const QUuid& sessionId, const QString& code, bool trustThisDevice)
{
    m_ctx.engine().sessionSend2Fa(sessionId, code, trustThisDevice);
}

QCoro::Task<bool> FFI::invokeMethod(const QString& method, const QVariant& arguments)
{
    return m_ctx.platformFFI().invokeMethod(method, arguments);
}

void FFI::registerTerminalModel(int terminalId, TerminalModel* model)
{
    qCDebug(lcSession).noquote() << "[FFI] Registering terminal model for terminal " + QString::number(terminalId);
    // insert replaces any model already registered under the same terminal id.
    m_terminals.insert(terminalId, model);
}

void FFI::unregisterTerminalModel(int terminalId)
{
    qCDebug(lcSession).noquote() << "[FFI] Unregistering terminal model for terminal " + QString::number(terminalId);
    m_terminals.remove(terminalId);
}

void FFI::routeTerminalResponse(const QJsonObject& evt)
{
    const int terminalId = TerminalModel::getTerminalIdFromEvt(evt);
    // value gives a null QPointer for an unknown id, and a destroyed model also reads as null, so
    // both cases drop the event.
    const QPointer<TerminalModel> model = m_terminals.value(terminalId);
    if (model) {
        model->handleTerminalResponse(evt);
    }
}

void FFI::_applyPendingMonitorRestore()
{
    // Copied before the cancel, because _cancelPendingMonitorRestore also resets
    // pendingMonitorRestore.
    const std::optional<int> pending = ffiModel.pendingMonitorRestore;
    // Cancelled whether or not the restore applies, so each pending restore is tried at most once.
    ffiModel._cancelPendingMonitorRestore();
    if (!pending || closed) {
        return;
    }
    const int n = displayCount();
    // -1 means all displays and is valid only when there is at least one display. Otherwise the
    // index must be in range: with 3 displays, 2 is valid and 3 is not.
    const bool valid = *pending == -1 ? n > 0 : (*pending >= 0 && *pending < n);
    if (!valid) {
        return;
    }
    openMonitorInTheSameTab(*pending, *this, false, false);
}

namespace {

// The first frame or texture of a (re)connection.
QCoro::Task<void> firstFrame(QPointer<FFI> self)
{
    FfiModel& m = self->ffiModel;
    // The waiting dialog is dismissed by its tag, which is the session id without braces followed
    // by "-waiting-for-image".
    if (m.waitingForImageDialogShown.value()) {
        m.waitingForImageDialogShown.setValue(false);
        if (m.waitingForImageTimer) {
            m.waitingForImageTimer->cancel();
        }
        self->dialogManager.dismissByTag(self->sessionId().toString(QUuid::WithoutBraces) +
                                         QStringLiteral("-waiting-for-image"));
    }
    // Only the first frame after a (re)connection gets past this point; while the flag stays
    // false, later frames return here.
    if (!m.waitForFirstImage.value()) {
        co_return;
    }
    // The pending display itself stays for the restore below.
    if (m.pendingMonitorRestoreTimer) {
        m.pendingMonitorRestoreTimer->cancel();
        m.pendingMonitorRestoreTimer.reset();
    }
    m.resetRestartReconnectState();
    self->dialogManager.dismissAll();
    // After the dismissal: the page answers the flag at once, and a dialog it opens for the
    // first image (the keyboard-type chooser) must outlive it.
    m.waitForFirstImage.setValue(false);
    // The exception is captured rather than left to propagate, so the restore below still runs.
    std::exception_ptr failure;
    try {
        co_await self->canvasModel.applyFirstFrameStyles();
        if (!self) {
            co_return;
        }
        // Iterates a copy, so a callback that changes callbacksOnFirstImage cannot break the loop.
        // Each callback receives the peer id.
        const auto callbacks = self->imageModel.callbacksOnFirstImage;
        for (const auto& callback : callbacks) {
            callback(self->id);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked again after the catch, because the await may have ended with the bundle already
    // gone.
    if (!self) {
        co_return;
    }
    // The restore runs even when the styles failed; their error comes after it.
    self->_applyPendingMonitorRestore();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace

void FFI::onEvent2UIRgba()
{
    // A QPointer is passed so the detached coroutine can see if the bundle is destroyed; a failure
    // is reported with the given prefix.
    runDetached(firstFrame(QPointer<FFI>(this)), QStringLiteral("Failed to show the first frame: "));
}

talvoren::TalvorenImpl& FFI::engine()
{
    return m_ctx.engine();
}

void FFI::rememberDisplayForReconnect(int display)
{
    ffiModel.lastSelectedDisplay = display;
    // Choosing a display explicitly also drops any pending reconnect restore, so the restore
    // cannot override that choice later.
    ffiModel._cancelPendingMonitorRestore();
}

void FFI::clearImage()
{
    runDetached(imageModel.update(QImage()), QStringLiteral("Failed to clear the image: "));
}

void FFI::switchToNewDisplay(int display, const QUuid& sessionId, const QString& peerId, bool updateCursorPos)
{
    ffiModel.switchToNewDisplay(display, sessionId, peerId, updateCursorPos);
}

SessionWindowServices& sessionWindowServices(WindowContext& ctx)
{
    // A registered implementation wins. Otherwise the window's own services are made and adopted
    // on the first call, and later calls find that same object.
    if (auto* registered = ctx.registry().find<SessionWindowServices>()) {
        return *registered;
    }
    return *ctx.registry().adopt<SessionWindowServices>(std::make_unique<WindowSessionServices>(ctx));
}

FFI* globalFFI(WindowContext& ctx)
{
    // Null until the start-up has registered the window's global bundle.
    return ctx.registry().find<FFI>();
}
