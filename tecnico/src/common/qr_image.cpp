/*
 * Draws a QR code of the text, encoded as UTF-8 bytes at error level M, as black squares on a
 * white square image with a two-module margin.
 */
#include "common/qr_image.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

QImage qrImage(const QString& text, int size)
{
    const QByteArray utf8 = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1),
                                                         &QRcode_free);
    if (!code || size <= 0) {
        return {};
    }
    constexpr int kQuiet = 2;
    const int modules = code->width + 2 * kQuiet;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // Fractional cells fill the whole size: width 21 plus four margin modules at size 250 gives 10
    // pixels each.
    const double cell = double(size) / modules;
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (code->data[y * code->width + x] & 1) {
                painter.drawRect(QRectF((x + kQuiet) * cell, (y + kQuiet) * cell, cell, cell));
            }
        }
    }
    return image;
}
