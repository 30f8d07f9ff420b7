/*
 * Paints the session frame and supplies two adapters that the canvas model reads through.
 * WidgetGeometry reports the top-level window's logical size and pixel ratio. ScrollBarController
 * turns a QScrollBar into scroll positions and jumps. The view puts its geometry on the canvas
 * model at construction, repaints on canvas changes, and shows itself on the first non-null frame.
 * Resizes re-run the view style detached, entering or leaving toggles edge scrolling, and a filter
 * on the parent keeps the view covering the parent.
 */
#include "desktop/widgets/session_image_view.h"

#include <QEnterEvent>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

#include "common/detached.h"
#include "common/window_context.h"
#include "models/ffi_bundle.h"

namespace {

// The session window, read when the canvas asks.
class WidgetGeometry final : public ViewGeometry {
public:
    // Holds a QPointer, so after the widget is destroyed the canvas gets an empty size and a ratio
    // of 1.0.
    explicit WidgetGeometry(QWidget* widget) : m_widget(widget) {}
    QSizeF logicalSize() const override { return m_widget ? QSizeF(m_widget->window()->size()) : QSizeF(); }
    double devicePixelRatio() const override { return m_widget ? m_widget->devicePixelRatioF() : 1.0; }

private:
    QPointer<QWidget> m_widget;
};

} // namespace

// Builds the position from the bar's range, in constructor order. With minimum 10, maximum 110,
// value 40 and page step 20 the values are {30, 100, 30, 20, 70}. Once the bar is gone it returns
// nullopt.
std::optional<ScrollPosition> ScrollBarController::position() const
{
    if (!m_bar) {
        return std::nullopt;
    }
    const double value = m_bar->value();
    return ScrollPosition{value - m_bar->minimum(), double(m_bar->maximum() - m_bar->minimum()),
                          value - m_bar->minimum(), double(m_bar->pageStep()), double(m_bar->maximum()) - value};
}

void ScrollBarController::jumpTo(double offset)
{
    if (m_bar) {
        // The offset is relative to the minimum and rounded. With minimum 10 and offset 29.6 the
        // bar is set to 40; QScrollBar clamps values outside its range.
        m_bar->setValue(m_bar->minimum() + int(std::lround(offset)));
    }
}

SessionImageView::SessionImageView(FFI& ffi, QWidget* parent)
    : QWidget(parent)
    , m_ffi(&ffi)
{
    setObjectName(QStringLiteral("sessionImageView"));
    // paintEvent fills every pixel black first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // The canvas model keeps this geometry in a shared_ptr; its inner QPointer lets it outlive the
    // view.
    ffi.canvasModel.geometry = std::make_shared<WidgetGeometry>(this);
    ffi.canvasModel.initializeEdgeScrollFallback(clockFrameTickers(ffi.context().clock()));
    connect(&ffi.imageModel, &ImageModel::changed, this, &SessionImageView::imageChanged);
    connect(&ffi.canvasModel, &CanvasModel::changed, this, qOverload<>(&QWidget::update));
    if (parent) {
        // eventFilter follows the parent's resizes, so the view keeps covering it.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    // The view stays lowered and hidden until imageChanged sees a frame.
    lower();
    hide();
}

void SessionImageView::imageChanged()
{
    // Only the first non-null frame that arrives while hidden shows and raises the view; later
    // frames just repaint.
    if (m_ffi && !m_ffi->imageModel.image.isNull() && isHidden()) {
        // From the first frame on the picture covers the page's "Connecting..." lines.
        show();
        raise();
    }
    update();
}

void SessionImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Filling black first covers both the no-image case and the area outside the scaled image.
    painter.fillRect(rect(), Qt::black);
    if (!m_ffi || m_ffi->imageModel.image.isNull()) {
        return;
    }
    const QImage& image = m_ffi->imageModel.image;
    const CanvasModel& canvas = m_ffi->canvasModel;
    // Canvas offset plus scaled size: a 1920x1080 image at scale 0.5 with x=40, y=20 is drawn into
    // (40, 20, 960, 540).
    const QRectF target(canvas.x, canvas.y, image.width() * canvas.scale, image.height() * canvas.scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, canvas.scale != 1.0);
    painter.drawImage(target, image);
}

void SessionImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_ffi) {
        // updateViewStyle returns a task; runDetached runs it without waiting and logs a failure
        // with this prefix.
        runDetached(m_ffi->canvasModel.updateViewStyle(), QStringLiteral("Failed to update the view style: "));
    }
}

void SessionImageView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (m_ffi) {
        m_ffi->canvasModel.rearmEdgeScroll();
    }
}

void SessionImageView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (m_ffi) {
        m_ffi->canvasModel.disableEdgeScroll();
    }
}

bool SessionImageView::eventFilter(QObject* watched, QEvent* event)
{
    // Only resizes of the parent are handled. Passing the event on to the base class leaves it
    // unconsumed.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}
