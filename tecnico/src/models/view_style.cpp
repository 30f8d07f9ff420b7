/*
 * Implements the view style's scale, its equality and hash at 1/100 pixel, and the text forms of
 * the scroll and edge-scroll enums.
 */
#include "models/view_style.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

qint64 hundredths(double size)
{
    return qint64(std::round(size * 100));
}

double ViewStyle::scale() const
{
    if (style != QLatin1String("adaptive")) {
        return 1.0;
    }
    // Any zero size falls back to 1 rather than dividing by zero; otherwise a 540×720 view over
    // 1080×720 displays gives min(0.5, 1.0) = 0.5.
    if (width == 0 || height == 0 || displayWidth == 0 || displayHeight == 0) {
        return 1.0;
    }
    return std::min(width / displayWidth, height / displayHeight);
}

bool operator==(const ViewStyle& a, const ViewStyle& b)
{
    // Widths and heights equal after rounding, e.g. 1080.004 and 1080.0 (both 108000), compare
    // equal; display sizes compare exactly.
    return a.style == b.style && hundredths(a.width) == hundredths(b.width) &&
           hundredths(a.height) == hundredths(b.height) && a.displayWidth == b.displayWidth &&
           a.displayHeight == b.displayHeight;
}

size_t qHash(const ViewStyle& v, size_t seed)
{
    // Hashes the same rounded values that == compares, so equal styles hash alike.
    return qHashMulti(seed, v.style, hundredths(v.width), hundredths(v.height), v.displayWidth, v.displayHeight);
}

QString scrollStyleName(ScrollStyle style)
{
    switch (style) {
    case ScrollStyle::scrollbar:
        return QStringLiteral("scrollbar");
    case ScrollStyle::scrollauto:
        return QStringLiteral("scrollauto");
    case ScrollStyle::scrolledge:
        return QStringLiteral("scrolledge");
    }
    // Reached only for a value outside the three enumerators, giving an empty text.
    return {};
}

QString scrollStyleText(ScrollStyle style)
{
    return QStringLiteral("ScrollStyle.") + scrollStyleName(style);
}

ScrollStyle scrollStyleFromString(const QString& text)
{
    // Matches the bare names exactly and case-sensitively; the prefixed "ScrollStyle.scrollbar"
    // form is rejected.
    for (ScrollStyle s : {ScrollStyle::scrollbar, ScrollStyle::scrollauto, ScrollStyle::scrolledge}) {
        if (text == scrollStyleName(s)) {
            return s;
        }
    }
    throw ScrollStyleError(("Unknown ScrollStyle string value: '" + text + "'").toStdString());
}

QString edgeScrollStateText(EdgeScrollState state)
{
    switch (state) {
    case EdgeScrollState::inactive:
        return QStringLiteral("EdgeScrollState.inactive");
    case EdgeScrollState::armed:
        return QStringLiteral("EdgeScrollState.armed");
    case EdgeScrollState::active:
        return QStringLiteral("EdgeScrollState.active");
    }
    return {};
}
