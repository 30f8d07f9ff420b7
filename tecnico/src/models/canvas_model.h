// Where a session's remote displays appear in its view and how large: offset, scale, view size
// and the view style that produced them; scroll-auto panning, the scroll styles with their
// fractions, and edge scrolling with its ticker fallback.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

#include "common/observable.h"
#include "models/view_hosts.h"
#include "models/view_style.h"

class FFI;
class StateGlobal;
class CanvasModel;

// A single-precision pair, as the fallback's velocity is kept.
struct ScrollVector {
    float x = 0;
    float y = 0;
    friend bool operator==(const ScrollVector&, const ScrollVector&) = default;
};

// Keeps scrolling while the pointer rests in an edge zone and the system pointer cannot be
// pushed back out of it.
class EdgeScrollFallbackState final {
public:
    EdgeScrollFallbackState(CanvasModel& canvas, const FrameTickerFactory& tickers);
    EdgeScrollFallbackState(const EdgeScrollFallbackState&) = delete;
    EdgeScrollFallbackState& operator=(const EdgeScrollFallbackState&) = delete;

    void start();
    void stop();
    bool isRunning() const { return m_ticker && m_ticker->isActive(); }
    // Elapsed: since the ticker started.
    void emitTick(std::chrono::microseconds elapsed);

    std::chrono::microseconds lastElapsed{0};
    bool firstTick = true;
    // Scroll amount per 1/60 s at 10 %.
    ScrollVector velocity;

private:
    CanvasModel& m_canvas;
    std::unique_ptr<FrameTicker> m_ticker;
};

class CanvasModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CanvasModel)

public:
    explicit CanvasModel(FFI* parent);
    ~CanvasModel() override;

    QPointer<FFI> parent;
    // View position of the displays rectangle's top-left corner as painted.
    double x = 0;
    double y = 0;
    // View pixels per remote pixel.
    double scale = 1.0;
    // The ratio when scale was last computed.
    double devicePixelRatio = 1.0;
    QSizeF size{0, 0};
    // The peer id of a remote-desktop session.
    QString id;
    QUuid sessionId;
    ViewStyle viewStyle = ViewStyle::defaultViewStyle();
    // The scaled displays did not fit the view on an axis after the last computation.
    ObservableBool imageOverflow{false};

    ScrollStyle scrollStyle = ScrollStyle::scrollauto;
    // Share of the content before the visible part.
    double scrollX = 0;
    double scrollY = 0;
    // Without a scroll view attached they have no position.
    std::shared_ptr<ScrollController> horizontal = std::make_shared<ScrollController>();
    std::shared_ptr<ScrollController> vertical = std::make_shared<ScrollController>();
    int edgeScrollEdgeThickness = 100;
    EdgeScrollState edgeScrollState = EdgeScrollState::inactive;
    bool bumpMouseWorks = true;

    // The session window's size and ratio; without one the view is 0 × 0 at ratio 1.
    std::shared_ptr<ViewGeometry> geometry;

    // Recomputes size, scale and offset from the engine's view style.
    QCoro::Task<void> updateViewStyle(bool refreshMousePos = true);
    // The first frame's steps: the view style, then the scroll style, then the edge thickness.
    QCoro::Task<void> applyFirstFrameStyles();
    QSizeF updateSize();
    QSizeF getSize() const;
    // Of the shown displays' bounding rectangle; 1080 × 720 without one.
    int getDisplayWidth() const;
    int getDisplayHeight() const;
    // Centres the displays for the current scale.
    void resetOffset();
    void update(double x, double y, double scale);
    void panX(double dx);
    void panY(double dy);
    // Scroll-auto panning under the pointer (view position).
    void moveDesktopMouse(double px, double py);
    void updateLocalCursor();
    void activateLocalCursor();
    bool cursorEmbedded() const;
    // No on-screen keyboard on the desktop.
    double getAdjustY() const { return 0; }
    void clear();

    // The frame between the window's edges and the view.
    static double windowBorderWidth(const StateGlobal& state);
    static double tabBarHeight(const StateGlobal& state);
    static double leftToEdge(const StateGlobal& state);
    static double rightToEdge(const StateGlobal& state);
    static double topToEdge(const StateGlobal& state);
    static double bottomToEdge(const StateGlobal& state);

    // Scrolling.
    QCoro::Task<void> updateScrollStyle();
    QCoro::Task<void> tryUpdateScrollStyle(int delayMs, std::optional<QString> style);
    void updateScrollPercent();
    // A NaN or infinite fraction is stored as 0.
    void setScrollPercent(double x, double y);
    void _resetScroll() { setScrollPercent(0, 0); }
    struct ScrollInfo {
        QPointF current;
        QPointF maximum;
    };
    ScrollInfo getScrollInfo() const;
    void pushScrollPositionToUI(double x, double y);
    QCoro::Task<void> initializeEdgeScrollEdgeThickness();
    void updateEdgeScrollEdgeThickness(int thickness);
    void initializeEdgeScrollFallback(const FrameTickerFactory& tickers);
    EdgeScrollFallbackState* edgeScrollFallback() const { return m_edgeScrollFallbackState.get(); }
    QCoro::Task<void> edgeScrollMouse(double px, double py);
    void performEdgeScroll(QPointF delta);
    void rearmEdgeScroll() { edgeScrollState = EdgeScrollState::armed; }
    void disableEdgeScroll();
    void cancelEdgeScroll();

Q_SIGNALS:
    void changed();
    // The pointer path resends the last pointer position as a move without buttons.
    void pointerRefreshWanted();

private:
    // An update still waiting on the engine when the model is cleared must not write into the cleared model.
    struct Alive {
        QPointer<CanvasModel> self;
        quint64 epoch;
        explicit operator bool() const { return self && self->m_epoch == epoch; }
    };
    Alive alive() { return Alive{QPointer<CanvasModel>(this), m_epoch}; }

    void resetCanvasOffset(int dw, int dh);
    void notify() { Q_EMIT changed(); }

    quint64 m_epoch = 0;

    std::unique_ptr<EdgeScrollFallbackState> m_edgeScrollFallbackState;
};

// Stores the view's place of the session (the session option "canvas"), keys in a fixed order.
QCoro::Task<void> setCanvasConfig(CanvasModel& canvas, QUuid sessionId, int display, double xCursor, double yCursor,
                                  double xCanvas, double yCanvas, double scale);
// No stored configuration is applied on this platform.
inline std::optional<QString> getCanvasConfig()
{
    return std::nullopt;
}
// At the first frame: the cursor to the displays' top-left corner, which re-centres the canvas.
QCoro::Task<void> initializeCursorAndCanvas(QPointer<FFI> ffi);
