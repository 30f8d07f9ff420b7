/*
 * Dispatches host-channel methods by name. A missing dx or dy counts as zero, because toInt of an
 * empty variant gives 0.
 */
#include "native/window_host.h"

#include <QCursor>
#include <QPoint>

QVariant windowHostMethod(const QString& method, const QVariantMap& arguments)
{
    if (method == QLatin1String("bumpMouse")) {
        const QPoint by(arguments.value(QStringLiteral("dx")).toInt(), arguments.value(QStringLiteral("dy")).toInt());
        QCursor::setPos(QCursor::pos() + by);
        return true;
    }
    return {};
}
