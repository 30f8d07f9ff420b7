/*
 * Keeps one process-wide theme source that reads the dark setting when it is built and reads it
 * again on the application's theme or palette change events. It emits changed only when the answer
 * flips. The native setting wins, and the lightness of the palette's window colour is the
 * fallback.
 */
#include "native/system_theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

SystemThemeSource& SystemThemeSource::platform()
{
    // Parented to the application, so it goes with it.
    static PlatformSystemTheme* source = new PlatformSystemTheme(QCoreApplication::instance());
    return *source;
}

PlatformSystemTheme::PlatformSystemTheme(QObject* parent)
    : SystemThemeSource(parent)
    , m_dark(read())
{
    // Without an application object no events arrive, so the value read in the constructor stays.
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
    }
}

bool PlatformSystemTheme::read()
{
    if (const std::optional<bool> native = nativeSystemIsDark()) {
        return *native;
    }
    // The windows set their own palettes; the application's stays the platform's.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255, so a window colour of lightness 30 reads as dark and one of
    // 240 as light.
    return window.lightness() < 128;
}

bool PlatformSystemTheme::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() &&
        (event->type() == QEvent::ThemeChange || event->type() == QEvent::ApplicationPaletteChange)) {
        const bool dark = read();
        if (dark != m_dark) {
            m_dark = dark;
            Q_EMIT changed();
        }
    }
    // The event is never consumed here; the base filter decides.
    return SystemThemeSource::eventFilter(watched, event);
}
