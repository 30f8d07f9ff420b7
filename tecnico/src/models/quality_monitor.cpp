/*
 * Turns an "update_quality_status" event into the quality fields. applyQualityStatus walks a fixed
 * table of keys and member pointers and copies each non-empty text into its field. It hands "fps"
 * to applyFps, which parses it as a JSON object of rates and formats it for the shown display or
 * for all of them. A failure stops the walk where it is, so fields set earlier keep their new
 * values.
 */
#include "models/quality_monitor.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

namespace {

// A frame rate as text: a number without a needless fraction, a text as it is.
QString rateText(const QJsonValue& v)
{
    // QString::number drops a needless fraction: 30.0 gives "30", while 29.97 stays "29.97".
    if (v.isDouble()) {
        return QString::number(v.toDouble());
    }
    if (v.isString()) {
        return v.toString();
    }
    // Any other JSON value is written compactly inside {"v":...}. Dropping the five leading
    // characters and the closing brace leaves the value's own text, e.g. true gives "true".
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"v", v}}).toJson(QJsonDocument::Compact))
        .mid(5)
        .chopped(1);
}

bool applyFps(QualityMonitorData& data, const QString& text, const std::optional<QualityDisplays>& displays)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return false;
    }
    const QJsonObject rates = doc.object();
    if (!displays) {
        // With no displays known the old rate is cleared, and the event still counts as applied.
        data.fps.reset();
        return true;
    }
    // Every index from 0 to displayCount-1 gets a rate: count 3 and {"0":30,"2":"25"} give "30 0
    // 25". An empty object falls through and leaves fps as it was.
    if (displays->currentDisplay == -1 && !rates.isEmpty()) {
        QStringList all;
        for (int i = 0; i < displays->displayCount; ++i) {
            const QJsonValue v = rates.value(QString::number(i));
            all << (v.isUndefined() ? QStringLiteral("0") : rateText(v));
        }
        data.fps = all.join(u' ');
        return true;
    }
    const QJsonValue current = rates.value(QString::number(displays->currentDisplay));
    // A rate missing for the shown display keeps the previous figure.
    if (!current.isUndefined()) {
        data.fps = rateText(current);
    }
    return true;
}

} // namespace

bool applyQualityStatus(QualityMonitorData& data, const QJsonObject& evt, std::optional<QualityDisplays> displays)
{
    struct Row {
        const char* key;
        std::optional<QString> QualityMonitorData::*field;
    };
    static constexpr Row rows[] = {
        {"speed", &QualityMonitorData::speed},
        {"fps", &QualityMonitorData::fps},
        {"delay", &QualityMonitorData::delay},
        {"target_bitrate", &QualityMonitorData::targetBitrate},
        {"codec_format", &QualityMonitorData::codecFormat},
        {"chroma", &QualityMonitorData::chroma},
    };
    for (const Row& row : rows) {
        const QJsonValue v = evt.value(QLatin1String(row.key));
        if (v.isUndefined()) {
            continue;
        }
        if (!v.isString()) {
            return false;
        }
        const QString text = v.toString();
        if (text.isEmpty()) {
            continue;
        }
        // fps is recognised by its member pointer, so the table's order still decides when it is
        // applied.
        if (row.field == &QualityMonitorData::fps) {
            if (!applyFps(data, text, displays)) {
                return false;
            }
        } else {
            data.*(row.field) = text;
        }
    }
    return true;
}
