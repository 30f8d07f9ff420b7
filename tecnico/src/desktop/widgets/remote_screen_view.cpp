/*
 * Shows a remote session's screen. ImagePaint stacks a Content widget inside a pointer region,
 * with optional scroll bars around it. Content paints either the decoded frame or one texture per
 * shown display, and ImagePaint picks the pointer's cursor. CursorPaint draws the remote cursor
 * image on top, and QualityMonitor lists quality rows whose text shrinks to fit. Changes in the
 * FFI models arrive as signals that call relayout, update or updateCursor. ImagePaint gives the
 * canvas model its window geometry and scroll bars while it lives, and swaps in plain scroll
 * controllers when it is destroyed. Resizes and screen changes are merged into one canvas
 * view-style update per event-loop turn.
 */
#include "desktop/widgets/remote_screen_view.h"

#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QFontInfo>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "common/fixed_colors.h"
#include "common/detached.h"
#include "common/observable.h"
#include "common/outside_text.h"
#include "common/window_context.h"
#include "desktop/widgets/input_capture.h"
#include "desktop/widgets/session_image_view.h"
#include "models/ffi_bundle.h"
#include "models/predefined_cursor.h"
#include "models/session_log.h"

namespace {

// Peer platform value that turns on per-display scale handling when painting frames and tracking
// the cursor.
const QString kLinux = QStringLiteral("Linux");

// The session window, read when the canvas asks.
class WindowGeometry final : public ViewGeometry {
public:
    explicit WindowGeometry(QWidget* widget) : m_widget(widget) {}
    // Reports the top-level window's size, not this widget's. Once the widget is gone it returns
    // an empty size and a ratio of 1.
    QSizeF logicalSize() const override { return m_widget ? QSizeF(m_widget->window()->size()) : QSizeF(); }
    double devicePixelRatio() const override { return m_widget ? m_widget->devicePixelRatioF() : 1.0; }

private:
    QPointer<QWidget> m_widget;
};

// A null flag counts as false, so any flag in RemoteScreenFlags may be left unset.
bool value(const ObservableBool* b)
{
    return b && b->value();
}

// Scale of the first current display, or nullopt when the peer lists none.
std::optional<double> firstCurrentDisplayScale(const PeerInfo& pi)
{
    const QList<PeerDisplay> current = pi.getCurDisplays();
    if (current.isEmpty()) {
        return std::nullopt;
    }
    return current.first().scale;
}

} // namespace

namespace {

// Where the painter puts the image; empty when it draws nothing.
QRectF imageTarget(const ImagePainter& p)
{
    // Nothing is drawn for a null or empty image, a NaN offset or a scale of zero or less. The
    // offset is truncated before scaling: x 10.7 at scale 2 gives left 20, not 21.4.
    if (!p.image || p.image->isNull() || std::isnan(p.x) || std::isnan(p.y) || p.scale <= 0) {
        return {};
    }
    return QRectF(std::trunc(p.x) * p.scale, std::trunc(p.y) * p.scale, p.image->width() * p.scale,
                  p.image->height() * p.scale);
}

} // namespace

QRect ImagePainter::covered() const
{
    const QRectF target = imageTarget(*this);
    if (target.isEmpty()) {
        return {};
    }
    // Only pixels the target holds whole: an edge pixel is drawn or not by where its centre lies.
    const QPoint topLeft(int(std::ceil(target.left())), int(std::ceil(target.top())));
    const QPoint end(int(std::floor(target.right())), int(std::floor(target.bottom())));
    if (end.x() <= topLeft.x() || end.y() <= topLeft.y()) {
        return {};
    }
    // QRect's two-point form is inclusive, hence the minus one. Target 20.5 to 120.5 gives columns
    // 21 through 119, 99 pixels wide.
    return QRect(topLeft, end - QPoint(1, 1));
}

void ImagePainter::paint(QPainter& painter, const QRect& exposed) const
{
    const QRectF target = imageTarget(*this);
    if (target.isEmpty()) {
        return;
    }
    const QRectF visible = target.intersected(QRectF(exposed));
    if (visible.isEmpty()) {
        return;
    }
    // Maps the visible part back to image pixels. With target left 20, visible left 40 and scale
    // 2, the source starts at image x 10.
    const QRectF source((visible.left() - target.left()) / scale, (visible.top() - target.top()) / scale,
                        visible.width() / scale, visible.height() / scale);
    // Smoothing is used only when imageFilterFor chooses a filter for this scale.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, imageFilterFor(scale) != ImageFilter::none);
    painter.drawImage(visible, *image, source);
}

