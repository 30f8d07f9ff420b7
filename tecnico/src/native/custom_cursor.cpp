/*
 * Turns packed BGRA pixels into QCursors kept by key, with the arrow answering for unknown keys.
 */
#include "native/custom_cursor.h"

#include <QImage>
#include <QPixmap>

#include <cmath>

void QtCustomCursors::registerCursor(const QString& key, const QByteArray& bgra, int width, int height, double hotx,
                                     double hoty)
{
    // An empty size or too few bytes registers nothing and leaves any cursor already under the
    // key; surplus bytes are ignored.
    if (width <= 0 || height <= 0 || bgra.size() < qsizetype(width) * height * 4) {
        return;
    }
    // BGRA bytes are ARGB32 words on a little-endian machine; spelt out so it holds everywhere.
    QImage image(width, height, QImage::Format_ARGB32);
    const auto* p = reinterpret_cast<const uchar*>(bgra.constData());
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, p += 4) {
            line[x] = qRgba(p[2], p[1], p[0], p[3]);
        }
    }
    // The hotspot is rounded to whole pixels, e.g. 2.5 becomes 3.
    m_cursors.insert(key, QCursor(QPixmap::fromImage(image), int(std::lround(hotx)), int(std::lround(hoty))));
}

void QtCustomCursors::deleteCursor(const QString& key)
{
    m_cursors.remove(key);
}

QCursor QtCustomCursors::cursor(const QString& key) const
{
    return m_cursors.value(key, QCursor(Qt::ArrowCursor));
}
