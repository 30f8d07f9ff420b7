// The connection quality figures the engine reports ("update_quality_status"), kept as the
// engine formats them.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

struct QualityMonitorData {
    std::optional<QString> speed;
    std::optional<QString> fps;
    std::optional<QString> delay;
    std::optional<QString> targetBitrate;
    std::optional<QString> codecFormat;
    std::optional<QString> chroma;

    bool operator==(const QualityMonitorData&) const = default;
};

// The displays the frame rates are read for: the shown one, or -1 for all of them.
struct QualityDisplays {
    int currentDisplay = 0;
    int displayCount = 0;
};

// Applies an event in the order speed, fps, delay, target bitrate, codec, chroma: only
// non-empty texts set a field. "fps" is a JSON object of frame rates by display index; with all
// displays shown it becomes the rates of every display ("0" for a missing one) joined by
// blanks, without displays (the bundle is gone) nothing. False when the event is malformed (a
// value that is no text, an "fps" that is no object): the fields set before it stay.
bool applyQualityStatus(QualityMonitorData& data, const QJsonObject& evt, std::optional<QualityDisplays> displays);
