/*
 * Tracks a remote peer's cursor for one view: its shapes, its position in remote coordinates, and
 * pointer moves sent back. Shapes are decoded into a CursorData per id plus a small recently used
 * image cache, and _updateCurData selects the current id's entries. Dropped pixels are fetched
 * again from the engine through restorePixels and _restore. buildCursorOfCache registers a raster
 * with the cursor facility once per nativeKey. A generation counter, raised by clear, lets async
 * results from before a clear be discarded.
 */
#include "models/cursor_model.h"

#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include <span>

#include "common/detached.h"
#include "common/object_registry.h"
#include "common/shared_state.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/input/pointer_mapping.h"
#include "models/input/remote_mapping.h"
#include "models/predefined_cursor.h"
#include "models/session_log.h"
#include "native/custom_cursor.h"
#include "utils/image.h"

namespace {

// The counter lives on the WindowContext, so each model created in one context gets its own
// serial. That serial prefixes native keys, keeping keys of different models in the shared
// facility apart.
constexpr char kSerialProperty[] = "ondaroCursorModelSerial";
constexpr qint64 kPeerProtectionMs = 1000;

int nextSerial(WindowContext& ctx)
{
    const int serial = ctx.property(kSerialProperty).toInt() + 1;
    ctx.setProperty(kSerialProperty, serial);
    return serial;
}

QImage rgbaImage(const QByteArray& colors, int width, int height)
{
    return decodeImageFromPixels(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(colors.constData()), size_t(colors.size())), width,
        height);
}

// Equal cacheKey means the same shared pixel data. A null first image never matches, so two empty
// images are not treated as the same.
bool sameImage(const QImage& a, const QImage& b)
{
    return !a.isNull() && a.cacheKey() == b.cacheKey();
}

// Edges inside; a NaN lies nowhere.
bool within(double v, double low, double high)
{
    // Any comparison with NaN is false, so a NaN coordinate is never inside a range.
    return low <= v && v <= high;
}

bool containsWithEdges(const QRectF& r, QPointF p)
{
    return within(p.x(), r.left(), r.right()) && within(p.y(), r.top(), r.bottom());
}

// One axis of a touchpad pan: the cursor's step, and whether the canvas scrolls along. `origin`
// and `extent` are the displays' start and length on the axis, low and high the visible part's.
struct PanStep {
    double step = 0;
    bool pan = false;
};

// Example: d 10, cursor 90, centre 50, high 100, origin 0, extent 300. Room beyond the view is 200
// and the cursor passes the centre, so it pans with step 10. When it does not pan, the step is cut
// to high − cursor so the cursor stays in view. Negative d mirrors this toward low.
PanStep touchpadStep(double d, double cursor, double centre, double low, double high, double origin, double extent)
{
    if (d > 0) {
        const double room = origin + extent - std::round(high);
        const bool pan = cursor + d > centre && room > 0;
        return {std::min(d, pan ? room : high - cursor), pan};
    }
    if (d < 0) {
        const double room = origin - std::round(low);
        const bool pan = cursor + d < centre && room < 0;
        return {std::max(d, pan ? room : low - cursor), pan};
    }
    return {};
}

} // namespace

CursorModel::CursorModel(WindowContext& ctx, QObject* parent)
    : QObject(parent), serial(nextSerial(ctx)), lastPeerMouse(ctx.clock().monotonicMs() - 3000 * 1000), m_ctx(ctx)
{
    preDefaultCursor();
    preForbiddenCursor();
}

void CursorModel::setId(const QString& id)
{
    // A new id forgets the old unavailable mark so the new shape may still be restored.
    if (id != m_id) {
        unavailableId.reset();
    }
    m_id = id;
}

void CursorModel::notify()
{
    Q_EMIT changed();
}

CustomCursorFacility& CursorModel::facility() const
{
    // The first caller adopts a QtCustomCursors into the context registry; later callers find that
    // same facility.
    if (CustomCursorFacility* f = m_ctx.registry().find<CustomCursorFacility>()) {
        return *f;
    }
    return *m_ctx.registry().adopt<CustomCursorFacility>(std::make_unique<QtCustomCursors>());
}

bool CursorModel::showsRemoteCursor() const
{
    if (ObservableBool* shown = m_ctx.registry().find<ObservableBool>(ShowRemoteCursorState::tag(bundleId))) {
        return shown->value();
    }
    return false;
}

