// One cursor shape prepared for a system cursor: the received image, and the raster at the
// scale last asked for, in the blue-green-red-alpha order the cursor facility takes.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// The longest raster side a system cursor may have, and the shortest at any scale but 1.
inline constexpr int kMaxCursorRasterSide = 512;
inline constexpr int kMinCursorRasterSide = 12;

// RGBA bytes reordered to BGRA (and back: the swap is its own inverse).
QByteArray swapRedBlue(const QByteArray& pixels);
// An RGBA8888 image resized by area averaging (each target pixel is the coverage-weighted mean
// of the source pixels under it, on premultiplied values, so transparent pixels lend no colour),
// as BGRA bytes, rows packed.
QByteArray resizeAreaAveragingBgra(const QImage& rgba, int width, int height);

class CursorData final {
public:
    QString peerId;
    QString id;
    // RGBA8888 at the received size; null once released.
    QImage image;
    double scale = 1.0;
    // The raster at the current scale, BGRA; nothing once released.
    std::optional<QByteArray> data;
    double hotxOrigin = 0;
    double hotyOrigin = 0;
    double hotx = 0;
    double hoty = 0;
    int widthOrigin = 0;
    int heightOrigin = 0;
    int width = 0;
    int height = 0;
    bool scaleRejected = false;

    // A shape at scale 1 from RGBA pixels (already checked to hold width × height × 4 bytes).
    static CursorData fromRgba(const QString& peerId, const QString& id, const QImage& rgba, double hotx, double hoty);

    void releasePixels();
    // peerId "_" id "_" round(w·s·10^7) "_" round(h·s·10^7) "_" ceil(w·s) "_" ceil(h·s), after
    // moving the raster to the scale s that the request gives.
    QString updateGetKey(double scale);
    // The request limited to the longest side; an invalid one keeps the present scale. Logs the
    // first of a run of rejected requests.
    double _limitScale(double requested);
    // Moves the raster to the scale the request gives (raised to the shortest side at any scale
    // but exactly 1) and answers that scale. Without an image a new size only drops the raster.
    double _checkUpdateScale(double requested);
};
