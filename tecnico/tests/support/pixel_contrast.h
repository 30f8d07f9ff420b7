// Text colours as a reader sees them: measured on a window's own pixels, so palettes, style
// sheets and painting are all judged together.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace testsupport {

// Relative luminance of an opaque colour (WCAG 2.1).
inline double relativeLuminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The top-level window's pixels, at one pixel per device-independent pixel.
inline QImage windowPixels(QWidget* widget)
{
    QWidget* top = widget->window();
    QImage image = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (image.width() != top->width()) {
        image = image.scaled(top->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

// A widget's rectangle (or a part of it) on its top-level window's pixels.
inline QRect rectOnWindow(const QWidget* widget, QRect part = {})
{
    if (part.isNull()) {
        part = widget->rect();
    }
    return part.translated(widget->mapTo(widget->window(), QPoint()));
}

struct TextPixels {
    QColor text;
    QColor background;
    double ratio = 1.0;
};

// In `area`: the background is the commonest colour, the text the pixel that stands farthest
// from it (the cores of the glyphs' stems carry the text's own colour).
inline TextPixels textOnBackground(const QImage& image, QRect area)
{
    area &= image.rect();
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y) | 0xFF000000u];
        }
    }
    TextPixels out;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            out.background = QColor::fromRgb(it.key());
        }
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QColor c = QColor::fromRgb(it.key());
        const double r = contrastRatio(c, out.background);
        if (r > out.ratio) {
            out.ratio = r;
            out.text = c;
        }
    }
    return out;
}

} // namespace testsupport
