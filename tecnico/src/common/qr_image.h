// A QR code of a text as an image: black modules on white with a quiet zone, scaled to a square.
#pragma once

#include <QImage>
#include <QString>

// A null image when the text cannot be encoded.
QImage qrImage(const QString& text, int size);
