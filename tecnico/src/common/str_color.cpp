/*
 * Turns texts into ARGB colours in two ways: a hash of the text with a chosen alpha, or a colour
 * from the fixed twelve-entry tag palette that prefers colours not already in use.
 */
#include "common/str_color.h"

const QList<QPair<QString, quint32>>& tagPalette()
{
    static const QList<QPair<QString, quint32>> palette = {
        {QStringLiteral("red"), 0xFFF44336},    {QStringLiteral("green"), 0xFF4CAF50},
        {QStringLiteral("blue"), 0xFF2196F3},   {QStringLiteral("orange"), 0xFFFF9800},
        {QStringLiteral("purple"), 0xFF9C27B0}, {QStringLiteral("grey"), 0xFF9E9E9E},
        {QStringLiteral("cyan"), 0xFF00BCD4},   {QStringLiteral("lime"), 0xFFCDDC39},
        {QStringLiteral("teal"), 0xFF009688},   {QStringLiteral("pink"), 0xFFF48FB1},
        {QStringLiteral("indigo"), 0xFF3F51B5}, {QStringLiteral("brown"), 0xFF795548},
    };
    return palette;
}

quint32 str2color(const QString& text, int alpha)
{
    quint32 hash = 0;
    for (const QChar c : text) {
        // Unsigned arithmetic wraps modulo 2^32, so long texts cannot overflow; "ab" gives 97 × 31
        // + 98 = 3105 = 0xC21.
        hash = hash * 31u + c.unicode();
    }
    // The mask clears bit 15, which keeps green at 127 or below, and the alpha is cut to its low
    // byte; "ab" at alpha 255 becomes 0xFF000C21.
    return (hash & 0xFF7FFFu) | (quint32(alpha & 0xFF) << 24);
}

quint32 str2color2(const QString& text, const QList<quint32>& inUse)
{
    const QString lower = text.toLower();
    const auto& palette = tagPalette();
    for (const auto& [name, color] : palette) {
        if (name == lower) {
            return color;
        }
    }
    if (lower == QLatin1String("yellow")) {
        return kYellow;
    }
    // The sum uses the text as given, not the lowered copy: "ab" sums to 195, 195 % 12 = 3,
    // orange; "AB" sums to 131, index 11, brown.
    quint64 sum = 0;
    for (const QChar c : text) {
        sum += c.unicode();
    }
    const quint32 candidate = palette[int(sum % quint64(palette.size()))].second;
    if (!inUse.contains(candidate)) {
        return candidate;
    }
    for (const auto& entry : palette) {
        if (!inUse.contains(entry.second)) {
            return entry.second;
        }
    }
    // Reached only when every palette colour is in use, so the first choice comes back even though
    // it repeats one.
    return candidate;
}
