// The shell at the top of every window: the rebuild wrapper, the theme and the following of
// the system's light or dark setting, a fixed text scale, and in the main window the left-Shift
// listener and the Windows 10 border line.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

#include "common/theme.h"
#include "utils/refresh_wrapper.h"

class ShellWindow;
class WindowContext;

struct SupportedLocale {
    const char* languageCode;
    // Empty where none is given.
    const char* countryCode;
};

// The 43 languages, in order; "kz" and "vn" are the codes used.
const std::vector<SupportedLocale>& supportedLocales();

// Sets the global bundle's shift-held flag while the left Shift key is down in the window; the
// right Shift key and other keys change nothing. Told apart by the native scan code.
class KeyListener final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyListener)

public:
    KeyListener(WindowContext& ctx, QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool belongsToWindow(QObject* watched) const;

    WindowContext& m_ctx;
    QPointer<QWidget> m_window;
};

// The main window's root: the tab page under the application's name, in the current theme.
RefreshWrapper* App(WindowContext& ctx, ShellWindow& window);
// The root of every other launch.
RefreshWrapper* runApp(WindowContext& ctx, ShellWindow& window, const QString& title,
                       const RefreshWrapper::Builder& page, ThemeMode mode);
