/*
 * Turns a received RGBA cursor picture into the BGRA raster a system cursor takes, and rescales
 * that raster on request. fromRgba copies the image row by row and swaps red and blue.
 * updateGetKey runs _checkUpdateScale, which limits the request through _limitScale. When the
 * pixel size changes, it resamples the kept image by area averaging and moves the hot spot. The
 * returned key holds the scale and the resulting size, so equal requests give equal keys. After
 * releasePixels the image is null, so a later size change can only drop the raster.
 */
#include "models/cursor_data.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/checked_json.h"
#include "models/session_log.h"

QByteArray swapRedBlue(const QByteArray& pixels)
{
    QByteArray out = pixels;
    // The `i + 3 < size` test stops at the last whole pixel; any trailing bytes short of four are
    // copied unchanged.
    for (qsizetype i = 0; i + 3 < out.size(); i += 4) {
        std::swap(out[i], out[i + 2]);
    }
    return out;
}

namespace {

// For each target index along one axis: the source indexes it covers and their weights
// (fractions of a source pixel, summing to source / target).
struct Span {
    int first = 0;
    std::vector<double> weights;
};

// Example for source 3 and target 2: step is 1.5. Target 0 covers a 0..1.5, so first is 0 with
// weights 1 and 0.5. Target 1 covers 1.5..3, so first is 1 with weights 0.5 and 1. Each span sums
// to 1.5. The min on b keeps floating rounding from reaching past the last source pixel.
std::vector<Span> spans(int source, int target)
{
    std::vector<Span> out(static_cast<size_t>(target));
    const double step = double(source) / target;
    for (int t = 0; t < target; ++t) {
        const double a = t * step;
        const double b = std::min(double(source), (t + 1) * step);
        Span& s = out[size_t(t)];
        s.first = int(std::floor(a));
        for (int i = s.first; i < source && i < b; ++i) {
            s.weights.push_back(std::min(b, i + 1.0) - std::max(a, double(i)));
        }
    }
    return out;
}

} // namespace

QByteArray resizeAreaAveragingBgra(const QImage& rgba, int width, int height)
{
    // Converting first guarantees four bytes per pixel in R,G,B,A order, which the x * 4 indexing
    // below relies on.
    const QImage src = rgba.convertToFormat(QImage::Format_RGBA8888);
    const int sw = src.width();
    const int sh = src.height();
    // Premultiplied channels as doubles, one row after the other.
    std::vector<double> pre(size_t(sw) * sh * 4);
    for (int y = 0; y < sh; ++y) {
        const uchar* line = src.constScanLine(y);
        for (int x = 0; x < sw; ++x) {
            // Colour channels are scaled by alpha / 255, while alpha itself stays in 0..255. A
            // fully transparent pixel therefore adds weight only to alpha.
            const double a = line[x * 4 + 3] / 255.0;
            double* p = &pre[(size_t(y) * sw + x) * 4];
            p[0] = line[x * 4] * a;
            p[1] = line[x * 4 + 1] * a;
            p[2] = line[x * 4 + 2] * a;
            p[3] = line[x * 4 + 3];
        }
    }
    const std::vector<Span> xs = spans(sw, width);
    const std::vector<Span> ys = spans(sh, height);
    // Horizontal pass: sh rows of `width` pixels.
    std::vector<double> mid(size_t(width) * sh * 4, 0.0);
    for (int y = 0; y < sh; ++y) {
        for (int x = 0; x < width; ++x) {
            const Span& s = xs[size_t(x)];
            double total = 0;
            double* m = &mid[(size_t(y) * width + x) * 4];
            for (size_t k = 0; k < s.weights.size(); ++k) {
                const double* p = &pre[(size_t(y) * sw + s.first + int(k)) * 4];
                for (int c = 0; c < 4; ++c) {
                    m[c] += p[c] * s.weights[k];
                }
                total += s.weights[k];
            }
            // Dividing by the summed weight turns the weighted sum into a mean. The total > 0
            // guard leaves an empty span at zero instead of dividing by zero.
            for (int c = 0; c < 4 && total > 0; ++c) {
                m[c] /= total;
            }
        }
    }
    QByteArray out(qsizetype(width) * height * 4, '\0');
    for (int y = 0; y < height; ++y) {
        const Span& s = ys[size_t(y)];
        for (int x = 0; x < width; ++x) {
            double v[4] = {0, 0, 0, 0};
            double total = 0;
            for (size_t k = 0; k < s.weights.size(); ++k) {
                const double* m = &mid[(size_t(s.first + int(k)) * width + x) * 4];
                for (int c = 0; c < 4; ++c) {
                    v[c] += m[c] * s.weights[k];
                }
                total += s.weights[k];
            }
            if (total > 0) {
                for (double& c : v) {
                    c /= total;
                }
            }
            // a is the averaged alpha in 0..255, and each channel undoes the premultiplication as
            // premultiplied × 255 / a. Example: colour 200 at alpha 51 (premultiplied 40) mixed
            // equally with a transparent pixel gives 20 and alpha 25.5. Then 20 × 255 / 25.5 =
            // 200, so the colour survives and no black bleeds in.
            const double a = v[3];
            auto channel = [a](double premultiplied) {
                return a > 0 ? char(std::clamp(std::lround(premultiplied * 255.0 / a), 0L, 255L)) : char(0);
            };
            char* o = out.data() + (qsizetype(y) * width + x) * 4;
            // The output is written blue, green, red, alpha, reading v in reverse colour order.
            o[0] = channel(v[2]);
            o[1] = channel(v[1]);
            o[2] = channel(v[0]);
            o[3] = char(std::clamp(std::lround(a), 0L, 255L));
        }
    }
    return out;
}

