#include "utils/image.h"

#include <climits>
#include <cstring>

#include "common/common_log.h"

bool decodeImageFromPixelsInto(QImage& image, std::span<const uint8_t> pixels, int width, int height)
{
    // Sizes come from the peer: a buffer shorter than they claim must never be read.
    if (width <= 0 || height <= 0 || width > INT_MAX / 4) {
        qCWarning(lcCommon) << "decodeImageFromPixels: describing the pixels failed: bad size" << width << "x" << height;
        return false;
    }
    const qint64 rowBytes = qint64(width) * 4;
    const qint64 needed = rowBytes * height;
    if (qint64(pixels.size()) < needed) {
        qCWarning(lcCommon) << "decodeImageFromPixels: describing the pixels failed:" << pixels.size()
                            << "bytes for" << width << "x" << height << "needs" << needed;
        return false;
    }
    // Writing into an image another one shares would copy it first, only to overwrite the copy.
    if (image.size() != QSize(width, height) || image.format() != QImage::Format_RGBA8888 || !image.isDetached()) {
        image = QImage(width, height, QImage::Format_RGBA8888);
        if (image.isNull()) {
            qCWarning(lcCommon) << "decodeImageFromPixels: copying the pixels failed:" << width << "x" << height;
            return false;
        }
    }
    if (image.bytesPerLine() == rowBytes) {
        std::memcpy(image.bits(), pixels.data(), static_cast<size_t>(needed));
    } else {
        for (int y = 0; y < height; ++y) {
            std::memcpy(image.scanLine(y), pixels.data() + rowBytes * y, static_cast<size_t>(rowBytes));
        }
    }
    return true;
}

QImage decodeImageFromPixels(std::span<const uint8_t> pixels, int width, int height)
{
    QImage image;
    if (!decodeImageFromPixelsInto(image, pixels, width, height)) {
        return {};
    }
    return image;
}
