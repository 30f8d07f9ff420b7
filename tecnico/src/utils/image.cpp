#include "utils/image.h"

#include <climits>
#include <cstring>

#include "common/common_log.h"

QImage decodeImageFromPixels(std::span<const uint8_t> pixels, int width, int height)
{
    // Sizes come from the peer: a buffer shorter than they claim must never be read.
    if (width <= 0 || height <= 0 || width > INT_MAX / 4) {
        qCWarning(lcCommon) << "decodeImageFromPixels: describing the pixels failed: bad size" << width << "x" << height;
        return {};
    }
    const qint64 rowBytes = qint64(width) * 4;
    const qint64 needed = rowBytes * height;
    if (qint64(pixels.size()) < needed) {
        qCWarning(lcCommon) << "decodeImageFromPixels: describing the pixels failed:" << pixels.size()
                            << "bytes for" << width << "x" << height << "needs" << needed;
        return {};
    }
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull()) {
        qCWarning(lcCommon) << "decodeImageFromPixels: copying the pixels failed:" << width << "x" << height;
        return {};
    }
    for (int y = 0; y < height; ++y) {
        std::memcpy(image.scanLine(y), pixels.data() + rowBytes * y, static_cast<size_t>(rowBytes));
    }
    return image;
}
