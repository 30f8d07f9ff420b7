/*
 * Turns the engine's trusted-device JSON into TrustedDevice values, and record ids back into the
 * engine's form. get() awaits the engine's text and passes it to parseList(), which checks the
 * root, builds each record with fromJson() and sorts newest first. Any failed check throws
 * JsonTypeError to the caller. daysRemaining() reads the window's clock and hands the arithmetic
 * to daysRemainingAt().
 */
#include "common/trusted_device.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

#include "common/checked_json.h"
#include "common/translate.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

namespace {

constexpr qint64 kDayMs = 86'400'000;

// Reads a JSON array of numbers as raw bytes, one per element; an empty array gives an empty id.
QByteArray requireBytes(const QJsonObject& o, const QString& key)
{
    QByteArray out;
    for (const QJsonValue& v : checkedjson::requireArray(o, key)) {
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d < 0 || d > 255 || d != double(int(d))) {
            throw JsonTypeError(QStringLiteral("%1: not a byte value").arg(key).toStdString());
        }
        out.append(char(int(d)));
    }
    return out;
}

} // namespace

TrustedDevice TrustedDevice::fromJson(const QJsonObject& o)
{
    TrustedDevice d;
    d.recordId = requireBytes(o, QStringLiteral("record_id"));
    d.time = checkedjson::requireInteger(o, QStringLiteral("time"));
    d.expiresAt = checkedjson::requireInteger(o, QStringLiteral("expires_at"));
    d.id = checkedjson::requireString(o, QStringLiteral("id"));
    d.name = checkedjson::requireString(o, QStringLiteral("name"));
    d.platform = checkedjson::requireString(o, QStringLiteral("platform"));
    return d;
}

QList<TrustedDevice> TrustedDevice::parseList(const QByteArray& text)
{
    const QJsonObject root = checkedjson::parseObject(text, QStringLiteral("trusted devices"));
    QList<TrustedDevice> out;
    for (const QJsonValue& v : checkedjson::requireArray(root, QStringLiteral("devices"))) {
        out << fromJson(checkedjson::requireObject(v, QStringLiteral("trusted device")));
    }
    // Sorts descending by time; the stable sort keeps the engine's order among equal times.
    std::stable_sort(out.begin(), out.end(), [](const TrustedDevice& a, const TrustedDevice& b) { return a.time > b.time; });
    return out;
}

QCoro::Task<QList<TrustedDevice>> TrustedDevice::get(WindowContext& ctx)
{
    const QString text = co_await ctx.engine().mainGetTrustedDevices();
    QList<TrustedDevice> out = parseList(text.toUtf8());
    co_return out;
}

QString TrustedDevice::daysRemainingAt(qint64 expiresAt, qint64 nowMs, const QString& forever)
{
    if (expiresAt == 0) {
        return forever;
    }
    // Example: 1.5 days left is 129,600,000 ms; adding half a day and dividing gives "2", while
    // 1.4 days gives "1".
    const qint64 remaining = expiresAt - nowMs;
    if (remaining < 0) {
        return QStringLiteral("0");
    }
    // Half a day rounds up.
    return QString::number((remaining + kDayMs / 2) / kDayMs);
}

QString TrustedDevice::daysRemaining(WindowContext& ctx) const
{
    return daysRemainingAt(expiresAt, ctx.clock().now().toMSecsSinceEpoch(), translate(ctx, QStringLiteral("Forever")));
}

QString trustedDeviceIdsJson(const QList<QByteArray>& recordIds)
{
    QJsonArray list;
    for (const QByteArray& id : recordIds) {
        QJsonArray bytes;
        for (char c : id) {
            // Goes through unsigned char so bytes above 127 come out as 128–255, matching what
            // requireBytes accepts.
            bytes.append(int(static_cast<unsigned char>(c)));
        }
        list.append(bytes);
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}