// What the pointer region holds: the painted frame or the display textures.
class ImagePaint::Content final : public QWidget {
public:
    // Mouse events pass through to the pointer region that owns this widget. Every exposed pixel
    // is painted below, so the widget is marked opaque.
    Content(ImagePaint& owner, QWidget* parent)
        : QWidget(parent)
        , m_owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // Offset (canvas x, y) of the scroll-auto painter; zero with scroll bars.
    bool followCanvasOffset = true;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        FFI* ffi = m_owner.m_ffi;
        if (!ffi) {
            painter.fillRect(event->rect(), Qt::black);
            return;
        }
        const CanvasModel& canvas = ffi->canvasModel;
        const PeerInfo& pi = ffi->ffiModel.pi;
        if (m_owner.usesTextures()) {
            painter.fillRect(event->rect(), Qt::black);
            paintTextures(painter, *ffi);
            return;
        }
        const double s = canvas.scale;
        // Linux peers, outside the camera view, paint at a scale adjusted by the first display's
        // scale. The canvas offset is divided by that scale because ImagePainter multiplies it
        // back, after truncation: canvas x 15 at sp 2 lands at 14.
        const double sp = pi.platform == kLinux && !m_owner.m_camera
                              ? linuxAdjustedScale(s, pi.platform, firstCurrentDisplayScale(pi))
                              : s;
        const QImage& image = ffi->imageModel.image;
        const ImagePainter p = followCanvasOffset ? ImagePainter{&image, canvas.x / sp, canvas.y / sp, sp}
                                                  : ImagePainter{&image, 0, 0, sp};
        // The frame replaces what lies under it, translucent pixels as if drawn over black: only
        // the rest of the exposed area is filled.
        for (const QRect& r : QRegion(event->rect()).subtracted(QRegion(p.covered()))) {
            painter.fillRect(r, Qt::black);
        }
        // Source mode writes the frame's pixels, alpha included, instead of blending them over
        // what is there.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        p.paint(painter, event->rect());
    }

private:
    // One place per shown display, each showing its texture's latest frame as the renderer
    // holds it (no copy).
    void paintTextures(QPainter& painter, FFI& ffi)
    {
        const TextureRenderers& renderers = textureRenderers(ffi.context());
        const std::optional<QRectF> all = ffi.ffiModel.rect;
        // Without the combined displays rect nothing is placed, leaving only the black fill.
        if (!all) {
            return;
        }
        const CanvasModel& canvas = ffi.canvasModel;
        const PeerInfo& pi = ffi.ffiModel.pi;
        const QPointF offset = followCanvasOffset ? QPointF(canvas.x, canvas.y) : QPointF();
        const QList<PeerDisplay> displays = pi.getCurDisplays();
        painter.setPen(QColor(60, 60, 60));
        for (qsizetype i = 0; i < displays.size(); ++i) {
            const PeerDisplay& d = displays[i];
            // The camera's pictures are not divided by a display scale.
            const QRectF place = texturePlacement(QRectF(d.x, d.y, d.width, d.height), d.scale, *all, canvas.scale,
                                                  offset, m_owner.m_camera ? QString() : pi.platform);
            // With all displays shown (currentDisplay -1), each display uses its list index as its
            // texture index. Otherwise the one current display's index is used.
            const int index = pi.currentDisplay == -1 ? int(i) : pi.currentDisplay;
            const TextureControl& control = ffi.textureModel.ensureControl(index);
            // Frames are smoothed in every view style except "original".
            painter.setRenderHint(QPainter::SmoothPixmapTransform, canvas.viewStyle.style != QLatin1String("original"));
            // A display without a texture id stays black. One whose renderer has no frame yet gets
            // a grey outline, inset by one pixel so it stays inside its place.
            if (control.textureId.value() < 0) {
                continue;
            }
            const QImage frame = renderers.pixelbufferFrame(control.textureId.value());
            if (frame.isNull()) {
                painter.drawRect(place.adjusted(0, 0, -1, -1));
                continue;
            }
            painter.drawImage(place, frame);
        }
    }

    ImagePaint& m_owner;
};

