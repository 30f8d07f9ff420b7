// The controls between the toolkit's raw keyboard and pointer events and a session's input
// model: the remote page's keyboard capture, its pointer capture over the remote screen, and
// the camera view's pointer capture, which only lets the view follow the mouse.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include "models/input/mouse_input.h"

class InputModel;

// Where the pointer region sends what happens over the remote screen, in arrival order.
class ImagePointerSink {
public:
    virtual ~ImagePointerSink() = default;
    virtual void onPointDownImage(const PointerEvent& e) = 0;
    virtual void onPointUpImage(const PointerEvent& e) = 0;
    virtual void onPointMoveImage(const PointerEvent& e) = 0;
    virtual void onPointHoverImage(const PointerEvent& e) = 0;
    // The wheel's scroll delta: positive moves the content up (the wheel turned towards the user).
    virtual void onPointerSignalImage(QPointF scrollDelta) = 0;
    virtual void onPointerPanZoomStart(QPointF position) = 0;
    virtual void onPointerPanZoomUpdate(QPointF panDelta, double scale) = 0;
    virtual void onPointerPanZoomEnd(QPointF position) = 0;
};

// The keyboard capture of a remote-desktop page: every key that reaches it goes to the input
// model and is answered "handled", so no window shortcut, focus move (Tab) or tab host sees it.
class RawKeyFocusScope final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RawKeyFocusScope)

public:
    RawKeyFocusScope(InputModel& input, QWidget* parent = nullptr);

    // The page body; the scope takes it and keeps its children from taking the focus.
    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }

Q_SIGNALS:
    void focusChanged(bool focused);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<InputModel> m_input;
    QPointer<QWidget> m_child;
};

// The pointer capture over the painted remote screen (or the quality overlay): it receives every
// pointer event over its area and routes it; what it draws is its children's, which take no
// pointer input. The cursor over it is chosen by the screen painting.
class RawPointerMouseRegion final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RawPointerMouseRegion)

public:
    RawPointerMouseRegion(ImagePointerSink* sink, QWidget* parent = nullptr);

    void setSink(ImagePointerSink* sink) { m_sink = sink; }

Q_SIGNALS:
    // Before the sink sees a press.
    void pointerDown(QPointF windowPosition);
    void entered();
    void exited(QPointF windowPosition);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    PointerEvent pointerEvent(const QMouseEvent& event) const;

    ImagePointerSink* m_sink;
    bool m_panning = false;
};

// The camera view's pointer capture: hovers move the view after the mouse, nothing reaches the
// peer.
class CameraRawPointerMouseRegion final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CameraRawPointerMouseRegion)

public:
    CameraRawPointerMouseRegion(InputModel& input, QWidget* parent = nullptr);

    // What a hover at this global position hands to the input model: y below 0 becomes 0.
    static QPointF hoverPosition(QPointF global);

Q_SIGNALS:
    void pointerDown(QPointF windowPosition);
    void entered();
    void exited(QPointF windowPosition);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPointer<InputModel> m_input;
};
