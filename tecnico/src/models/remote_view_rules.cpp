/*
 * Stateless helpers that turn sizes, scales and flags into layout, texture placement, cursor and
 * filter choices, and the quality overlay's texts. Platforms are matched by the exact strings
 * "Linux" and "Mac OS".
 */
#include "models/remote_view_rules.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace {

const QString kLinux = QStringLiteral("Linux");
const QString kMac = QStringLiteral("Mac OS");

// Scales below 1 count as 1, so a positive size divided by a display scale never grows and one
// multiplied by it never shrinks.
double atLeastOne(double scale)
{
    return std::max(scale, 1.0);
}

} // namespace

CrossScrollLayout crossScrollLayout(QSizeF view, QSizeF content)
{
    CrossScrollLayout out;
    // Each axis is decided on its own: view 800x600 and content 1000x500 give a horizontal bar,
    // leftPad 0 and topPad 50.
    if (view.width() >= content.width()) {
        out.leftPad = int(std::trunc((view.width() - content.width()) / 2));
    } else {
        out.horizontalBar = true;
    }
    if (view.height() >= content.height()) {
        out.topPad = int(std::trunc((view.height() - content.height()) / 2));
    } else {
        out.verticalBar = true;
    }
    return out;
}

double linuxAdjustedScale(double canvasScale, const QString& platform, std::optional<double> displayScale)
{
    if (platform == kLinux && displayScale) {
        return canvasScale / atLeastOne(*displayScale);
    }
    return canvasScale;
}

QRectF texturePlacement(QRectF display, double displayScale, QRectF displays, double canvasScale, QPointF offset,
                        const QString& platform)
{
    const double e = linuxAdjustedScale(canvasScale, platform, displayScale);
    // The origin uses the plain canvas scale and the size uses the adjusted one. At canvas scale
    // 1, a Linux display 3840 wide at scale 2 is drawn 1920 wide.
    return QRectF((display.x() - displays.left()) * canvasScale + offset.x(),
                  (display.y() - displays.top()) * canvasScale + offset.y(), display.width() * e,
                  display.height() * e);
}

ImageCursor chooseImageCursor(const ImageCursorInput& in)
{
    // Checks run in priority order: outside the image nothing is chosen, then an embedded cursor
    // or relative mode hides it, then keyboard control shows the remote cursor until that cursor
    // has moved.
    if (!in.cursorOverImage) {
        return ImageCursor::deferred;
    }
    if (in.cursorEmbedded || in.relativeMouseMode) {
        return ImageCursor::none;
    }
    if (in.keyboardEnabled) {
        return in.remoteCursorMoved ? ImageCursor::none : ImageCursor::remote;
    }
    return ImageCursor::forbidden;
}

double desktopCursorScale(const CursorScaleInput& in)
{
    const bool original = in.viewStyle == QLatin1String("original");
    // A tracked scale of zero or less counts as 1, so the divisions below stay finite.
    const double t = in.trackedDisplayScale > 0 ? in.trackedDisplayScale : 1.0;
    if (!in.zoomCursor && in.platform == kMac &&
        (in.viewStyle == QLatin1String("adaptive") || in.viewStyle == QLatin1String("custom"))) {
        return in.devicePixelRatio;
    }
    if (in.platform == kLinux && in.allDisplays) {
        // With canvas 0.5, tracked scale 2 and ratio 1.25, zoom gives 0.5 / 2 * 1.25 = 0.3125 and
        // no zoom gives 0.5.
        return in.zoomCursor && !original ? in.canvasScale / t * in.devicePixelRatio : 1.0 / t;
    }
    // A single Mac display scales up by its scale and a single Linux one down. A zoomed canvas of
    // 0.8 on a Mac display of scale 2 at ratio 1 gives 1.6.
    const auto displayFactor = [&in](double x) {
        if (in.allDisplays || !in.firstDisplayScale) {
            return x;
        }
        if (in.platform == kMac) {
            return x * atLeastOne(*in.firstDisplayScale);
        }
        if (in.platform == kLinux) {
            return x / atLeastOne(*in.firstDisplayScale);
        }
        return x;
    };
    if (in.zoomCursor && !original) {
        return displayFactor(in.canvasScale) * in.devicePixelRatio;
    }
    return displayFactor(1.0);
}

ImageFilter imageFilterFor(double scale)
{
    // For example, 12 gives high, 1.0005 none and 0.5 medium.
    if (scale > 10) {
        return ImageFilter::high;
    }
    return std::abs(scale - 1) > 0.001 ? ImageFilter::medium : ImageFilter::none;
}

QString qualityDelayText(const QualityMonitorData& data)
{
    if (!data.delay) {
        return QStringLiteral("-");
    }
    // Without an fps figure nothing says the stream stalled: the delay stands.
    if (!data.fps) {
        return *data.delay;
    }
    QString fps = *data.fps;
    fps.remove(QLatin1Char(' '));
    // Characters other than digits are ignored, so "0 0" shows a delay of "0" while "30 0" keeps
    // the real delay.
    const bool onlyZeros = std::none_of(fps.cbegin(), fps.cend(), [](QChar c) { return c.isDigit() && c != u'0'; });
    return onlyZeros ? QStringLiteral("0") : *data.delay;
}

QList<QualityRow> qualityRows(const QualityMonitorData& data)
{
    const auto orDash = [](const std::optional<QString>& v) { return v.value_or(QStringLiteral("-")); };
    // Units follow the fallback too, so a missing delay reads "-ms" and a missing bitrate "-kb".
    return {
        {QStringLiteral("Speed"), orDash(data.speed)},
        {QStringLiteral("FPS"), orDash(data.fps)},
        {QStringLiteral("Delay"), qualityDelayText(data) + QStringLiteral("ms")},
        {QStringLiteral("Target Bitrate"), orDash(data.targetBitrate) + QStringLiteral("kb")},
        {QStringLiteral("Codec"), orDash(data.codecFormat)},
        {QStringLiteral("Chroma"), orDash(data.chroma)},
    };
}
