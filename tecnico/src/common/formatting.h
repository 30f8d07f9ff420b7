// Texts made from numbers, versions and names.
#pragma once

#include <QMetaEnum>
#include <QString>

#include <chrono>

class WindowContext;

// The engine's number of version a minus that of b: negative when a is older.
qint64 versionCmp(WindowContext& ctx, const QString& a, const QString& b);

// Two decimals in 1024 steps: "1023.00 B", "1.00 KB", "1024.00 MB", "1.00 GB".
QString readableFileSize(double size);

// Hours, minutes and seconds joined by ":", each at least two digits; hours may pass 24
// ("25:01:01"); fractions of a second are dropped.
QString formatDurationToTime(std::chrono::microseconds duration);

// The first character in upper case, the rest unchanged.
QString toCapitalized(const QString& text);

// Every blank replaced by the non-breaking space, so the text does not wrap there.
QString nonBreaking(const QString& text);

// The name of an enumeration value without its type ("dark").
template <typename E>
QString toShortString(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)));
}
