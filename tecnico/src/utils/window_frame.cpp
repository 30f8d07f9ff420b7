/*
 * Saves and restores window frames, size, offset and the maximised and fullscreen flags, as text
 * options in the engine, named by windowFramePrefix plus the window type. saveWindowPosition
 * builds a LastWindowPosition from the current window and hands it to the per-context
 * WindowFrameSaver, which debounces writes per window type and id and, for remote-desktop and
 * view-camera windows, also writes the frame under each connected peer. restoreWindowPosition
 * reads a peer's frame or the local one, shifts and validates it, and places either a session
 * window through WindowOperations or the context's own ShellWindow. The rest places the
 * connection-manager window and moves a window onto a given screen in full screen.
 */
#include "utils/window_frame.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>
#include <QGuiApplication>
#include <QJsonValue>
#include <QPointer>
#include <QTimer>

#include <map>

#include "utils/shell_window.h"
#include "common/checked_json.h"
#include "common/detached.h"
#include "utils/local_screens.h"
#include "common/object_registry.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "common/state_model.h"
#include "utils/multi_window_host.h"
#include "utils/multi_window_manager.h"
#include "common/window_operations.h"

namespace {

// A frame is written this long after its last change; a newer change restarts nothing but replaces
// the frame to write.
constexpr int kSaveDebounceMs = 1000;
// Delay between placing a session window and making it full screen or maximised.
constexpr int kLaterStateMs = 300;
constexpr double kDefaultWidth = 1280;
constexpr double kDefaultHeight = 720;
// Saved sizes above this, or below 1, fall back to the default size in sizeOr.
constexpr double kMaxSize = 6480;
// saveWindowPosition skips saving when either offset lies outside ±10000.
constexpr double kMaxSavedOffset = 10000;
// Minimum width and height a restored frame must show on a screen, used by positionVisible.
constexpr double kMinVisible = 10;
constexpr double kNoScreensLimit = 3840;
constexpr QSize kCmMoveSize(600, 400);
constexpr int kFullscreenInset = 30;

// A number the way the frame's text holds it: always with a fraction or an exponent.
QString numberText(double v)
{
    return checkedjson::floatText(v);
}

QString optText(const std::optional<double>& v)
{
    return v ? numberText(*v) : QStringLiteral("null");
}

QString optText(const std::optional<bool>& v)
{
    return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}

// Order shared by toString and loadFromString: indices 0 to 3 are numbers, 4 and 5 are flags.
const char* const kKeys[] = {"width", "height", "offsetWidth", "offsetHeight", "isMaximized", "isFullscreen"};

// Orders map entries by type, then window id; an absent id, as the main window saves with, sorts
// before any id.
struct FrameKey {
    WindowType type;
    std::optional<int> windowId;
    friend bool operator<(const FrameKey& a, const FrameKey& b)
    {
        return std::pair(static_cast<int>(a.type), a.windowId) < std::pair(static_cast<int>(b.type), b.windowId);
    }
};

// A window's frames waiting to be written, one per kind and window id, each with its own delay.
class WindowFrameSaver final : public QObject {
public:
    // The frame last asked to be saved and its single-shot timer, which the saver owns.
    struct Pending {
        std::optional<LastWindowPosition> frame;
        QTimer* debounce = nullptr;
    };

    explicit WindowFrameSaver(WindowContext& ctx)
        : m_ctx(ctx)
    {
    }

    static WindowFrameSaver& of(WindowContext& ctx)
    {
        if (auto* s = ctx.registry().find<WindowFrameSaver>()) {
            return *s;
        }
        return *ctx.registry().adopt(std::make_unique<WindowFrameSaver>(ctx));
    }

    // Creates the entry and its timer on first use; later saves of the same key reuse both, and
    // each timeout writes that key detached.
    Pending& pending(const FrameKey& key)
    {
        Pending& p = m_pending[key];
        if (!p.debounce) {
            p.debounce = new QTimer(this);
            p.debounce->setSingleShot(true);
            p.debounce->setInterval(kSaveDebounceMs);
            connect(p.debounce, &QTimer::timeout, this,
                    [this, key] { runDetached(write(key), QStringLiteral("Failed to save the window frame: ")); });
        }
        return p;
    }

