#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// The program's native window host: answers the methods of the host channel
// (TvPlatformChannel). "bumpMouse" {"dx", "dy"} moves the pointer by that many pixels and
// answers true; an unknown method answers null.
QVariant windowHostMethod(const QString& method, const QVariantMap& arguments);
