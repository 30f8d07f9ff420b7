// The peer's mouse cursor in one session: which shape it shows, the images of those shapes for
// painting, the rasters of system cursors registered with the window's cursor facility, the
// fetching of shapes whose pixels were dropped, and where the cursor is.
#pragma once

#include <QByteArray>
#include <QCursor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "generated_bridge/event_to_ui.h"
#include "models/cursor_data.h"
#include "models/remote_window_coords.h"

class FFI;
class WindowContext;
class CustomCursorFacility;

class CursorModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CursorModel)

public:
    static constexpr int kMaxSwitchedAway = 64;
    static constexpr int kMaxCachedImages = 64;
    static constexpr double kOffScreen = -10000;

    explicit CursorModel(WindowContext& ctx, QObject* parent = nullptr);

    WindowContext& context() const { return m_ctx; }

    // The bundle this model belongs to: its session and its id (the peer id); no session when
    // the model has no bundle, and then nothing is fetched from the engine.
    std::optional<QUuid> sessionId;
    QString bundleId;
    // The bundle itself: its canvas, displays and input model; every use tolerates its absence.
    QPointer<FFI> parent;

    QString peerId;
    const QString& id() const { return m_id; }
    // A new id forgets that the old one was unavailable.
    void setId(const QString& id);

    double hotx = 0;
    double hoty = 0;
    struct CacheEntry {
        QString id;
        QImage image;
        double hotx = 0;
        double hoty = 0;
    };
    // Decoded images for painting, least recently used first.
    QList<CacheEntry> cache;
    // Shared, so the current data and its entry are one object, as the system cursor needs.
    std::shared_ptr<CursorData> cursorData;
    QHash<QString, std::shared_ptr<CursorData>> cursorDataById;
    QSet<QString> cacheKeys;
    QSet<QString> registeredIds;
    // Oldest first.
    QStringList switchedAwayIds;
    QSet<QString> restoring;
    std::optional<QString> shownKey;
    std::optional<QString> unavailableId;
    int generation = 0;
    const int serial;

    // Position, remote coordinates.
    double x = kOffScreen;
    double y = kOffScreen;
    double displayOriginX = 0;
    double displayOriginY = 0;
    // Monotonic milliseconds of the first cursor-position event, and of the peer's last move.
    std::optional<qint64> firstUpdateAt;
    qint64 lastPeerMouse;
    // Turns false when the peer moves its cursor; the local pointer takes it back with a jump.
    bool gotMouseControl = true;
    // This window's frame (physical pixels) when the other remote-desktop windows were collected,
    // and those windows, for a touch drag that leaves this one.
    std::optional<QRectF> remoteWindowRect;
    QList<RemoteWindowCoords> remoteWindowCoords;
    // View rectangles where moves are refused (none on the desktop), and the answer of the last
    // shouldBlock made by move.
    QList<QRectF> blockAreas;
    bool blockAll = false;
    std::optional<QRectF> keyHelpRect;
    bool blocked = false;

    // The current image, which may be null (the painter then shows the default cursor); an
    // evicted image of a known shape is fetched again.
    QImage image();
    const QImage& currentImage() const { return m_image; }

    QCoro::Task<void> updateCursorData(QString id, int hotx, int hoty, int width, int height, QByteArray colors);
    void updateCursorId();
    void restorePixels(const QString& id);
    QCoro::Task<std::optional<talvoren::CursorShape>> fetchCursorShape(QString id);
    bool showsRemoteCursor() const;
    QString nativeKey(CursorData& data, double scale);
    void addKey(const QString& key) { cacheKeys.insert(key); }
    void registered(CursorData& data);
    void shown(const CursorData& data, const QString& key);
    void disposeImages();
    void clear();

    // Peer cursor moves.
    QCoro::Task<void> updateCursorPosition(QJsonObject evt, QString peerId);
    bool isConnIn2Secs();
    bool isPeerControlProtected() const;

    // The displays' top-left corner; with updateCursorPos the cursor goes to it (the peer's
    // pointer to the corner itself) and the canvas re-centres.
    void updateDisplayOrigin(double x, double y, bool updateCursorPos = true);
    QPointF offset() const { return {x, y}; }
    // The canvas scale and ratio; 1 without a bundle.
    double scale() const;
    double devicePixelRatio() const;
    // View point to remote point, with a vertical adjustment of the view point.
    QPointF _getNewPos(double px, double py, double adjust) const;
    // The cursor to the remote point under the view's top-left corner.
    void moveLocal();
    // The part of the remote displays the view shows, remote pixels.
    QRectF getVisibleRect() const;
    // The remote point of a view point when it is visible (and on the displays when they are
    // known); edges inside.
    std::optional<QPointF> getRemotePosInRect(QPointF viewPoint) const;
    bool isInRemoteRect(QPointF viewPoint) const { return getRemotePosInRect(viewPoint).has_value(); }
    bool shouldBlock(double px, double py) const;
    // Moves the cursor and the peer's pointer to the remote point under a view point; false when
    // blocked or off the visible displays.
    QCoro::Task<bool> move(double px, double py);
    // A touch pan by delta (view pixels) with the finger at position (view): touch mode moves
    // the cursor under the finger, touchpad mode by the finger's movement.
    QCoro::Task<void> updatePan(QPointF delta, QPointF position, bool touchMode);
    // On the next turn: the other remote-desktop windows and this window's frame.
    void trySetRemoteWindowCoords();
    void clearRemoteWindowCoords();

    // The window's cursor facility (a Qt one is made at first use).
    CustomCursorFacility& facility() const;

Q_SIGNALS:
    void changed();

private:
    bool _updateCurData();
    void _evictImages();
    void _switchedAway(CursorData& data);
    void _markUnavailable(int generation, const QString& id);
    bool _updateCache(int generation, const QImage& image, const QString& id, double hotx, double hoty);
    QCoro::Task<void> _restore(QString id, int generation);
    void notify();
    // The peer's pointer to a remote point, through the input model; not awaited.
    void sendPeerPointer(double px, double py);
    QCoro::Task<void> peerPointerMove(double px, double py);
    // The cursor moved by a pan; the point to send the peer's pointer to, or nothing.
    std::optional<QPointF> panTouchpad(QPointF delta);
    std::optional<QPointF> panTouch(QPointF delta, QPointF position);
    QCoro::Task<void> collectRemoteWindowCoords(int token);

    WindowContext& m_ctx;
    QString m_id = QStringLiteral("-1");
    // Advanced by every collection of the other windows and every clear: a late answer is dropped.
    int m_collection = 0;
    QImage m_image;
};

// The system cursor for the data at the scale: registered once per shape and raster size.
// Nothing: let the region below decide (no data and nothing shown yet).
std::optional<QCursor> buildCursorOfCache(CursorModel& model, CursorData* data, double scale);
