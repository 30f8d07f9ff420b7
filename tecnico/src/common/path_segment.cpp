/*
 * Encodes a chosen value as one percent-encoded path segment, and finds any segment of a path that
 * decodes to "." or "..". Only a value made entirely of dots gets its dots encoded as well.
 */
#include "common/path_segment.h"

#include <QStringList>
#include <QUrl>

QString pathSegment(const QString& value)
{
    // Dots alone stay visible to dotSegment as what they are.
    const bool dotsOnly = !value.isEmpty() && value.count(QLatin1Char('.')) == value.size();
    // Example: ".." becomes "%2E%2E", which dotSegment still decodes to ".."; in "a.b" the dot
    // stays unencoded.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, {}, dotsOnly ? QByteArrayLiteral(".") : QByteArray()));
}

std::optional<QString> dotSegment(const QString& path)
{
    const QString beforeQuery = path.section(QLatin1Char('?'), 0, 0);
    for (const QString& segment : beforeQuery.split(QLatin1Char('/'))) {
        // Each segment is decoded before the comparison, so "%2E%2E" is caught as "..".
        const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
        if (decoded == QLatin1String(".") || decoded == QLatin1String("..")) {
            return decoded;
        }
    }
    return std::nullopt;
}
