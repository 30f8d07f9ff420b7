#include "common/path_segment.h"

#include <QUrl>

QString pathSegment(const QString& value)
{
    // A segment of dots alone would climb the path once a server or a proxy resolves it.
    const bool dotsOnly = !value.isEmpty() && value.count(QLatin1Char('.')) == value.size();
    return QString::fromLatin1(QUrl::toPercentEncoding(value, {}, dotsOnly ? QByteArrayLiteral(".") : QByteArray()));
}