QCoro::Task<void> CursorModel::updateCursorData(QString id, int hotx, int hoty, int width, int height,
                                                QByteArray colors)
{
    // The generation read at entry goes to the helpers, which drop the result when a clear has
    // raised it since.
    const int g = generation;
    // Fresh data for an id lifts its unavailable mark.
    if (unavailableId == id) {
        unavailableId.reset();
    }
    // A 0 × 0 shape or colours short of width × height × 4 bytes decode to nothing.
    const QImage image = rgbaImage(colors, width, height);
    if (image.isNull()) {
        _markUnavailable(g, id);
        co_return;
    }
    if (!_updateCache(g, image, id, hotx, hoty)) {
        _markUnavailable(g, id);
        co_return;
    }
    // The last cache entry with this id is replaced. If it was the picture on show, m_image moves
    // to the new one so eviction still protects it.
    qsizetype old = -1;
    for (qsizetype i = 0; i < cache.size(); ++i) {
        if (cache[i].id == id) {
            old = i;
        }
    }
    if (old >= 0) {
        const CacheEntry removed = cache.takeAt(old);
        if (sameImage(removed.image, m_image)) {
            m_image = image;
        }
    }
    // Appending puts the entry at the back, which the cache treats as most recent.
    cache.append({id, image, double(hotx), double(hoty)});
    _updateCurData();
    // A shape arriving for a non-current id is counted as switched away at once, so its pixels
    // fall under the switched-away limit.
    if (id != m_id && cursorDataById.contains(id)) {
        _switchedAway(*cursorDataById.value(id));
    }
}

bool CursorModel::_updateCache(int g, const QImage& image, const QString& id, double hotx_, double hoty_)
{
    auto data = std::make_shared<CursorData>(CursorData::fromRgba(peerId, id, image, hotx_, hoty_));
    if (generation != g) {
        return false;
    }
    cursorDataById.insert(id, std::move(data));
    return true;
}

// cursorData only changes when the current id has data, or is marked unavailable (it then becomes
// null); otherwise the previous shape stays while a restore runs. The matching cache entry moves
// to the back as most recent. The result is false when neither exists, which updateCursorId uses
// to start a restore. A throwing listener is logged, not propagated.
bool CursorModel::_updateCurData()
{
    const std::shared_ptr<CursorData> previous = cursorData;
    const std::shared_ptr<CursorData> d = cursorDataById.value(m_id);
    const bool hasData = d != nullptr;
    if (hasData || unavailableId == m_id) {
        cursorData = d;
    }
    if (previous && previous != cursorData) {
        _switchedAway(*previous);
    }
    bool hasEntry = false;
    for (qsizetype i = 0; i < cache.size(); ++i) {
        if (cache[i].id == m_id) {
            const CacheEntry entry = cache.takeAt(i);
            cache.append(entry);
            m_image = entry.image;
            hotx = entry.hotx;
            hoty = entry.hoty;
            hasEntry = true;
            break;
        }
    }
    if (!hasEntry && unavailableId == m_id) {
        m_image = QImage();
    }
    _evictImages();
    try {
        notify();
    } catch (const std::exception& e) {
        qCWarning(lcSession).noquote() << QStringLiteral("WARNING: updateCursorId %1, without notifyListeners(). %2")
                                              .arg(m_id, QString::fromUtf8(e.what()));
    }
    return hasEntry || hasData;
}

void CursorModel::_evictImages()
{
    // With the remote cursor shown, up to kMaxCachedImages images are kept, otherwise one. Entries
    // go oldest first from the front, skipping the current id and the shown image, so the cache
    // may stay over the limit when all remaining entries are protected.
    const qsizetype limit = showsRemoteCursor() ? kMaxCachedImages : 1;
    for (qsizetype i = 0; i < cache.size() && cache.size() > limit;) {
        if (cache[i].id == m_id || sameImage(cache[i].image, m_image)) {
            ++i;
        } else {
            cache.removeAt(i);
        }
    }
}

