/*
 * Returns the screens from a function stored in a function-local static, or the toolkit's screens
 * when none is set, so tests can supply their own list.
 */
#include "utils/local_screens.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

// What the system reports is process-wide, not per window.
std::function<QList<LocalScreen>()>& source()
{
    static std::function<QList<LocalScreen>()> s;
    return s;
}

} // namespace

QList<LocalScreen> localScreens()
{
    if (source()) {
        return source()();
    }
    QList<LocalScreen> out;
    for (const QScreen* s : QGuiApplication::screens()) {
        out << LocalScreen{QRectF(s->geometry()), QRectF(s->availableGeometry()), s->devicePixelRatio()};
    }
    return out;
}

void setLocalScreensSource(std::function<QList<LocalScreen>()> s)
{
    source() = std::move(s);
}