// The public constructor always builds the non-camera view.
ImagePaint::ImagePaint(FFI& ffi, RemoteScreenFlags flags, ImagePointerSink* sink, QWidget* parent)
    : ImagePaint(ffi, flags, sink, false, parent)
{
}

// The camera view has no pointer sink, and cursorOverImage is its only flag; the others read as
// false.
ImagePaint* ImagePaint::camera(FFI& ffi, ObservableBool* cursorOverImage, QWidget* parent)
{
    RemoteScreenFlags flags;
    flags.cursorOverImage = cursorOverImage;
    return new ImagePaint(ffi, flags, nullptr, true, parent);
}

// The non-camera view sends raw pointer input to the sink. The camera view feeds the input model
// through its own region and leaves m_region null, which updateCursor and eventFilter allow for.
ImagePaint::ImagePaint(FFI& ffi, RemoteScreenFlags flags, ImagePointerSink* sink, bool camera, QWidget* parent)
    : QWidget(parent)
    , m_ffi(&ffi)
    , m_flags(flags)
    , m_camera(camera)
    , m_region(camera ? nullptr : new RawPointerMouseRegion(sink, this))
    , m_pointerRegion(m_region ? static_cast<QWidget*>(m_region)
                               : static_cast<QWidget*>(new CameraRawPointerMouseRegion(ffi.inputModel, this)))
    , m_content(new Content(*this, m_pointerRegion))
    , m_hbar(new QScrollBar(Qt::Horizontal, this))
    , m_vbar(new QScrollBar(Qt::Vertical, this))
{
    setObjectName(QStringLiteral("imagePaint"));
    // Black around a frame smaller than the view.
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    // The bars start hidden and never take focus, so keys stay with the session. Moving one calls
    // scrolled.
    for (QScrollBar* bar : {m_hbar, m_vbar}) {
        bar->setObjectName(bar == m_hbar ? QStringLiteral("imageScrollBarH") : QStringLiteral("imageScrollBarV"));
        bar->setFocusPolicy(Qt::NoFocus);
        bar->hide();
        connect(bar, &QScrollBar::valueChanged, this, &ImagePaint::scrolled);
    }
    // While this view lives, the canvas model reads this window's size and drives these two scroll
    // bars.
    ffi.canvasModel.geometry = std::make_shared<WindowGeometry>(this);
    ffi.canvasModel.horizontal = std::make_shared<ScrollBarController>(m_hbar);
    ffi.canvasModel.vertical = std::make_shared<ScrollBarController>(m_vbar);
    m_pointerRegion->installEventFilter(this);
    // New frames and textures repaint only the content. Canvas and overflow changes lay the view
    // out again.
    connect(&ffi.imageModel, &ImageModel::changed, m_content, qOverload<>(&QWidget::update));
    connect(&ffi.textureModel, &TextureModel::frameArrived, m_content, qOverload<>(&QWidget::update));
    connect(&ffi.canvasModel, &CanvasModel::changed, this, &ImagePaint::relayout);
    connect(&ffi.canvasModel.imageOverflow, &ObservableBool::valueChanged, this, &ImagePaint::relayout);
    connect(&ffi.cursorModel, &CursorModel::changed, this, &ImagePaint::updateCursor);
    connect(&ffi.inputModel.relativeMouseMode, &ObservableBool::valueChanged, this, &ImagePaint::updateCursor);
    for (ObservableBool* b : {flags.zoomCursor, flags.cursorOverImage, flags.keyboardEnabled, flags.remoteCursorMoved}) {
        if (b) {
            connect(b, &ObservableBool::valueChanged, this, &ImagePaint::updateCursor);
        }
    }
    // Applies the current canvas state and cursor at once, without waiting for the first change
    // signal.
    relayout();
    updateCursor();
}

ImagePaint::~ImagePaint()
{
    if (m_ffi) {
        // The bars go with this view; the canvas must not read them afterwards.
        m_ffi->canvasModel.horizontal = std::make_shared<ScrollController>();
        m_ffi->canvasModel.vertical = std::make_shared<ScrollController>();
    }
}