void CursorModel::_switchedAway(CursorData& data)
{
    // The id is first removed so it appears at most once in the queue. Already registered shapes
    // release pixels at once because the facility holds them. Others queue up to kMaxSwitchedAway,
    // and the oldest are released except the current id.
    const QString id = data.id;
    switchedAwayIds.removeAll(id);
    if (registeredIds.contains(id)) {
        data.releasePixels();
        return;
    }
    switchedAwayIds.append(id);
    while (switchedAwayIds.size() > kMaxSwitchedAway) {
        const QString oldest = switchedAwayIds.takeFirst();
        const std::shared_ptr<CursorData> old = cursorDataById.value(oldest);
        if (oldest != m_id && old) {
            old->releasePixels();
        }
    }
}

void CursorModel::_markUnavailable(int g, const QString& id)
{
    // Late results for another id or an older generation leave the current state alone.
    if (generation != g || id != m_id) {
        return;
    }
    unavailableId = id;
    _updateCurData();
}

void CursorModel::updateCursorId()
{
    if (!_updateCurData()) {
        restorePixels(m_id);
    }
}

// When the current id has no cached image but a CursorData exists, a restore starts; until it
// finishes, the current m_image is returned.
QImage CursorModel::image()
{
    bool cached = false;
    for (const CacheEntry& e : cache) {
        cached = cached || e.id == m_id;
    }
    if (!cached && cursorDataById.contains(m_id)) {
        restorePixels(m_id);
    }
    return m_image;
}

void CursorModel::restorePixels(const QString& id)
{
    // Restores run only for the current id, never for one marked unavailable, and at most once at
    // a time per id through restoring.
    if (id != m_id || unavailableId == id || restoring.contains(id)) {
        return;
    }
    restoring.insert(id);
    runDetached(_restore(id, generation), QStringLiteral("Failed to restore cursor %1: ").arg(id));
}

