// The local computer's screens as the window code needs them; tests give their own list.
#pragma once

#include <QList>
#include <QRectF>

#include <functional>

struct LocalScreen {
    QRectF frame;
    // The frame without task bars and docks.
    QRectF visibleFrame;
    double scaleFactor = 1.0;
};

// The toolkit's screens, unless a source was set.
QList<LocalScreen> localScreens();
// Replaces the toolkit's list (tests); an empty function restores it.
void setLocalScreensSource(std::function<QList<LocalScreen>()> source);
