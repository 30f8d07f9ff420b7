#include "utils/image.h"

#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "common/common_log.h"

namespace {

// A band of a large frame is at least this long: shorter ones cost more to hand over than to copy.
constexpr qint64 kMinBandBytes = 2 * 1024 * 1024;
constexpr int kMaxBands = 4;

// Where the rows go: the image's memory, taken once on the calling thread (every non-const
// access to a QImage counts its detaches, which is not safe from several threads).
struct Target {
    uchar* bits;
    qint64 stride;
};

// Copies rows [first, end) of the pixels into the target.
void copyRows(Target to, const uint8_t* pixels, qint64 rowBytes, int first, int end)
{
    if (to.stride == rowBytes) {
        std::memcpy(to.bits + rowBytes * first, pixels + rowBytes * first,
                    static_cast<size_t>(rowBytes * (end - first)));
        return;
    }
    for (int y = first; y < end; ++y) {
        std::memcpy(to.bits + to.stride * y, pixels + rowBytes * y, static_cast<size_t>(rowBytes));
    }
}

// A full-HD or larger frame is copied in bands on idle threads of the pool as well: one thread
// alone moves far fewer bytes a second than the memory can. A band no thread is free for at once
// is copied here, so the copy never waits for the pool to get round to it.
void copyPixels(QImage& image, const uint8_t* pixels, qint64 rowBytes, int height)
{
    const Target to{image.bits(), image.bytesPerLine()};
    QThreadPool* pool = QThreadPool::globalInstance();
    const qint64 bands = std::min<qint64>({kMaxBands, std::max(pool->maxThreadCount(), 1),
                                           std::max<qint64>(rowBytes * height / kMinBandBytes, 1), height});
    const auto bandStart = [&](qint64 band) { return int(height * band / bands); };
    // Shared: a band's release may still touch the semaphore after this function saw the count
    // and returned.
    const auto done = std::make_shared<QSemaphore>();
    int started = 0;
    for (qint64 band = 1; band < bands; ++band) {
        const int first = bandStart(band);
        const int end = bandStart(band + 1);
        if (pool->tryStart([to, pixels, rowBytes, first, end, done] {
                copyRows(to, pixels, rowBytes, first, end);
                done->release();
            })) {
            ++started;
        } else {
            copyRows(to, pixels, rowBytes, first, end);
        }
    }
    copyRows(to, pixels, rowBytes, 0, bandStart(1));
    done->acquire(started);
}

} // namespace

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
    copyPixels(image, pixels.data(), rowBytes, height);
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