QCoro::Task<void> CursorModel::_restore(QString id, int g)
{
    // QPointer detects that the model was destroyed during an await, after which no member may be
    // touched.
    QPointer<CursorModel> self(this);
    std::optional<talvoren::CursorShape> shape;
    QString failure;
    try {
        shape = co_await fetchCursorShape(id);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    // Results from before a clear are ignored, but the id still leaves restoring so a later
    // restore can start.
    if (generation == g) {
        if (!failure.isEmpty()) {
            _markUnavailable(g, id);
            qCWarning(lcSession).noquote() << QStringLiteral("Failed to fetch cursor %1: %2").arg(id, failure);
        } else if (!shape) {
            _markUnavailable(g, id);
            qCDebug(lcSession).noquote() << QStringLiteral("Cursor %1 is not kept by the core").arg(id);
        } else {
            co_await updateCursorData(id, shape->hotx, shape->hoty, shape->width, shape->height, shape->colors);
            if (!self) {
                co_return;
            }
        }
    }
    restoring.remove(id);
}

QCoro::Task<std::optional<talvoren::CursorShape>> CursorModel::fetchCursorShape(QString id)
{
    // Without a session the answer is nullopt, which _restore treats as the core not keeping the
    // shape.
    if (!sessionId) {
        co_return std::nullopt;
    }
    std::optional<talvoren::CursorShape> shape = co_await m_ctx.engine().sessionGetCursorShape(*sessionId, id);
    co_return std::optional<talvoren::CursorShape>(shape);
}

// A key not yet registered means this shape's raster at this scale is not in the facility.
// Removing the id from registeredIds then keeps _switchedAway from releasing pixels still needed
// to register it.
QString CursorModel::nativeKey(CursorData& data, double scale)
{
    const QString key = QString::number(serial) + QLatin1Char('_') + data.updateGetKey(scale);
    if (!cacheKeys.contains(key)) {
        registeredIds.remove(data.id);
    }
    return key;
}

void CursorModel::registered(CursorData& data)
{
    registeredIds.insert(data.id);
    switchedAwayIds.removeAll(data.id);
    // Pixels of a non-current id are dropped after registering, but only when this object is still
    // the one stored for that id.
    if (data.id != m_id && cursorDataById.value(data.id).get() == &data) {
        data.releasePixels();
    }
}

void CursorModel::shown(const CursorData& data, const QString& key)
{
    // Shapes with id "-2" never become shownKey.
    if (data.id != QLatin1String("-2")) {
        shownKey = key;
    }
}

void CursorModel::disposeImages()
{
    cache.clear();
}

void CursorModel::clear()
{
    // Every registered cursor is deleted from the facility before the bookkeeping is reset. The
    // generation rises last, making pending updates and restores discard their results.
    x = kOffScreen;
    m_image = QImage();
    firstUpdateAt.reset();
    disposeImages();
    for (const QString& key : std::as_const(cacheKeys)) {
        qCDebug(lcSession).noquote() << QStringLiteral("deleting cursor with key ") + key;
        facility().deleteCursor(key);
    }
    cacheKeys.clear();
    shownKey.reset();
    cursorData.reset();
    cursorDataById.clear();
    registeredIds.clear();
    switchedAwayIds.clear();
    unavailableId.reset();
    ++generation;
}

QCoro::Task<void> CursorModel::updateCursorPosition(QJsonObject evt, QString peerId_)
{
    // After the first two seconds of updates, each position update counts as peer mouse activity
    // and clears gotMouseControl.
    if (!isConnIn2Secs()) {
        lastPeerMouse = m_ctx.clock().monotonicMs();
        gotMouseControl = false;
    }
    bool okX = false;
    bool okY = false;
    const QJsonValue vx = evt.value(QStringLiteral("x"));
    const QJsonValue vy = evt.value(QStringLiteral("y"));
    // x and y must be JSON strings holding decimals; numbers or missing fields fail like
    // unparsable text.
    const double nx = vx.isString() ? vx.toString().toDouble(&okX) : 0;
    const double ny = vy.isString() ? vy.toString().toDouble(&okY) : 0;
    // "nan" and "inf" parse as numbers, but no such position can be drawn, mapped or stored.
    if (!okX || !okY || !std::isfinite(nx) || !std::isfinite(ny)) {
        throw std::runtime_error("cursor_position: \"x\" and \"y\" must be decimal texts");
    }
    x = nx;
    y = ny;
    try {
        // A missing shared state for the peer is ignored; the position is still stored and
        // announced.
        RemoteCursorMovedState::find(m_ctx, peerId_).setValue(true);
    } catch (const SharedStateMissing&) {
    }
    notify();
    co_return;
}

bool CursorModel::isConnIn2Secs()
{
    const qint64 now = m_ctx.clock().monotonicMs();
    if (!firstUpdateAt) {
        firstUpdateAt = now;
        return true;
    }
    // Whole seconds are compared, so this stays true while under 2000 ms have passed. For example,
    // 1999 ms gives 1 and is true, while 2000 ms gives 2 and is false. The first call records the
    // start.
    return (now - *firstUpdateAt) / 1000 <= 1;
}

bool CursorModel::isPeerControlProtected() const
{
    return m_ctx.clock().monotonicMs() - lastPeerMouse < kPeerProtectionMs;
}

double CursorModel::scale() const
{
    return parent ? parent->canvasModel.scale : 1.0;
}

double CursorModel::devicePixelRatio() const
{
    return parent ? parent->canvasModel.devicePixelRatio : 1.0;
}

void CursorModel::updateDisplayOrigin(double ox, double oy, bool updateCursorPos)
{
    displayOriginX = ox;
    displayOriginY = oy;
    if (updateCursorPos) {
        // The local cursor is placed one pixel inside the new origin, while the peer is sent the
        // origin itself.
        x = ox + 1;
        y = oy + 1;
        sendPeerPointer(ox, oy);
    }
    if (parent) {
        parent->canvasModel.resetOffset();
    }
    notify();
}

QPointF CursorModel::_getNewPos(double px, double py, double adjust) const
{
    const double cx = parent ? parent->canvasModel.x : 0.0;
    const double cy = parent ? parent->canvasModel.y : 0.0;
    const double s = scale();
    // View to remote: subtract the canvas offset, divide by scale, add the display origin.
    // Example: px 300, canvas x 100, scale 2, origin 1920 gives 2020.
    return {(px - cx) / s + displayOriginX, (py - cy - adjust) / s + displayOriginY};
}

void CursorModel::moveLocal()
{
    const QPointF p = _getNewPos(0, 0, 0);
    x = p.x();
    y = p.y();
    notify();
}

QRectF CursorModel::getVisibleRect() const
{
    // Without a bundle the whole window counts as the view.
    QSizeF view(0, 0);
    if (parent) {
        view = parent->canvasModel.getSize();
    } else if (const QWidget* window = m_ctx.topLevel()) {
        view = window->size();
    }
    const double cx = parent ? parent->canvasModel.x : 0.0;
    const double cy = parent ? parent->canvasModel.y : 0.0;
    const double s = scale();
    // The view's size divided by scale, placed at the remote point under the view's top-left
    // corner.
    return {displayOriginX - cx / s, displayOriginY - cy / s, view.width() / s, view.height() / s};
}

std::optional<QPointF> CursorModel::getRemotePosInRect(QPointF viewPoint) const
{
    const double adjust = parent ? parent->canvasModel.getAdjustY() : 0.0;
    const QPointF q = _getNewPos(viewPoint.x(), viewPoint.y(), adjust);
    // A point must lie inside both the visible part and, when known, the display rectangle, edges
    // included.
    if (!containsWithEdges(getVisibleRect(), q)) {
        return std::nullopt;
    }
    if (parent && parent->ffiModel.rect && !containsWithEdges(*parent->ffiModel.rect, q)) {
        return std::nullopt;
    }
    return q;
}

bool CursorModel::shouldBlock(double px, double py) const
{
    // Blocking tests the view coordinates as given, before any mapping. The key help area blocks
    // only in touch mode.
    if (blockAll) {
        return true;
    }
    const QPointF p(px, py);
    for (const QRectF& area : blockAreas) {
        if (containsWithEdges(area, p)) {
            return true;
        }
    }
    return parent && parent->ffiModel.touchMode && keyHelpRect && containsWithEdges(*keyHelpRect, p);
}

QCoro::Task<bool> CursorModel::move(double px, double py)
{
    // blocked records the outcome of the latest move, and a blocked or outside point sends nothing
    // to the peer.
    if (shouldBlock(px, py)) {
        blocked = true;
        co_return false;
    }
    blocked = false;
    const std::optional<QPointF> q = getRemotePosInRect(QPointF(px, py));
    if (!q) {
        co_return false;
    }
    x = q->x();
    y = q->y();
    notify();
    co_await peerPointerMove(x, y);
    co_return true;
}

QCoro::Task<void> CursorModel::peerPointerMove(double px, double py)
{
    if (parent) {
        co_await parent->inputModel.moveMouse(px, py);
    }
}

void CursorModel::sendPeerPointer(double px, double py)
{
    runDetached(peerPointerMove(px, py), QStringLiteral("Failed to move the peer's pointer: "));
}

QCoro::Task<void> CursorModel::updatePan(QPointF delta, QPointF position, bool touchMode)
{
    const std::optional<QPointF> target = touchMode ? panTouch(delta, position) : panTouchpad(delta);
    if (target) {
        co_await peerPointerMove(target->x(), target->y());
    }
}

std::optional<QPointF> CursorModel::panTouchpad(QPointF delta)
{
    // No pan happens before the first image arrives or while the display rectangle is unknown.
    if (!parent || parent->ffiModel.waitForFirstImage.value() || !parent->ffiModel.rect) {
        return std::nullopt;
    }
    const QRectF r = *parent->ffiModel.rect;
    const double s = scale();
    const QRectF v = getVisibleRect();
    const QPointF c = v.center();
    const PanStep h = touchpadStep(delta.x() / s, x, c.x(), v.left(), v.right(), displayOriginX, r.width());
    const PanStep w = touchpadStep(delta.y() / s, y, c.y(), v.top(), v.bottom(), displayOriginY, r.height());
    if (h.step == 0 && w.step == 0) {
        return std::nullopt;
    }
    const std::optional<QPointF> placed = getPointInRemoteRect(false, parent->ffiModel.pi.platform, QStringLiteral("touch"),
                                                               QString(), r, 0, x + h.step, y + w.step);
    if (!placed) {
        return std::nullopt;
    }
    const QPointF old(x, y);
    x = placed->x();
    y = placed->y();
    // The canvas pans against the cursor's actual remote step times scale, so the cursor keeps its
    // place on screen.
    if (h.pan && x != old.x()) {
        parent->canvasModel.panX(-(x - old.x()) * s);
    }
    if (w.pan && y != old.y()) {
        parent->canvasModel.panY(-(y - old.y()) * s);
    }
    notify();
    return QPointF(x, y);
}

std::optional<QPointF> CursorModel::panTouch(QPointF delta, QPointF position)
{
    if (!parent) {
        return std::nullopt;
    }
    const double ratio = devicePixelRatio();
    // With window coordinates collected, a finger over another remote window moves the pointer
    // there and leaves this cursor where it was.
    if (!remoteWindowCoords.isEmpty() && remoteWindowRect &&
        !isInCurrentWindow(*remoteWindowRect, ratio, position.x(), position.y())) {
        // Over another window: the point under the finger there; this cursor stays.
        if (const RemoteWindowCoords* other = findRemoteCoords(remoteWindowCoords, position.x(), position.y(), ratio)) {
            notify();
            return remotePointInOtherWindow(*other, position.x(), position.y(), ratio);
        }
    }
    if (!parent->ffiModel.rect) {
        return std::nullopt;
    }
    const QRectF r = *parent->ffiModel.rect;
    const double s = scale();
    QPointF n(x + delta.x() / s, y + delta.y() / s);
    // A move is dropped only when both axes fall outside; otherwise it is clamped to the display.
    if (!within(n.x(), r.left(), r.right()) && !within(n.y(), r.top(), r.bottom())) {
        return std::nullopt;
    }
    n = QPointF(std::clamp(n.x(), r.left(), r.right()), std::clamp(n.y(), r.top(), r.bottom()));
    const QRectF v = getVisibleRect();
    if (!within(n.x(), v.left(), v.right()) && !within(n.y(), v.top(), v.bottom())) {
        return std::nullopt;
    }
    // The max keeps std::clamp's bounds ordered when the visible rectangle has a negative size.
    x = std::clamp(n.x(), v.left(), std::max(v.left(), v.right()));
    y = std::clamp(n.y(), v.top(), std::max(v.top(), v.bottom()));
    notify();
    return QPointF(x, y);
}

void CursorModel::trySetRemoteWindowCoords()
{
    // Each call takes a new token and defers the collection to the event loop. A newer call or
    // clearRemoteWindowCoords makes the older collection quit.
    const int token = ++m_collection;
    QTimer::singleShot(0, this, [this, token] {
        if (token == m_collection) {
            runDetached(collectRemoteWindowCoords(token), QStringLiteral("Failed to collect the other windows: "));
        }
    });
}

QCoro::Task<void> CursorModel::collectRemoteWindowCoords(int token)
{
    if (!parent) {
        co_return;
    }
    QPointer<CursorModel> self(this);
    QList<RemoteWindowCoords> list;
    const std::optional<QRectF> frame = co_await parent->inputModel.mouse().fillRemoteCoordsAndGetCurFrame(&list);
    // A pan that ended (or a newer one that started) meanwhile keeps what it has.
    if (!self || token != m_collection) {
        co_return;
    }
    remoteWindowCoords = list;
    remoteWindowRect = frame;
}

// Raising the token makes any collection still awaiting discard its result.
void CursorModel::clearRemoteWindowCoords()
{
    ++m_collection;
    remoteWindowRect.reset();
    remoteWindowCoords.clear();
}

std::optional<QCursor> buildCursorOfCache(CursorModel& model, CursorData* data, double scale)
{
    // Without usable pixels, the cursor last shown keeps showing, if one was ever registered.
    auto shownCursor = [&model]() -> std::optional<QCursor> {
        if (model.shownKey) {
            return model.facility().cursor(*model.shownKey);
        }
        return std::nullopt;
    };
    if (!data) {
        return shownCursor();
    }
    const QString key = model.nativeKey(*data, scale);
    if (!model.cacheKeys.contains(key)) {
        // A released raster cannot be registered, so a restore starts and the previous cursor
        // stays until the pixels return.
        if (!data->data) {
            model.restorePixels(data->id);
            return shownCursor();
        }
        qCDebug(lcSession).noquote()
            << QStringLiteral("Register custom cursor with key %1 (%2,%3)").arg(key).arg(data->hotx).arg(data->hoty);
        // Registration happens once per key; the key is then recorded and the pixels of a
        // non-current shape may be released.
        model.facility().registerCursor(key, *data->data, data->width, data->height, data->hotx, data->hoty);
        model.addKey(key);
        model.registered(*data);
    }
    model.shown(*data, key);
    return model.facility().cursor(key);
}