bool ImagePaint::usesTextures() const
{
    // Textures are painted when the image model asks for them or when all displays are shown at
    // once.
    return m_ffi && (m_ffi->imageModel.useTextureRender || m_ffi->ffiModel.pi.currentDisplay == -1);
}

void ImagePaint::relayout()
{
    if (!m_ffi) {
        return;
    }
    const CanvasModel& canvas = m_ffi->canvasModel;
    const QSize view = size();
    const bool bars = canvas.imageOverflow.value() && canvas.scrollStyle != ScrollStyle::scrollauto;
    // Without bars (no overflow, scroll-auto style, or an empty view), the pointer region fills
    // the view and the content paints at the canvas offset.
    if (!bars || view.isEmpty()) {
        m_hbar->hide();
        m_vbar->hide();
        m_content->followCanvasOffset = true;
        m_pointerRegion->setGeometry(view.isEmpty() ? QRect() : rect());
        m_content->setGeometry(m_pointerRegion->rect());
        m_content->update();
        return;
    }
    const QSizeF content(canvas.getDisplayWidth() * canvas.scale, canvas.getDisplayHeight() * canvas.scale);
    const CrossScrollLayout l = crossScrollLayout(QSizeF(view), content);
    // The signal blocker stops setRange's clamping from calling scrolled, which would call
    // relayout again. Content 1920.4 wide in a 1000 px view gives range 0 to 921, page step 1000.
    const auto setBar = [](QScrollBar* bar, bool shown, double contentExtent, int viewExtent) {
        bar->setVisible(shown);
        if (shown) {
            const QSignalBlocker quiet(bar);
            bar->setRange(0, int(std::ceil(contentExtent)) - viewExtent);
            bar->setPageStep(viewExtent);
        }
    };
    setBar(m_hbar, l.horizontalBar, content.width(), view.width());
    setBar(m_vbar, l.verticalBar, content.height(), view.height());
    const int t = kImageScrollBarThickness;
    // Each bar is shortened by one thickness when the other is shown, so the two do not overlap in
    // the corner.
    m_hbar->setGeometry(0, view.height() - t, view.width() - (l.verticalBar ? t : 0), t);
    m_vbar->setGeometry(view.width() - t, 0, t, view.height() - (l.horizontalBar ? t : 0));
    // A shown bar shifts the region by its value. Otherwise the layout's pad sets the region's
    // position.
    const int left = l.horizontalBar ? -m_hbar->value() : l.leftPad;
    const int top = l.verticalBar ? -m_vbar->value() : l.topPad;
    // With bars the region itself moves, so the content paints at offset zero.
    m_content->followCanvasOffset = false;
    m_pointerRegion->setGeometry(left, top, int(std::ceil(content.width())), int(std::ceil(content.height())));
    m_content->setGeometry(m_pointerRegion->rect());
    // The region may reach under the bars, so the bars are raised above it.
    m_hbar->raise();
    m_vbar->raise();
    m_content->update();
}

void ImagePaint::scrolled()
{
    if (!m_ffi) {
        return;
    }
    // The canvas reads the new bar positions before relayout moves the region to them.
    m_ffi->canvasModel.updateScrollPercent();
    relayout();
}