    // Keys whose timer is still running, so a write is still waiting.
    QList<FrameKey> running() const
    {
        QList<FrameKey> out;
        for (const auto& [key, p] : m_pending) {
            if (p.debounce && p.debounce->isActive()) {
                out << key;
            }
        }
        return out;
    }

    QCoro::Task<void> write(FrameKey key);

private:
    WindowContext& m_ctx;
    std::map<FrameKey, Pending> m_pending;
};

// The peer's own frame with the current flags; its missing values from the new frame.
LastWindowPosition peerFrameWhileMaximized(const std::optional<LastWindowPosition>& peer, const LastWindowPosition& now)
{
    LastWindowPosition out = peer.value_or(LastWindowPosition{});
    if (!out.width) {
        out.width = now.width;
    }
    if (!out.height) {
        out.height = now.height;
    }
    if (!out.offsetWidth) {
        out.offsetWidth = now.offsetWidth;
    }
    if (!out.offsetHeight) {
        out.offsetHeight = now.offsetHeight;
    }
    out.isMaximized = now.isMaximized;
    out.isFullscreen = now.isFullscreen;
    return out;
}

bool hasPeerFrames(WindowType type)
{
    return type == WindowType::RemoteDesktop || type == WindowType::ViewCamera;
}

QCoro::Task<void> WindowFrameSaver::write(FrameKey key)
{
    QPointer<WindowFrameSaver> self(this);
    WindowContext& ctx = m_ctx;
    // The frame is copied when the write starts, so the text written is whatever the last save
    // stored before the timer fired.
    const std::optional<LastWindowPosition> frame = m_pending[key].frame;
    if (!frame) {
        co_return;
    }
    qCDebug(lcWindows).noquote() << QStringLiteral("Saving frame: %1: %2/%3, offset:%4/%5, isMaximized:%6, isFullscreen:%7")
                                        .arg(key.windowId ? QString::number(*key.windowId) : QStringLiteral("null"),
                                             optText(frame->width), optText(frame->height),
                                             optText(frame->offsetWidth), optText(frame->offsetHeight),
                                             optText(frame->isMaximized), optText(frame->isFullscreen));
    const QString option = windowFrameKey(ctx, key.type);
    co_await ctx.engine().setLocalUiOption(option, frame->toString());
    // The saver may be gone after the await. Peer copies need a peer kind and a window id.
    if (!self || !hasPeerFrames(key.type) || !key.windowId) {
        co_return;
    }
    // The window answers with its peers as one comma-separated string; an empty answer writes no
    // peer copies.
    const QVariant reply = co_await callWindow(ctx, *key.windowId, QStringLiteral("get_remote_list"));
    if (!self) {
        co_return;
    }
    const QString list = reply.toString();
    if (list.isEmpty()) {
        co_return;
    }
    // A plain frame is stored as is under each peer; a maximised or full-screen one is merged with
    // the peer's saved frame.
    const bool plain = !frame->isMaximized.value_or(false) && !frame->isFullscreen.value_or(false);
    for (const QString& peer : list.split(QLatin1Char(','))) {
        LastWindowPosition toStore = *frame;
        if (!plain) {
            toStore = peerFrameWhileMaximized(
                LastWindowPosition::loadFromString(ctx.engine().mainGetPeerUiOptionSync(peer, option)), *frame);
        }
        ctx.engine().mainSetPeerUiOptionSync(peer, option, toStore.toString());
    }
}

bool isSessionType(WindowType type)
{
    return type != WindowType::Main;
}

double devicePixelRatio(const QWidget* w)
{
    return w ? w->devicePixelRatioF() : 1.0;
}

// Whether a rectangle at the offset shows at least 10 × 10 on some screen.
bool positionVisible(double x, double y, double w, double h)
{
    const QList<LocalScreen> screens = localScreens();
    if (screens.isEmpty()) {
        return !(x + kMinVisible > kNoScreensLimit || y + kMinVisible > kNoScreensLimit || x + w - kMinVisible < 0 || y < 0);
    }
    const QRectF rect(x, y, w, h);
    for (const LocalScreen& s : screens) {
        const QRectF overlap = rect.intersected(s.visibleFrame);
        if (overlap.width() >= kMinVisible && overlap.height() >= kMinVisible) {
            return true;
        }
    }
    return false;
}

// Absent, below 1 or above kMaxSize gives the fallback: 0 or 7000 become the default, 1024 stays.
double sizeOr(const std::optional<double>& v, double fallback)
{
    return !v || *v < 1 || *v > kMaxSize ? fallback : *v;
}

} // namespace

