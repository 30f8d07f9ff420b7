/*
 * Small text helpers: the difference between two versions' engine numbers, file sizes in 1024
 * steps, durations as hours:minutes:seconds, a capitalised first character and blanks made
 * non-breaking.
 */
#include "common/formatting.h"

#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

qint64 versionCmp(WindowContext& ctx, const QString& a, const QString& b)
{
    return ctx.engine().versionToNumber(a) - ctx.engine().versionToNumber(b);
}

QString readableFileSize(double size)
{
    constexpr double kKb = 1024;
    constexpr double kMb = kKb * 1024;
    constexpr double kGb = kMb * 1024;
    if (size < kKb) {
        return QString::number(size, 'f', 2) + QStringLiteral(" B");
    }
    if (size < kMb) {
        return QString::number(size / kKb, 'f', 2) + QStringLiteral(" KB");
    }
    // The gigabyte test comes before the megabyte one; sizes below a kilobyte, zero and negatives
    // included, show in bytes.
    if (size >= kGb) {
        return QString::number(size / kGb, 'f', 2) + QStringLiteral(" GB");
    }
    return QString::number(size / kMb, 'f', 2) + QStringLiteral(" MB");
}

QString formatDurationToTime(std::chrono::microseconds duration)
{
    using namespace std::chrono;
    const bool negative = duration.count() < 0;
    // The sign is split off so each part is computed on the magnitude: -90061 s gives "-25:01:01".
    // duration_cast truncates, dropping any fraction of a second.
    const auto total = duration_cast<seconds>(negative ? -duration : duration).count();
    const auto twoDigits = [](long long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return (negative ? QStringLiteral("-") : QString()) + twoDigits(total / 3600) + QLatin1Char(':')
        + twoDigits(total / 60 % 60) + QLatin1Char(':') + twoDigits(total % 60);
}

QString toCapitalized(const QString& text)
{
    if (text.isEmpty()) {
        return text;
    }
    // A character outside the basic plane takes two units.
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(first).toUpper() + text.mid(first);
}

QString nonBreaking(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char(' '), QChar(0x00A0));
    return out;
}
