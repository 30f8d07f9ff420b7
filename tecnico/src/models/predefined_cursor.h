// The two built-in cursors: the default one (a translucent blue disc, shown while the peer's
// shape is unknown) and the forbidden one. Process-wide, made on first use.
#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

#include "models/cursor_data.h"

class PredefinedCursor final {
public:
    // The PNG in base64, the id ("-1" or "-2") and the hotspot from the image's width and height
    // (0 without a getter).
    PredefinedCursor(QString png, QString id, std::function<double(int)> hotxGetter,
                     std::function<double(int)> hotyGetter);

    QString png;
    QString id;
    std::function<double(int)> hotxGetter;
    std::function<double(int)> hotyGetter;
    // The PNG decoded as 8-bit RGBA; null when it does not decode.
    QImage decoded;
    // For painting.
    QImage image;
    // For the system cursor; nothing when the PNG does not decode.
    std::optional<CursorData> cursorData;

    void init();
};

PredefinedCursor& preDefaultCursor();
PredefinedCursor& preForbiddenCursor();