// Absent values are written as JSON null, which loadFromString reads back as absent.
QString LastWindowPosition::toString() const
{
    return QStringLiteral(R"({"width":%1,"height":%2,"offsetWidth":%3,"offsetHeight":%4,"isMaximized":%5,"isFullscreen":%6})")
        .arg(optText(width), optText(height), optText(offsetWidth), optText(offsetHeight), optText(isMaximized),
             optText(isFullscreen));
}

// Empty text gives none without a warning. Absent or null keys stay absent, but one key of the
// wrong type makes the whole frame none, with a warning.
std::optional<LastWindowPosition> LastWindowPosition::loadFromString(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    try {
        const QJsonObject o = checkedjson::parseObjectKeepingLiterals(text.toUtf8(), QStringLiteral("the frame"));
        LastWindowPosition p;
        std::optional<double>* numbers[] = {&p.width, &p.height, &p.offsetWidth, &p.offsetHeight};
        for (int i = 0; i < 4; ++i) {
            const QString key = QString::fromLatin1(kKeys[i]);
            const QJsonValue v = o.value(key);
            if (v.isNull() || v.isUndefined()) {
                continue;
            }
            *numbers[i] = checkedjson::requireFloat(o, key);
        }
        std::optional<bool>* flags[] = {&p.isMaximized, &p.isFullscreen};
        for (int i = 0; i < 2; ++i) {
            const QString key = QString::fromLatin1(kKeys[4 + i]);
            const QJsonValue v = o.value(key);
            if (v.isNull() || v.isUndefined()) {
                continue;
            }
            if (!v.isBool()) {
                throw std::runtime_error(QStringLiteral("'%1' is not a boolean").arg(key).toStdString());
            }
            *flags[i] = v.toBool();
        }
        return p;
    } catch (const std::exception& e) {
        qCWarning(lcWindows).noquote() << QStringLiteral("Failed to load LastWindowPosition \"%1\" %2")
                                              .arg(text, QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

// Incoming-only and outgoing-only builds get prefixes of their own, so their frames never
// overwrite the full build's.
QString windowFramePrefix(WindowContext& ctx)
{
    talvoren::TalvorenImpl& engine = ctx.engine();
    const QString build = engine.isIncomingOnly()   ? QStringLiteral("incoming_")
                          : engine.isOutgoingOnly() ? QStringLiteral("outgoing_")
                                                    : QString();
    return QStringLiteral("wm_") + build;
}

QString windowFrameKey(WindowContext& ctx, WindowType type)
{
    return windowFramePrefix(ctx) + windowTypeName(type);
}

// With flush the write happens before the task ends; otherwise it waits for the debounce timer. A
// session window without an id saves nothing.
QCoro::Task<void> saveWindowPosition(WindowContext& ctx, WindowType type, std::optional<int> windowId, bool flush)
{
    if (isSessionType(type) && !windowId) {
        qCWarning(lcWindows) << "Error: windowId cannot be null when saving positions for sub window";
        co_return;
    }
    const bool fullscreen = ctx.stateGlobal().fullscreen();
    WindowOperations& ops = ctx.stateGlobal().windowOperations();
    ShellWindow* own = ShellWindow::of(ctx);
    bool maximized = false;
    // The main window's maximised flag is read only when the build is not incoming-only; there it
    // is always saved as false.
    if (isSessionType(type)) {
        maximized = ops.isMaximized(*windowId);
    } else if (!ctx.engine().isIncomingOnly()) {
        maximized = own && own->isMaximized();
    }

    std::optional<QPointF> position;
    std::optional<QSizeF> size;
    if (fullscreen || maximized) {
        // The normal frame saved before stays: a maximised window comes back to it.
        if (const auto saved = LastWindowPosition::loadFromString(ctx.engine().getLocalUiOption(windowFrameKey(ctx, type)))) {
            if (saved->offsetWidth && saved->offsetHeight) {
                position = QPointF(*saved->offsetWidth, *saved->offsetHeight);
            }
            if (saved->width && saved->height) {
                size = QSizeF(*saved->width, *saved->height);
            }
        }
    } else if (isSessionType(type)) {
        const std::optional<QRect> frame = ops.frame(*windowId);
        // A hidden session window has no frame, so nothing is saved and any pending write is left
        // as it was.
        if (!frame) {
            qCDebug(lcWindows).noquote() << QStringLiteral("Failed to get frame of window %1, it may be hidden").arg(*windowId);
            co_return;
        }
        position = QPointF(frame->topLeft());
        size = QSizeF(frame->size());
    } else if (own) {
        const double dpr = devicePixelRatio(own);
        position = QPointF(own->pos()) * dpr;
        size = QSizeF(own->size()) * dpr;
    }
    if (position && (position->x() < -kMaxSavedOffset || position->x() > kMaxSavedOffset ||
                     position->y() < -kMaxSavedOffset || position->y() > kMaxSavedOffset)) {
        qCWarning(lcWindows).noquote() << QStringLiteral("Invalid position: Offset(%1, %2), ignore saving position")
                                              .arg(numberText(position->x()), numberText(position->y()));
        co_return;
    }
    LastWindowPosition frame;
    if (size) {
        frame.width = size->width();
        frame.height = size->height();
    }
    if (position) {
        frame.offsetWidth = position->x();
        frame.offsetHeight = position->y();
    }
    frame.isMaximized = maximized;
    frame.isFullscreen = fullscreen;

    WindowFrameSaver& saver = WindowFrameSaver::of(ctx);
    const FrameKey key{type, windowId};
    WindowFrameSaver::Pending& pending = saver.pending(key);
    // An unchanged frame with no write waiting stops here. An unchanged frame with a running timer
    // is written now on flush, and otherwise leaves the timer running without a restart.
    const bool changed = !pending.frame || !(*pending.frame == frame);
    if (!changed && !pending.debounce->isActive()) {
        co_return;
    }
    pending.frame = frame;
    if (flush) {
        pending.debounce->stop();
        co_await saver.write(key);
    } else if (changed) {
        pending.debounce->start();
    }
}

// Writes only keys whose timer is running, each after stopping that timer; one failed write is
// logged and the rest still go.
QCoro::Task<void> flushWindowFrames(WindowContext& ctx)
{
    WindowFrameSaver* saver = ctx.registry().find<WindowFrameSaver>();
    if (!saver) {
        co_return;
    }
    QPointer<WindowFrameSaver> guard(saver);
    for (const FrameKey& key : saver->running()) {
        // A write may outlive the saver, so it is rechecked before every key.
        if (!guard) {
            co_return;
        }
        guard->pending(key).debounce->stop();
        try {
            co_await guard->write(key);
        } catch (const std::exception& e) {
            qCWarning(lcWindows).noquote() << QStringLiteral("Failed to save the window frame: ") + QString::fromUtf8(e.what());
        }
    }
}

QCoro::Task<bool> restoreWindowPosition(WindowContext& ctx, WindowType type, std::optional<int> windowId,
                                        QString peerId, std::optional<int> display)
{
    // Any value in the engine's environment, such as the one setEnvTerminalAdmin sets, skips
    // restoring.
    if (!ctx.engine().mainGetEnv().isEmpty()) {
        co_return false;
    }
    if (isSessionType(type) && !windowId) {
        qCWarning(lcWindows) << "Error: windowId cannot be null when saving positions for sub window";
        co_return false;
    }
    const QString key = windowFrameKey(ctx, type);
    QString text;
    bool peerFrame = false;
    // A peer's frame is tried first for peer kinds with a window id and peer id; empty text falls
    // back to the local frame.
    if (hasPeerFrames(type) && windowId && !peerId.isEmpty()) {
        text = ctx.engine().mainGetPeerUiOptionSync(peerId, key);
        peerFrame = !text.isEmpty();
    }
    if (!peerFrame) {
        text = ctx.engine().getLocalUiOption(key);
    }
    std::optional<LastWindowPosition> lpos = LastWindowPosition::loadFromString(text);
    ShellWindow* own = ShellWindow::of(ctx);
    if (!lpos) {
        qCDebug(lcWindows) << "No window position saved, trying to center the window.";
        // Only the main window is centred when nothing is saved; a session window keeps its frame.
        if (!isSessionType(type) && own) {
            own->centerOnScreen();
        }
        co_return false;
    }
    if (hasPeerFrames(type)) {
        // A local frame shifts by kNewWindowOffset times the window id plus times the display, so
        // windows 1 and 2 land apart; a peer's own frame shifts by the display term alone.
        const double shift = (!peerFrame && windowId ? kNewWindowOffset * *windowId : 0.0) +
                             (display ? kNewWindowOffset * *display : 0.0);
        if (lpos->offsetWidth) {
            *lpos->offsetWidth += shift;
        }
        if (lpos->offsetHeight) {
            *lpos->offsetHeight += shift;
        }
    }
    const double width = sizeOr(lpos->width, kDefaultWidth);
    const double height = sizeOr(lpos->height, kDefaultHeight);
    std::optional<QPointF> position;
    // An offset is kept only when both values exist and the frame stays visible; otherwise the
    // window is centred.
    if (lpos->offsetWidth && lpos->offsetHeight &&
        positionVisible(*lpos->offsetWidth, *lpos->offsetHeight, width, height)) {
        position = QPointF(*lpos->offsetWidth, *lpos->offsetHeight);
    }
    const bool maximized = lpos->isMaximized.value_or(false);
    const bool fullscreen = lpos->isFullscreen.value_or(false);
    qCDebug(lcWindows).noquote() << QStringLiteral("restore lpos: %1/%2, offset:%3/%4, isMaximized: %5, isFullscreen: %6")
                                        .arg(numberText(width), numberText(height),
                                             position ? numberText(position->x()) : QStringLiteral("null"),
                                             position ? numberText(position->y()) : QStringLiteral("null"),
                                             optText(lpos->isMaximized), optText(lpos->isFullscreen));

    if (isSessionType(type)) {
        const int id = *windowId;
        WindowOperations& ops = ctx.stateGlobal().windowOperations();
        if (position) {
            ops.setFrame(id, QRectF(*position, QSizeF(width, height)).toRect());
        } else {
            ops.center(id);
        }
        QPointer<WindowContext> guard(&ctx);
        if (fullscreen) {
            // Full screen comes after the frame is set; the current window switches through its
            // own state, any other session window through a window call.
            QTimer::singleShot(kLaterStateMs, &ctx, [guard, id] {
                if (!guard) {
                    return;
                }
                if (guard->launch().currentWindowId == id) {
                    guard->stateGlobal().setFullscreen(true);
                } else {
                    sendWindowCall(*guard, id, QStringLiteral("set_fullscreen"), QStringLiteral("true"));
                }
            });
        } else if (maximized) {
            QTimer::singleShot(kLaterStateMs, &ctx, [guard, id] {
                if (guard) {
                    guard->stateGlobal().windowOperations().maximize(id);
                }
            });
        }
        co_return true;
    }

    if (!own) {
        co_return false;
    }
    const double dpr = devicePixelRatio(own);
    // Saved offsets are device pixels, so they are divided by the window's ratio before the move.
    const auto restorePosition = [&] {
        if (position) {
            own->move((*position / dpr).toPoint());
        } else {
            own->centerOnScreen();
        }
    };
    const bool incomingOnly = ctx.engine().isIncomingOnly();
    const bool outgoingOnly = ctx.engine().isOutgoingOnly();
    // Only the full build maximises the main window; incoming-only and outgoing-only builds just
    // take the position.
    if (maximized) {
        restorePosition();
        if (!incomingOnly && !outgoingOnly) {
            ctx.stateGlobal().windowOperations().maximize(-1);
        }
    } else if (!incomingOnly || outgoingOnly) {
        const QSize logical = (QSizeF(width, height) / dpr).toSize();
        own->resize(logical);
        restorePosition();
        own->resize(logical);
    } else {
        restorePosition();
    }
    co_return true;
}

// A screen rectangle wins; without one only the first tab's window, with no tabs before it,
// restores a saved frame, and later tabs leave the frame alone.
QCoro::Task<void> setNewConnectWindowFrame(WindowContext& ctx, int windowId, QString peerId, int tabsBefore,
                                           WindowType type, std::optional<int> display,
                                           std::optional<ScreenRect> screenRect)
{
    if (screenRect) {
        tryMoveToScreenAndSetFullscreen(ctx, screenRect);
    } else if (tabsBefore == 0) {
        co_await restoreWindowPosition(ctx, type, windowId, peerId, display);
    }
}

void tryMoveToScreenAndSetFullscreen(WindowContext& ctx, std::optional<ScreenRect> screenRect)
{
    if (!screenRect) {
        return;
    }
    StateGlobal& state = ctx.stateGlobal();
    const int id = state.windowId();
    WindowOperations& ops = state.windowOperations();
    const std::optional<QRect> current = ops.frame(id);
    // A screen with left 1920 and top 0 gives a 600 × 400 frame at (1950, 30).
    const QRect target(QPoint(int(screenRect->left) + kFullscreenInset, int(screenRect->top) + kFullscreenInset),
                       kCmMoveSize);
    // Skips when the window is already full screen and its frame starts at or before the target
    // and is at least as large.
    if (state.fullscreen() && current && current->left() <= target.left() && current->top() <= target.top() &&
        current->width() >= target.width() && current->height() >= target.height()) {
        return;
    }
    ops.setFrame(id, target);
    QPointer<WindowContext> guard(&ctx);
    QTimer::singleShot(kLaterStateMs, &ctx, [guard] {
        if (guard) {
            guard->stateGlobal().setFullscreen(true);
        }
    });
}

// A missing or non-object "screen_rect" gives none; a missing field inside the object reads as 0.
std::optional<ScreenRect> parseParamScreenRect(const QJsonObject& params)
{
    const QJsonValue v = params.value(QStringLiteral("screen_rect"));
    if (!v.isObject()) {
        return std::nullopt;
    }
    const QJsonObject r = v.toObject();
    return ScreenRect{r.value(QStringLiteral("l")).toDouble(), r.value(QStringLiteral("t")).toDouble(),
                      r.value(QStringLiteral("r")).toDouble(), r.value(QStringLiteral("b")).toDouble()};
}

// Window -1 is placed on the screen under its frame's centre, else the primary one, flush with the
// top-right of the available area: area (0, 0) to (1919, 1039) and size 300 × 500 give a frame at
// (1620, 0).
void setWindowsCmWindowBounds(WindowContext& ctx, QSize size)
{
    WindowOperations& ops = ctx.stateGlobal().windowOperations();
    const std::optional<QRect> frame = ops.frame(-1);
    const QScreen* screen = frame ? QGuiApplication::screenAt(frame->center()) : nullptr;
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        qCWarning(lcWindows) << "Failed to get the CM window screen: no screen";
        // Without any screen the size still applies, at the current top-left or at the origin.
        ops.setFrame(-1, QRect(frame ? frame->topLeft() : QPoint(), size));
        return;
    }
    // Qt places in device-independent pixels: the size needs no scaling of its own.
    const QRect visible = screen->availableGeometry();
    ops.setFrame(-1, QRect(QPoint(visible.right() + 1 - size.width(), visible.top()), size));
}

// Does nothing when the context has no ShellWindow.
void setResizable(WindowContext& ctx, bool resizable)
{
    if (ShellWindow* window = ShellWindow::of(ctx)) {
        window->setResizable(resizable);
    }
}

// Waits one event-loop turn; the timer dies with owner, and the QPointer skips the call when the
// context is gone.
void restoreWindowPositionSoon(QObject* owner, WindowContext& ctx, WindowType type, int windowId)
{
    QPointer<WindowContext> c(&ctx);
    QTimer::singleShot(0, owner, [c, type, windowId] {
        if (!c) {
            return;
        }
        // The wrapper awaits the Task<bool> and drops its result so it can be run detached.
        runDetached([](QCoro::Task<bool> t) -> QCoro::Task<void> { co_await t; }(
                        restoreWindowPosition(*c, type, windowId)),
                    QStringLiteral("Failed to restore the window position: "));
    });
}