void ImagePaint::updateCursor()
{
    // The camera view chooses no cursor: whatever lies behind shows.
    if (!m_ffi || m_camera) {
        return;
    }
    FFI& ffi = *m_ffi;
    const ImageCursorInput in{value(m_flags.cursorOverImage), ffi.canvasModel.cursorEmbedded(),
                              ffi.inputModel.relativeMouseMode.value(), value(m_flags.keyboardEnabled),
                              value(m_flags.remoteCursorMoved)};
    m_cursor = chooseImageCursor(in);
    const PeerInfo& pi = ffi.ffiModel.pi;
    const CursorScaleInput scaleIn{value(m_flags.zoomCursor), pi.platform, ffi.canvasModel.viewStyle.style,
                                   pi.currentDisplay == -1, firstCurrentDisplayScale(pi), ffi.canvasModel.scale,
                                   devicePixelRatioF(), m_trackedScale};
    switch (m_cursor) {
    case ImageCursor::deferred:
        m_region->unsetCursor();
        return;
    case ImageCursor::none:
        // Records whether the cursor was hidden after the remote cursor moved with the keyboard
        // enabled.
        m_remoteCursorWasMoved = in.remoteCursorMoved && in.keyboardEnabled;
        m_region->setCursor(Qt::BlankCursor);
        return;
    case ImageCursor::remote: {
        m_remoteCursorWasMoved = false;
        CursorData* data = ffi.cursorModel.cursorData.get();
        // With no cursor data from the peer, the predefined default cursor is used, when there is
        // one.
        if (!data && preDefaultCursor().cursorData) {
            data = &*preDefaultCursor().cursorData;
        }
        const std::optional<QCursor> cursor = buildCursorOfCache(ffi.cursorModel, data, desktopCursorScale(scaleIn));
        // If no cursor can be built, the region unsets its own and shows its parent's.
        cursor ? m_region->setCursor(*cursor) : m_region->unsetCursor();
        return;
    }
    case ImageCursor::forbidden: {
        std::optional<CursorData>& forbidden = preForbiddenCursor().cursorData;
        const std::optional<QCursor> cursor =
            forbidden ? buildCursorOfCache(ffi.cursorModel, &*forbidden, desktopCursorScale(scaleIn)) : std::nullopt;
        // Falls back to Qt's forbidden shape when there is no predefined data or the build fails.
        m_region->setCursor(cursor.value_or(QCursor(Qt::ForbiddenCursor)));
        return;
    }
    }
}

bool ImagePaint::eventFilter(QObject* watched, QEvent* event)
{
    // Only entering and moving over the raw pointer region update display tracking. The event then
    // goes on to the base filter.
    if (watched == m_region && (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove)) {
        const QPointF position = event->type() == QEvent::Enter ? static_cast<QEnterEvent*>(event)->position()
                                                                : static_cast<QMouseEvent*>(event)->position();
        trackDisplayAt(position);
    }
    return QWidget::eventFilter(watched, event);
}

// A Linux peer's displays each have their own scale; the cursor follows the one under the pointer.
void ImagePaint::trackDisplayAt(QPointF position)
{
    // Runs only for Linux peers in texture mode with all displays shown, the case where displays
    // can differ in scale.
    if (!m_ffi || m_camera || !usesTextures()) {
        return;
    }
    const PeerInfo& pi = m_ffi->ffiModel.pi;
    const std::optional<QRectF> all = m_ffi->ffiModel.rect;
    if (pi.platform != kLinux || pi.currentDisplay != -1 || !all) {
        return;
    }
    const CanvasModel& canvas = m_ffi->canvasModel;
    const QPointF offset = m_content->followCanvasOffset ? QPointF(canvas.x, canvas.y) : QPointF();
    for (const PeerDisplay& d : pi.getCurDisplays()) {
        const double scale = d.scale;
        // Uses the same placement as paintTextures, so the hit test matches what is drawn.
        const QRectF place =
            texturePlacement(QRectF(d.x, d.y, d.width, d.height), scale, *all, canvas.scale, offset, pi.platform);
        if (place.contains(position)) {
            // The tracked scale is at least 1: a display at 0.5 counts as 1, one at 2 as 2. The
            // cursor is rebuilt only when this value changes, and the first display containing the
            // point wins.
            const double tracked = std::max(scale, 1.0);
            if (tracked != m_trackedScale) {
                m_trackedScale = tracked;
                updateCursor();
            }
            return;
        }
    }
}

void ImagePaint::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
    scheduleViewStyleUpdate();
}

void ImagePaint::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A move to another screen can change the device pixel ratio.
    if (event->type() == QEvent::ScreenChangeInternal) {
        scheduleViewStyleUpdate();
    }
}

void ImagePaint::scheduleViewStyleUpdate()
{
    const QSizeF view(size());
    // Empty or non-finite sizes are skipped, and so are repeats of the last size and ratio.
    if (view.isEmpty() || !std::isfinite(view.width()) || !std::isfinite(view.height())) {
        return;
    }
    const double ratio = devicePixelRatioF();
    if (m_lastViewSize == view && m_lastRatio == ratio) {
        return;
    }
    m_lastViewSize = view;
    m_lastRatio = ratio;
    if (m_updatePending) {
        return;
    }
    m_updatePending = true;
    // Any number of layouts in one turn make one canvas update.
    QTimer::singleShot(0, this, [this] {
        m_updatePending = false;
        if (!m_ffi || !m_lastViewSize) {
            return;
        }
        runDetached(m_ffi->canvasModel.updateViewStyle(), QStringLiteral("Failed to update the view style: "));
        m_ffi->inputModel.updateImageWidgetSize(*m_lastViewSize);
    });
}