// Rows are appended one by one because a QImage scanline can be longer than width × 4 bytes. Sizes
// and hot spot start out equal to their originals, which is scale 1.
CursorData CursorData::fromRgba(const QString& peerId, const QString& id, const QImage& rgba, double hotx, double hoty)
{
    CursorData d;
    d.peerId = peerId;
    d.id = id;
    d.image = rgba.convertToFormat(QImage::Format_RGBA8888);
    d.widthOrigin = d.width = d.image.width();
    d.heightOrigin = d.height = d.image.height();
    QByteArray bytes;
    bytes.reserve(qsizetype(d.width) * d.height * 4);
    for (int y = 0; y < d.height; ++y) {
        bytes.append(reinterpret_cast<const char*>(d.image.constScanLine(y)), qsizetype(d.width) * 4);
    }
    d.data = swapRedBlue(bytes);
    d.hotxOrigin = d.hotx = hotx;
    d.hotyOrigin = d.hoty = hoty;
    return d;
}

// Size, scale and hot spot are kept, so a key can still be computed afterwards; only the pixels
// go.
void CursorData::releasePixels()
{
    image = QImage();
    data.reset();
}

double CursorData::_limitScale(double requested)
{
    // Example: a 600 × 300 cursor asked for scale 2 gets 512 / 600 ≈ 0.853. NaN, infinite, zero or
    // negative requests keep the current scale.
    const double longest = std::max(widthOrigin, heightOrigin);
    const bool valid = std::isfinite(requested) && requested > 0;
    const double result = valid ? std::min(requested, kMaxCursorRasterSide / longest) : scale;
    const bool rejected = !valid || result != requested;
    if (rejected && !scaleRejected) {
        qCWarning(lcSession).noquote() << QStringLiteral("Cursor %1: rejected scale %2 for %3x%4; using %5 (maximum raster side %6).")
                                              .arg(id, checkedjson::floatText(requested))
                                              .arg(widthOrigin)
                                              .arg(heightOrigin)
                                              .arg(checkedjson::floatText(result))
                                              .arg(kMaxCursorRasterSide);
    }
    // scaleRejected is rewritten on every call, so only the first rejection after an accepted
    // request logs.
    scaleRejected = rejected;
    return result;
}

double CursorData::_checkUpdateScale(double requested)
{
    // A zero origin side would make the divisions below meaningless, so such a shape keeps its
    // scale.
    if (widthOrigin <= 0 || heightOrigin <= 0) {
        return scale;
    }
    double s = _limitScale(requested);
    // Exactly 1.0 is exempt from the minimum side. An 8 × 8 cursor stays 8 × 8 at scale 1, but at
    // 0.5 it is raised to 12 / 8 = 1.5, giving 12 × 12.
    if (s != 1.0) {
        s = std::max(s, double(kMinCursorRasterSide) / std::max(widthOrigin, heightOrigin));
    }
    // ceil keeps each side at least origin × s; for example, 10 × 1.25 = 12.5 becomes 13.
    const int w = int(std::ceil(widthOrigin * s));
    const int h = int(std::ceil(heightOrigin * s));
    // With no image to resample from, the raster is dropped and scale, sizes and hot spot keep
    // their old values. The caller still gets the new scale.
    if ((w != width || h != height) && image.isNull()) {
        data.reset();
        return s;
    }
    if (w != width || h != height) {
        data = resizeAreaAveragingBgra(image, w, h);
        width = w;
        height = h;
    }
    scale = s;
    // The hot spot follows the integer size ratio, not s. Example: origin width 10 at 1.25 gives
    // width 13, so hot x 4 becomes 5.2.
    hotx = hotxOrigin * width / widthOrigin;
    hoty = hotyOrigin * height / heightOrigin;
    return s;
}

QString CursorData::updateGetKey(double requested)
{
    // The 1e7 factor separates scales that round to the same pixel size. For example, width 32 at
    // scale 1.5 gives 480000000 and a pixel width of 48.
    const double s = _checkUpdateScale(requested);
    return QStringLiteral("%1_%2_%3_%4_%5_%6")
        .arg(peerId, id)
        .arg(std::llround(widthOrigin * s * 1e7))
        .arg(std::llround(heightOrigin * s * 1e7))
        .arg(qint64(std::ceil(widthOrigin * s)))
        .arg(qint64(std::ceil(heightOrigin * s)));
}
