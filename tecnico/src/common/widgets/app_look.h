// What gives things their look: the user avatar, the logo, the powered-by line, platform
// logos, the hard-drive picture, icon tints, the grey of disabled labels and radio rows.
#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class WindowContext;

// The avatar from a "data:image/" text or an http(s) address, size × size, rounded by
// `borderRadius` (a circle when absent); the fallback (or nothing) when there is no picture.
QWidget* buildAvatarWidget(const QString& avatar, int size, std::optional<double> borderRadius = std::nullopt,
                           QWidget* fallback = nullptr, QWidget* parent = nullptr);

// The first logo asset that loads for the theme's brightness ("assets/logo_dark.png" or
// "assets/logo_light.png", then "assets/logo.png"); empty when none does. Kept after the first
// look-up.
QString logoAsset(bool dark);

// The logo: the asset fitted into 300 × 60 with 12 px left, right and top; nothing without one.
class LogoWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogoWidget)

public:
    explicit LogoWidget(WindowContext& ctx, QWidget* parent = nullptr);
    const QString& asset() const { return m_asset; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void reload();

    WindowContext& m_ctx;
    QString m_asset;
    QPixmap m_pixmap;
};

// The powered-by line of custom clients, opening the product's site; an empty box when the
// build hides it.
QWidget* loadPowered(WindowContext& ctx, QWidget* parent = nullptr);

// "mac" for "Mac OS", "linux", "android", and "win" for every other platform text.
QString platformImageName(const QString& platform);
// The platform's logo, size × size; an empty box for an empty platform text. With a tint the logo
// is drawn in that one colour (on a peer's colour its own colours may not stand out).
QWidget* getPlatformImage(const QString& platform, int size = 50, QWidget* parent = nullptr,
                          std::optional<QColor> tint = std::nullopt);

// A 200 × 200 hard drive, decoded once.
const QImage& iconHardDrive();

// Paints a colour over a picture's opaque parts only.
struct ColorFilter {
    QColor color;
    QPixmap apply(const QPixmap& picture) const;
};
std::optional<ColorFilter> svgColor(std::optional<QColor> color);

// None when enabled; otherwise the theme's title text colour at 60 % opacity.
std::optional<QColor> disabledTextColor(const QWidget* context, bool enabled);

// A radio row: the title, the radio at the row's end, selected when value equals groupValue.
QWidget* getRadio(const QString& title, const QVariant& value, const QVariant& groupValue,
                  std::function<void(const QVariant&)> onChanged, bool dense = false, QWidget* parent = nullptr);
