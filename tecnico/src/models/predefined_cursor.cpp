#include "models/predefined_cursor.h"

#include <QByteArray>

#include <span>

#include "models/session_log.h"
#include "utils/image.h"

namespace {

// 32 × 32 RGBA: a blue (0, 133, 255) disc 16 pixels across, about 40 % opaque and stronger at
// its rim, on a transparent ground.
constexpr char kDefaultPng[] = "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAi0lEQVR42mNgaP3PMKB41AGjDhh1wFB0gBYQFwLxIiDeDcWLoGJatHYAyJJ9BHAhrRzQiWRJGg4Mk++ktgMKCViMzSGF1HKAFhE+xxUSWtRwAKm+Jy0UiHDAIgocsIgaDthNgQN2DwsHDHgUDHgiHPBsOOAF0aAoigdFZTQoquPRFtGoA0YdMPwcAADTNnrPM2UCBAAAAABJRU5ErkJggg==";

// 32 × 32 palette with transparency: a red (216, 30, 6) prohibition sign in the upper left and
// a white arrow with a black outline whose tip is at (15, 11).
constexpr char kForbiddenPng[] = "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAMAAABEpIrGAAAADFBMVEUAAADYHgb///8AAABgcqglAAAABHRSTlMA////sy1AiAAAAI1JREFUeNqN0lEWgCAIBMDVvf+dK8WXyKLyiYMEBliUHkii/HE4lmRKS+FzQriEuCLWLyLe78HsrbisTcP3JcANK0A/ZwqsPgXjflJtZurPymUK2OSWY62Mi5qW94JPZI/ZQeXmNRuQwobtQIsWBlaBAIKABySpf2/qcgd4AMRWtNbcgdEH2+AFOAlcxwPbZQHunfpicgAAAABJRU5ErkJggg==";

} // namespace

PredefinedCursor::PredefinedCursor(QString png, QString id, std::function<double(int)> hotxGetter,
                                   std::function<double(int)> hotyGetter)
    : png(std::move(png)), id(std::move(id)), hotxGetter(std::move(hotxGetter)), hotyGetter(std::move(hotyGetter))
{
    init();
}

void PredefinedCursor::init()
{
    QImage png8;
    if (!png8.loadFromData(QByteArray::fromBase64(png.toLatin1()), "PNG")) {
        qCWarning(lcSession).noquote() << QStringLiteral("Failed to decode the pre-defined cursor ") + id;
        return;
    }
    // Both become 8-bit samples in four channels; the forbidden one is a palette image.
    decoded = png8.convertToFormat(QImage::Format_RGBA8888);
    const auto* bits = decoded.constBits();
    const QImage painted = decodeImageFromPixels(
        std::span<const uint8_t>(bits, size_t(decoded.sizeInBytes())), decoded.width(), decoded.height());
    if (painted.isNull()) {
        qCWarning(lcSession).noquote() << QStringLiteral("decodeImageFromPixels failed, pre-defined cursor ") + id;
        return;
    }
    image = painted;
    const double hx = hotxGetter ? hotxGetter(decoded.width()) : 0;
    const double hy = hotyGetter ? hotyGetter(decoded.height()) : 0;
    cursorData = CursorData::fromRgba(QString(), id, decoded.copy(), hx, hy);
}

PredefinedCursor& preDefaultCursor()
{
    static PredefinedCursor cursor(QString::fromLatin1(kDefaultPng), QStringLiteral("-1"),
                                   [](int w) { return w / 2.0; }, [](int h) { return h / 2.0; });
    return cursor;
}

PredefinedCursor& preForbiddenCursor()
{
    static PredefinedCursor cursor(QString::fromLatin1(kForbiddenPng), QStringLiteral("-2"), nullptr, nullptr);
    return cursor;
}
