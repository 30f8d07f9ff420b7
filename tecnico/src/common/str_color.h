// Stable colours from texts: one for any text, and one for address-book tags that avoids the
// colours already taken.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// The tag palette in order: red, green, blue, orange, purple, grey, cyan, lime, teal, pink,
// indigo, brown.
const QList<QPair<QString, quint32>>& tagPalette();
inline constexpr quint32 kYellow = 0xFFFFEB3B;

// h = h × 31 + each UTF-16 unit (wrapping), then red = bits 16–23, green = bits 8–14, blue =
// bits 0–7 and the alpha on top.
quint32 str2color(const QString& text, int alpha = 255);

// A palette name (any case) or "yellow" gives its colour; otherwise the palette colour at the
// sum of the text's units (as given), or the first free one when that is in use.
quint32 str2color2(const QString& text, const QList<quint32>& inUse = {});
