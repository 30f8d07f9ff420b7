// The rules of drawing a session's remote screen that need no widget: where the content sits
// beside the scroll bars, where each display's texture goes, which scale the painter and the
// cursor use, which mouse cursor shows over the image, and the quality overlay's texts.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

#include "models/quality_monitor.h"

// The view with scroll bars: the empty column and row that centre a smaller content, and the
// sides that overflow (each gets a scroll bar).
struct CrossScrollLayout {
    int leftPad = 0;
    int topPad = 0;
    bool horizontalBar = false;
    bool verticalBar = false;
    friend bool operator==(const CrossScrollLayout&, const CrossScrollLayout&) = default;
};

// Thickness of the scroll bars, which lie over the image.
inline constexpr int kImageScrollBarThickness = 12;

// Halves truncated to whole pixels.
CrossScrollLayout crossScrollLayout(QSizeF view, QSizeF content);

// Scale of a display's own size on the canvas: a "Linux" peer reports scaled displays, so its
// sizes are divided by the display's scale (at least 1).
double linuxAdjustedScale(double canvasScale, const QString& platform, std::optional<double> displayScale);

// Where a display's texture lies in a view of the displays rectangle `displays`.
QRectF texturePlacement(QRectF display, double displayScale, QRectF displays, double canvasScale, QPointF offset,
                        const QString& platform);

// The mouse cursor over the remote image.
enum class ImageCursor {
    deferred, // whatever lies behind the image
    none,
    remote, // the remote cursor image (or the default cursor)
    forbidden,
};

struct ImageCursorInput {
    bool cursorOverImage = false;
    bool cursorEmbedded = false;
    bool relativeMouseMode = false;
    bool keyboardEnabled = false;
    bool remoteCursorMoved = false;
};

ImageCursor chooseImageCursor(const ImageCursorInput& in);

struct CursorScaleInput {
    bool zoomCursor = false;
    QString platform;
    QString viewStyle;
    // The session shows every display (current display -1).
    bool allDisplays = false;
    // The scale of the first current display; none without one.
    std::optional<double> firstDisplayScale;
    double canvasScale = 1.0;
    double devicePixelRatio = 1.0;
    // The display under the pointer, for a Linux peer showing all displays.
    double trackedDisplayScale = 1.0;
};

// The scale the custom cursor is built at.
double desktopCursorScale(const CursorScaleInput& in);

// The painter's filter for a frame drawn at this scale: none, medium or high.
enum class ImageFilter { none, medium, high };
ImageFilter imageFilterFor(double scale);

// The six rows of the quality overlay, label and shown value, in order.
struct QualityRow {
    QString label;
    QString value;
};
QList<QualityRow> qualityRows(const QualityMonitorData& data);
// "-" without a delay figure, "0" when there is an fps text and it holds no digit but 0, else
// the delay.
QString qualityDelayText(const QualityMonitorData& data);
