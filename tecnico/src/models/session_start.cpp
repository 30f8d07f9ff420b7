// Starting a session bundle: registration with the engine, the session's stream and the
// cached data a window that takes a session over asks of the window that held it.
#include <QJsonDocument>
#include <QJsonParseError>

#include "common/detached.h"
#include "common/stream_loop.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "generated_bridge/event_to_ui.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "common/platform_model.h"
#include "models/rgba_frame.h"
#include "models/session_log.h"

using talvoren::EventToUI;

// What one start keeps for the life of its stream.
struct SessionStreamState {
    QString peerId;
    // The display the session was taken over at. When absent, the cached-data request asks the old
    // window to close the session ("close": true).
    std::optional<int> display;
    // Set only when the session comes from another window. It makes the first stream item schedule
    // the one cached-data request.
    std::optional<int> tabWindowId;
    // Receives every event object decoded from the stream.
    FfiModel::EventListener listener;
    // Read from the engine at start. A GPU texture item is ignored when this is false.
    bool hasGpuTextureRender = false;
    // Set on the first stream item of a taken-over session, so the cached data is requested once
    // per start.
    bool cachedDataRequested = false;
};

// Holds the stream loop's shared state and the running loop. start replaces the whole Stream on
// every call.
class FFI::Stream final {
public:
    std::shared_ptr<StreamLoopState> loopState = std::make_shared<StreamLoopState>();
    std::optional<StreamLoop> loop;
};