CursorPaint::CursorPaint(FFI& ffi, ObservableBool* zoomCursor, QWidget* parent)
    : QWidget(parent)
    , m_ffi(&ffi)
    , m_zoomCursor(zoomCursor)
{
    setObjectName(QStringLiteral("cursorPaint"));
    // The cursor layer lets all mouse input through and draws no background, so the frame shows
    // beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(&ffi.cursorModel, &CursorModel::changed, this, qOverload<>(&QWidget::update));
    connect(&ffi.canvasModel, &CanvasModel::changed, this, qOverload<>(&QWidget::update));
    if (zoomCursor) {
        connect(zoomCursor, &ObservableBool::valueChanged, this, qOverload<>(&QWidget::update));
    }
}

void CursorPaint::paintEvent(QPaintEvent* event)
{
    if (!m_ffi) {
        return;
    }
    CursorModel& cursor = m_ffi->cursorModel;
    const CanvasModel& canvas = m_ffi->canvasModel;
    QImage image = cursor.image();
    double hx = cursor.hotx;
    double hy = cursor.hoty;
    // If the peer sent no cursor image, the default image is drawn with its hotspot at its centre.
    if (image.isNull()) {
        image = preDefaultCursor().image;
        if (!image.isNull()) {
            hx = image.width() / 2.0;
            hy = image.height() / 2.0;
        }
    }
    const double s = canvas.scale;
    double cx = canvas.x;
    double cy = canvas.y;
    const bool original = canvas.viewStyle.style == QLatin1String("original");
    // In original style with scroll bars, a negative canvas offset is replaced by one taken from
    // the scroll fraction. Rect width 2000 at scale 1 with scrollX 0.25 gives cx -500.
    if (original && canvas.scrollStyle == ScrollStyle::scrollbar) {
        const std::optional<QRectF> rect = m_ffi->ffiModel.rect;
        if (!rect) {
            qCDebug(lcSession).noquote() << "unreachable! The displays rect is null.";
            return;
        }
        if (cx < 0) {
            cx = -(rect->width() * s) * canvas.scrollX;
        }
        if (cy < 0) {
            cy = -(rect->height() * s) * canvas.scrollY;
        }
    }
    // Position of the image's top-left corner in remote pixels, relative to the display origin.
    const double px = cursor.x - cursor.displayOriginX - hx;
    const double py = cursor.y - cursor.displayOriginY - hy;
    QPainter painter(this);
    // Zoomed or original, the cursor grows with the canvas. Otherwise it stays at native size at
    // the same spot: px 100, s 0.5, cx 10 puts its left at 60 either way.
    if (value(m_zoomCursor) || original) {
        ImagePainter{&image, px + cx / s, py + cy / s, s}.paint(painter, event->rect());
    } else {
        ImagePainter{&image, px * s + cx, py * s + cy, 1}.paint(painter, event->rect());
    }
}

namespace {

// Pixels around the rows and between them.
constexpr int kQualityPadding = 8;
constexpr int kQualityRowGap = 4;

} // namespace

// One line of text in its parent's font, shrunk until the line fits the width it is given.
class QualityMonitor::ShrinkingLine final : public QLabel {
public:
    // The colour is put into the label's own style sheet rule along with the font size.
    ShrinkingLine(const QString& colour, QWidget* parent)
        : QLabel(parent)
        , m_colour(colour)
    {
        setTextFormat(Qt::PlainText);
        fit();
    }

    void setLine(const QString& text)
    {
        setOutsideText(this, text);
        fit();
    }

