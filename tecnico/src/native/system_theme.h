// Whether the platform shows its applications light or dark. Qt 6.4 has no colour-scheme
// interface, so each platform answers in its own file.
#pragma once

#include <QObject>

#include "native/native_theme.h"

// The system's light or dark setting and its changes. Tests give a window their own source.
class SystemThemeSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual bool isDark() const = 0;

    // The process's source, made at first use: one platform setting for all windows.
    static SystemThemeSource& platform();

Q_SIGNALS:
    void changed();
};

// Reads the native setting, or the lightness of the platform's palette where there is none,
// again whenever the platform reports a theme or palette change.
class PlatformSystemTheme final : public SystemThemeSource {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlatformSystemTheme)

public:
    explicit PlatformSystemTheme(QObject* parent = nullptr);
    bool isDark() const override { return m_dark; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool read();
    bool m_dark;
};