namespace {

QString compactJson(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QCoro::Task<void> handleEventItem(QPointer<FFI> self, std::shared_ptr<SessionStreamState> state, QString text)
{
    // "close" marks the bundle closed, and handleStreamItem then drops every later item.
    if (text == QLatin1String("close")) {
        self->closed = true;
        qCDebug(lcSession) << "Exit session event loop";
        co_return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Text that is not valid JSON, or not an object, is logged with the reason and dropped.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        const QString why = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not an object");
        qCDebug(lcSession).noquote() << "json.decode fail1(): " + why + ", " + text;
        co_return;
    }
    const QJsonObject event = doc.object();
    // A failing row must not end the stream, nor be lost in a task nobody awaits.
    try {
        co_await state->listener(event);
    } catch (const std::exception& e) {
        qCWarning(lcSession).noquote() << QStringLiteral("Failed to handle event %1: %2")
                                              .arg(event.value(QStringLiteral("name")).toString(),
                                                   QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> handleRgbaItem(QPointer<FFI> self, int display)
{
    // The frame is taken from the platform layer for this session and display; an empty one is
    // ignored.
    RgbaFrame frame = RgbaFrame::take(self->context().platformFFI(), self->sessionId(), display);
    if (frame.empty()) {
        co_return;
    }
    // Signals a frame before the closed check, so the first-frame steps run even for a frame that
    // is then dropped.
    self->onEvent2UIRgba();
    // A close started by the first-frame steps ends the engine's session, and its frames with
    // it: the frame is dropped unread.
    if (!self || self->closed) {
        co_return;
    }
    co_await self->imageModel.onRgba(std::move(frame));
}

void handleTextureItem(FFI& self, const SessionStreamState& state, int display, bool gpu)
{
    qCDebug(lcSession).noquote() << QStringLiteral("EventToUI_Texture display:%1, gpuTexture:%2")
                                        .arg(display)
                                        .arg(gpu ? QStringLiteral("true") : QStringLiteral("false"));
    // GPU textures are skipped when the engine reported no GPU texture render; CPU textures always
    // go through.
    if (gpu && !state.hasGpuTextureRender) {
        qCDebug(lcSession) << "the gpuTexture is not supported.";
        return;
    }
    // Records per display whether the texture is GPU or CPU, then signals a frame as an RGBA item
    // would.
    self.textureModel.setTextureType(display, gpu);
    self.onEvent2UIRgba();
}

QCoro::Task<void> handleCursorItem(QPointer<FFI> self, EventToUI::Cursor cursor)
{
    co_await self->ffiModel.handleCursorData(cursor.id, cursor.hotx, cursor.hoty, cursor.width, cursor.height,
                                             cursor.colors);
}

// The data the engine does not send again, from the window that held the session.
QCoro::Task<void> requestCachedData(QPointer<FFI> self, std::shared_ptr<SessionStreamState> state)
{
    SessionWindowServices& services = sessionWindowServices(self->context());
    // With no display the payload is {"id":<peer>,"close":true}; with a display, "close" is false.
    const QString payload = compactJson(
        QJsonObject{{QStringLiteral("id"), state->peerId}, {QStringLiteral("close"), !state->display.has_value()}});
    const std::optional<QString> reply =
        co_await services.callWindow(*state->tabWindowId, QStringLiteral("get_cached_session_data"), payload);
    // The bundle is rechecked after every await, because it may have been destroyed while waiting.
    if (!self) {
        co_return;
    }
    if (!reply) {
        qCDebug(lcSession) << "Unreachable, the cached data is empty.";
        co_return;
    }
    const std::optional<CachedPeerData> data = CachedPeerData::fromString(*reply);
    if (!data) {
        qCDebug(lcSession) << "Unreachable, the cached data cannot be decoded.";
        co_return;
    }
    // Permissions are applied before the cached peer data is handled.
    self->ffiModel.setPermissions(*data->permissions);
    co_await self->ffiModel.handleCachedPeerData(*data, state->peerId);
    if (!self) {
        co_return;
    }
    const QUuid sessionId = self->sessionId();
    // Video is refreshed for the current display against the display count from the cached peer
    // info.
    co_await sessionRefreshVideo(self->context().platformFFI(), sessionId, self->ffiModel.pi.currentDisplay,
                                 int(self->ffiModel.pi.displays.size()));
    if (!self) {
        co_return;
    }
    // "All displays" (-1) asks for the first one's.
    const int display = std::max(self->ffiModel.pi.currentDisplay, 0);
    co_await self->context().engine().sessionRequestNewDisplayInitMsgs(sessionId, quint64(display));
}

} // namespace

// Here, where the stream's type is complete.
FFI::FFI(WindowContext& ctx, std::optional<QUuid> sessionId, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_sessionId(sessionId.value_or(QUuid::createUuid()))
    , dialogManager(ctx, this)
    , cursorModel(ctx)
    , serverModel(ctx, this)
    , userModel(ctx, this)
    , peerTabModel(ctx)
    , abModel(ctx, this)
    , groupModel(ctx, this)
    , recentPeersModel(ctx, QStringLiteral("recent peer"), QStringLiteral("load_recent_peers"))
    , favoritePeersModel(ctx, QStringLiteral("fav peer"), QStringLiteral("load_fav_peers"))
    , lanPeersModel(ctx, QStringLiteral("discovered peer"), QStringLiteral("load_lan_peers"))
{
    // The cursor model takes the bundle's session id, which is fixed at construction: the one
    // given, or a new random id.
    cursorModel.sessionId = m_sessionId;
    cursorModel.parent = this;
    // A new view geometry resends the pointer, so the peer's cursor and the panning follow it.
    connect(&canvasModel, &CanvasModel::pointerRefreshWanted, &inputModel, &InputModel::refreshMousePos);
}

// Defined here as well, since destroying the unique_ptr to Stream needs the complete type.
FFI::~FFI() = default;

void FFI::start(const QString& peerId, SessionStartOptions o)
{
    // closed is cleared so that a restarted bundle accepts stream items again.
    closed = false;
    // The first set flag wins, in the order file transfer, camera, port forward, terminal. Only a
    // default connection resets the chat and gives the canvas and cursor models the peer id.
    if (o.isFileTransfer) {
        connType = ConnType::fileTransfer;
    } else if (o.isViewCamera) {
        connType = ConnType::viewCamera;
    } else if (o.isPortForward) {
        connType = ConnType::portForward;
    } else if (o.isTerminal) {
        connType = ConnType::terminal;
    } else {
        connType = ConnType::defaultConn;
        chatModel.resetClientMode();
        canvasModel.id = peerId;
        cursorModel.peerId = peerId;
    }

    talvoren::TalvorenImpl& api = m_ctx.engine();
    // Without a tab window a new engine session is added. With a tab window and a display, the
    // existing session is attached. A tab window without a display adds nothing here.
    if (!o.tabWindowId) {
        api.sessionAddSync(m_sessionId, peerId, o.isFileTransfer, o.isViewCamera, o.isPortForward, o.isRdp,
                           o.isTerminal, o.switchUuid.value_or(QString()), o.forceRelay.value_or(false),
                           o.password.value_or(QString()), o.isSharedPassword.value_or(false), o.connToken,
                           o.loginMethod);
    } else if (o.display) {
        const QString prefix = QStringLiteral("Unreachable, failed to add existed session to ") + peerId;
        // A missing display list, or an error string from the engine, is logged, and start returns
        // before any stream exists; connType is already set by then.
        if (!o.displays) {
            qCWarning(lcSession).noquote() << prefix + QStringLiteral(", the displays is null while display is ") +
                                                  QString::number(*o.display);
            return;
        }
        const QString result = api.sessionAddExistedSync(peerId, m_sessionId, *o.displays, o.isViewCamera);
        if (!result.isEmpty()) {
            qCWarning(lcSession).noquote() << prefix + QStringLiteral(", ") + result;
            return;
        }
        ffiModel.pi.currentDisplay = *o.display;
    }
    if (connType == ConnType::defaultConn || connType == ConnType::viewCamera) {
        // Only default and camera connections track a texture display, which is 0 unless one was
        // given.
        textureModel.updateCurrentDisplay(o.display.value_or(0));
    }
    runDetached(inputModel.updateTrackpadSpeed(), QStringLiteral("Failed to read the trackpad speed: "));

    // The display-aware stream is used under the same three conditions that attached an existing
    // session above.
    QCoro::AsyncGenerator<EventToUI> events = o.tabWindowId && o.display && o.displays
                                                  ? api.sessionStartWithDisplays(m_sessionId, peerId, *o.displays)
                                                  : api.sessionStart(m_sessionId, peerId);
    auto state = std::make_shared<SessionStreamState>();
    state->peerId = peerId;
    state->display = o.display;
    state->tabWindowId = o.tabWindowId;
    state->listener = ffiModel.startEventListener(m_sessionId, peerId);
    imageModel.updateUserTextureRender();
    state->hasGpuTextureRender = api.mainHasGpuTextureRender();

    const QPointer<FFI> self(this);
    // Items arriving after the bundle is destroyed are dropped.
    auto onItem = [self, state](EventToUI item) {
        if (self) {
            self->handleStreamItem(state, std::move(item));
        }
    };
    // A normal end is silent; a failure is logged with the peer id at debug level.
    auto onEnd = [peerId](std::exception_ptr failure) {
        if (!failure) {
            return;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            qCDebug(lcSession).noquote() << QStringLiteral("Failed to read the session stream of %1: %2")
                                                .arg(peerId, QString::fromUtf8(e.what()));
        }
    };
    // Replaces any previous stream and its loop state before the new loop starts.
    m_stream = std::make_unique<Stream>();
    m_stream->loop.emplace(
        consumeStream<EventToUI>(m_stream->loopState, std::move(events), std::move(onItem), std::move(onEnd)));
    id = peerId;
    cursorModel.bundleId = peerId;
}

void FFI::handleStreamItem(const std::shared_ptr<SessionStreamState>& state, EventToUI item)
{
    // A closed bundle ignores the rest of its stream, including the cached-data request.
    if (closed) {
        return;
    }
    const QPointer<FFI> self(this);
    if (state->tabWindowId && !state->cachedDataRequested) {
        state->cachedDataRequested = true;
        // The request is deferred to the next clock tick, outside the current item's handling.
        m_ctx.clock().singleShot(0, [self, state] {
            if (self) {
                runDetached(requestCachedData(self, state), QStringLiteral("Failed to get the cached session data: "));
            }
        });
    }
    // Each item is its own task: a handler that waits holds back neither frames nor events.
    if (const auto* event = item.as<EventToUI::Event>()) {
        runDetached(handleEventItem(self, state, event->field0), QStringLiteral("Failed to handle an event: "));
    } else if (const auto* rgba = item.as<EventToUI::Rgba>()) {
        runDetached(handleRgbaItem(self, rgba->field0), QStringLiteral("Failed to handle a frame: "));
    } else if (const auto* texture = item.as<EventToUI::Texture>()) {
        // Texture items need no await and are handled inline.
        handleTextureItem(*this, *state, texture->field0, texture->field1);
    } else if (const auto* cursor = item.as<EventToUI::Cursor>()) {
        runDetached(handleCursorItem(self, *cursor), QStringLiteral("Failed to handle a cursor: "));
    }
}