    // The parent's font is read at each fit: a window's style sheet sets it only once the
    // parent is polished inside that window.
    void fit()
    {
        // Starts at the parent font's size in pixels, which QFontInfo gives even when the font is
        // set in points. It steps down one pixel until the text fits or the size reaches 1.
        QFont font = parentWidget()->font();
        int size = QFontInfo(font).pixelSize();
        font.setPixelSize(size);
        const int room = contentsRect().width();
        while (size > 1 && QFontMetrics(font).horizontalAdvance(text()) > room) {
            font.setPixelSize(--size);
        }
        // The rule is rewritten only when the size changes. m_size starts at 0, so the first fit
        // with a positive size always writes it.
        if (size != m_size) {
            m_size = size;
            // In the label's own rule: a window style sheet's font would win over setFont.
            setStyleSheet(QStringLiteral("color: %1; font-size: %2px;").arg(m_colour).arg(size));
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    QString m_colour;
    int m_size = 0;
};

QualityMonitor::QualityMonitor(FFI& ffi, QWidget* parent)
    : QWidget(parent)
    , m_ffi(&ffi)
{
    setObjectName(QStringLiteral("qualityMonitor"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(true);
    QPalette p = palette();
    // Black at alpha 0x99, so the screen shows through behind the rows.
    p.setColor(QPalette::Window, QColor(0, 0, 0, 0x99));
    setPalette(p);
    setMaximumWidth(kQualityMonitorWidth);
    // The rows come from an empty model's layout, so their number is fixed here. Labels never
    // change afterwards; rebuild fills only the values.
    for (const QualityRow& row : qualityRows({})) {
        auto* label = new ShrinkingLine(fixed_colors::css(fixed_colors::kQualityLabel), this);
        auto* value = new ShrinkingLine(row.label == QLatin1String("Delay") ? fixed_colors::css(fixed_colors::kQualityDelay)
                                                                            : QStringLiteral("white"),
                                        this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setText(row.label);
        // setText does not refit, unlike setLine, so the label is fitted by hand.
        label->fit();
        m_rows << qMakePair(label, value);
    }
    connect(&ffi.qualityMonitorModel, &QualityMonitorModel::changed, this, &QualityMonitor::rebuild);
    rebuild();
}

QSize QualityMonitor::sizeHint() const
{
    const int rows = int(m_rows.size());
    // Two paddings, one line per row and a gap between rows: 5 rows of 16 px lines give 16 + 80 +
    // 16 = 112.
    return {kQualityMonitorWidth,
            2 * kQualityPadding + rows * fontMetrics().height() + std::max(rows - 1, 0) * kQualityRowGap};
}

void QualityMonitor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new font changes the line height and the labels' starting size. The rows are placed again
    // and refitted, and updateGeometry makes the parent read the new sizeHint.
    if (event->type() == QEvent::FontChange) {
        placeRows();
        for (const auto& [label, value] : m_rows) {
            label->fit();
            value->fit();
        }
        updateGeometry();
    }
}

void QualityMonitor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeRows();
}

void QualityMonitor::placeRows()
{
    // Label and value each take 8 of 17 shares of the row, one share between them.
    const int inner = std::max(width() - 2 * kQualityPadding, 0);
    // Integer shares: an inner width of 170 gives a label 80 wide and a value at 90, also 80 wide.
    const int labelWidth = inner * 8 / 17;
    const int valueLeft = inner * 9 / 17;
    const int height = fontMetrics().height();
    for (int i = 0; i < m_rows.size(); ++i) {
        const int y = kQualityPadding + i * (height + kQualityRowGap);
        m_rows[i].first->setGeometry(kQualityPadding, y, labelWidth, height);
        m_rows[i].second->setGeometry(kQualityPadding + valueLeft, y, inner - valueLeft, height);
    }
}

QList<QualityRow> QualityMonitor::shownRows() const
{
    QList<QualityRow> out;
    for (const auto& [label, value] : m_rows) {
        // Reads back the texts now on screen, labels with their values.
        out << QualityRow{label->text(), value->text()};
    }
    return out;
}

void QualityMonitor::rebuild()
{
    if (!m_ffi) {
        return;
    }
    const QualityMonitorModel& model = m_ffi->qualityMonitorModel;
    // Visibility follows the model's show flag.
    setVisible(model.show());
    const QList<QualityRow> rows = qualityRows(model.data());
    // Values are set pairwise up to the shorter list. Extra model rows are ignored, and rows the
    // model lacks keep their old text.
    for (int i = 0; i < rows.size() && i < m_rows.size(); ++i) {
        m_rows[i].second->setLine(rows[i].value);
    }
}
