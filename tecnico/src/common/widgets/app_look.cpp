/*
 * Builds the small shared widgets of the application's look: avatars, the themed logo, the product
 * link, platform pictures and radio rows. buildAvatarWidget picks one of three paths for an avatar
 * string: an inline data:image URL decoded at once, an http or https address fetched by
 * AvatarWidget::load, or the caller's fallback widget. AvatarWidget shows that fallback whenever
 * its image ends up null. SVG assets are rendered once per path, size and ratio into the global
 * QPixmapCache, then ColorFilter can tint them, keeping each pixel's alpha. Logo lookups are kept
 * in a function-level static, and LogoWidget reloads on each theme change of its window.
 */
#include "common/widgets/app_look.h"

#include <QPixmapCache>

#include <algorithm>

#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadioButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <cmath>

#include "common/launcher.h"
#include "common/reply_limit.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

#ifndef ONDARO_PRODUCT_SITE
// Used when the build defines no product site of its own; PoweredLabel opens this address.
#define ONDARO_PRODUCT_SITE "https://ondaro.com.br"
#endif

namespace {

// The picture of an avatar, or its fallback when there is none or it fails to load.
class AvatarWidget final : public QWidget {
public:
    // The radius defaults to half the size, so a 40 px avatar with no radius is clipped to a
    // circle of radius 20. The fallback is laid out inside and stays hidden until showFallback;
    // QPointer makes a fallback deleted elsewhere read as null.
    AvatarWidget(int size, std::optional<double> radius, QWidget* fallback, QWidget* parent)
        : QWidget(parent)
        , m_radius(radius.value_or(size / 2.0))
        , m_fallback(fallback)
    {
        setObjectName(QStringLiteral("avatar"));
        setFixedSize(size, size);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        if (fallback) {
            layout->addWidget(fallback);
            fallback->hide();
        }
    }

    // A null image, such as bytes that failed to decode, switches to the fallback rather than
    // leaving an empty square.
    void setImage(const QImage& image)
    {
        m_image = image;
        if (m_image.isNull()) {
            showFallback();
        }
        update();
    }

    // With no fallback the widget shrinks to 0×0 and takes no room in its layout.
    void showFallback()
    {
        m_image = QImage();
        if (m_fallback) {
            m_fallback->show();
        } else {
            setFixedSize(0, 0);
        }
        update();
    }

    // The manager is a child of this widget and the finished connection uses the widget as its
    // context, so a widget destroyed mid-download never receives the result. The 30 second
    // transfer timeout ends a stalled download, which then finishes with an error and shows the
    // fallback.
    void load(const QUrl& url)
    {
        auto* manager = new QNetworkAccessManager(this);
        manager->setTransferTimeout(30000);
        QNetworkReply* reply = manager->get(QNetworkRequest(url));
        // An avatar, never megabytes: the server picks the address.
        auto* limit = new ReplyLimit(reply, 4 * 1024 * 1024);
        connect(reply, &QNetworkReply::finished, this, [this, reply, limit] {
            reply->deleteLater();
            QImage image;
            const std::optional<QByteArray> body = limit->takeBody();
            // A network error, an empty result from takeBody, or bytes that are not an image all
            // end in the fallback.
            if (reply->error() != QNetworkReply::NoError || !body || !image.loadFromData(*body)) {
                showFallback();
                return;
            }
            setImage(image);
        });
    }

    bool hasImage() const { return !m_image.isNull(); }

protected:
    // Nothing is drawn while the image is null; a shown fallback child paints itself.
    void paintEvent(QPaintEvent*) override
    {
        if (m_image.isNull()) {
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(rect(), m_radius, m_radius);
        p.setClipPath(clip);
        // Covers the square: scaled to fill, the overflow cut evenly.
        const QImage scaled = m_image.scaled(size() * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding,
                                             Qt::SmoothTransformation);
        // A 400×200 image in a 40 px square at ratio 1 scales to 80×40; the copy then starts at x
        // = (80−40)/2 = 20, y = 0, and keeps the middle 40×40.
        const QSize target = size() * devicePixelRatioF();
        const QImage cropped = scaled.copy((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2,
                                           target.width(), target.height());
        p.drawImage(rect(), cropped);
    }

private:
    double m_radius;
    QPointer<QWidget> m_fallback;
    QImage m_image;
};

// A blank widget of fixed size, 0×0 by default, for callers that need a widget when there is
// nothing to show.
QWidget* emptyBox(QWidget* parent, int w = 0, int h = 0)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("emptyBox"));
    box->setFixedSize(w, h);
    return box;
}

QPixmap renderSvg(const QString& path, int size, qreal dpr)
{
    // Lists draw the same picture for every row.
    const QString key = QStringLiteral("svg|%1|%2|%3").arg(path).arg(size).arg(dpr);
    // The key holds the path, logical size and ratio, so the same icon at another size or ratio
    // gets its own entry. A hit skips parsing the SVG.
    if (QPixmap cached; QPixmapCache::find(key, &cached)) {
        return cached;
    }
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        // An unreadable file returns a null pixmap and caches nothing, so the next call tries the
        // file again.
        return {};
    }
    // Renders in device pixels, rounded up: 20 at ratio 1.5 gives 30 px, and 15 at 1.25 gives
    // ceil(18.75) = 19 px. Setting the ratio afterwards makes the pixmap lay out at its logical
    // size.
    const int px = static_cast<int>(std::ceil(size * dpr));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, px, px));
    painter.end();
    QPixmap out = QPixmap::fromImage(image);
    out.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, out);
    return out;
}

// Opens the product's site on a click.
class PoweredLabel final : public QLabel {
public:
    PoweredLabel(WindowContext& ctx, const QString& text, QWidget* parent)
        : QLabel(text, parent)
        , m_ctx(&ctx)
    {
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLabel::mouseReleaseEvent(event);
        // The base handler runs first. The site opens only on a left-button release still inside
        // the label, so dragging off cancels the click. Nothing opens once the context has been
        // destroyed.
        if (m_ctx && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            openWebLink(*m_ctx, QStringLiteral(ONDARO_PRODUCT_SITE));
        }
    }

private:
    QPointer<WindowContext> m_ctx;
};

} // namespace

// A returned fallback is reparented to parent; otherwise AvatarWidget takes it into its own
// layout. A decoded payload that is not an image still builds an AvatarWidget, and its setImage
// then shows the fallback. Text with any other scheme also falls back.
QWidget* buildAvatarWidget(const QString& avatar, int size, std::optional<double> borderRadius, QWidget* fallback,
                           QWidget* parent)
{
    const QString text = avatar.trimmed();
    auto giveFallback = [&]() -> QWidget* {
        if (fallback) {
            fallback->setParent(parent);
            return fallback;
        }
        return emptyBox(parent);
    };
    if (text.isEmpty()) {
        return giveFallback();
    }
    if (text.startsWith(QLatin1String("data:image/"))) {
        // In "data:image/png;base64,AAAA" the payload is everything after the first comma.
        const auto comma = text.indexOf(QLatin1Char(','));
        if (comma < 0) {
            return giveFallback();
        }
        const auto decoded =
            QByteArray::fromBase64Encoding(text.mid(comma + 1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            return giveFallback();
        }
        auto* widget = new AvatarWidget(size, borderRadius, fallback, parent);
        QImage image;
        image.loadFromData(*decoded);
        widget->setImage(image);
        return widget;
    }
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"))) {
        // An address that safeWebUrl rejects gets the fallback, and no request is made.
        const auto url = safeWebUrl(text);
        if (!url) {
            return giveFallback();
        }
        auto* widget = new AvatarWidget(size, borderRadius, fallback, parent);
        widget->load(*url);
        return widget;
    }
    return giveFallback();
}

QString logoAsset(bool dark)
{
    // Assets are the program's own, the same for every window.
    static std::optional<QString> found[2];
    std::optional<QString>& slot = found[dark ? 1 : 0];
    if (!slot) {
        slot = QString();
        const QStringList candidates = dark ? QStringList{QStringLiteral("assets/logo_dark.png"), QStringLiteral("assets/logo.png")}
                                            : QStringList{QStringLiteral("assets/logo_light.png"), QStringLiteral("assets/logo.png")};
        for (const QString& candidate : candidates) {
            if (QFile::exists(QStringLiteral(":/") + candidate)) {
                slot = candidate;
                break;
            }
        }
    }
    return *slot;
}

LogoWidget::LogoWidget(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
{
    setObjectName(QStringLiteral("logo"));
    // Connected before the first reload, so the logo follows every later theme change of this
    // window.
    connect(&ctx.theme(), &WindowTheme::changed, this, &LogoWidget::reload);
    reload();
}

void LogoWidget::reload()
{
    m_asset = logoAsset(m_ctx.theme().isDark());
    m_pixmap = m_asset.isEmpty() ? QPixmap() : QPixmap(QStringLiteral(":/") + m_asset);
    if (m_pixmap.isNull()) {
        setFixedSize(0, 0);
    } else {
        // Narrower panes (the home page's 200 px) shrink the logo rather than overflow.
        const QSize fitted = m_pixmap.size().scaled(300, 60, Qt::KeepAspectRatio);
        setMinimumSize(0, fitted.height() + 12);
        setMaximumSize(fitted.width() + 24, fitted.height() + 12);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    update();
}

void LogoWidget::paintEvent(QPaintEvent*)
{
    if (m_pixmap.isNull()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Sized from the current width, so a narrower pane shrinks the logo. At width 224 the box is
    // 200×60, and a 600×100 logo draws at 200×33 from (12,12). Widths under 24 give an empty box.
    const QSize fitted = m_pixmap.size().scaled(std::max(0, std::min(300, width() - 24)), 60, Qt::KeepAspectRatio);
    p.drawPixmap(QRect(QPoint(12, 12), fitted), m_pixmap);
}

QWidget* loadPowered(WindowContext& ctx, QWidget* parent)
{
    // Only the exact value "Y" hides the label, and an empty 0×0 box takes its place.
    if (ctx.engine().mainGetBuildinOption(QStringLiteral("hide-powered-by-me")) == QLatin1String("Y")) {
        return emptyBox(parent);
    }
    auto* label = new PoweredLabel(ctx, translate(ctx, QStringLiteral("powered_by_me")), parent);
    label->setObjectName(QStringLiteral("poweredBy"));
    label->setCursor(Qt::PointingHandCursor);
    label->setContentsMargins(0, 6, 0, 0);
    label->setStyleSheet(QStringLiteral("font-size: 9px; text-decoration: underline;"));
    auto* opacity = new QGraphicsOpacityEffect(label);
    opacity->setOpacity(0.5);
    label->setGraphicsEffect(opacity);
    // An ignored horizontal policy lets a narrow pane squeeze the label below its text width
    // instead of widening the pane.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// Any name not matched exactly, including one in different casing, maps to "win".
QString platformImageName(const QString& platform)
{
    if (platform == QLatin1String("Mac OS")) {
        return QStringLiteral("mac");
    }
    if (platform == QLatin1String("Linux")) {
        return QStringLiteral("linux");
    }
    if (platform == QLatin1String("Android")) {
        return QStringLiteral("android");
    }
    return QStringLiteral("win");
}

QWidget* getPlatformImage(const QString& platform, int size, QWidget* parent, std::optional<QColor> tint)
{
    // An empty platform still reserves a size×size blank, so rows line up.
    if (platform.isEmpty()) {
        return emptyBox(parent, size, size);
    }
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("platformImage"));
    const QString name = platformImageName(platform);
    label->setProperty("assetName", name);
    label->setFixedSize(size, size);
    // Always rendered at ratio 2, so every screen shares one cache entry per name and size. With
    // no tint the picture keeps its own colours.
    const QPixmap logo = renderSvg(QStringLiteral(":/assets/%1.svg").arg(name), size, 2.0);
    const std::optional<ColorFilter> filter = svgColor(tint);
    label->setPixmap(filter ? filter->apply(logo) : logo);
    return label;
}

// Loaded on the first call and kept for the life of the process; every caller gets the same image.
const QImage& iconHardDrive()
{
    static const QImage image(QStringLiteral(":/assets/harddrive.png"));
    return image;
}

// Draws the picture, then fills with SourceIn, so each pixel keeps its alpha but takes the filter
// colour: a half-transparent black pixel becomes a half-transparent pixel of the tint.
QPixmap ColorFilter::apply(const QPixmap& picture) const
{
    QPixmap out(picture.size());
    out.setDevicePixelRatio(picture.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawPixmap(0, 0, picture);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRect(QPoint(0, 0), picture.size()), color);
    return out;
}

std::optional<ColorFilter> svgColor(std::optional<QColor> color)
{
    if (!color) {
        return std::nullopt;
    }
    return ColorFilter{*color};
}

// Only the disabled state gets a colour: the theme's text colour at 60% of its alpha, so opaque
// text becomes alpha 0.6. An invalid theme colour gives none.
std::optional<QColor> disabledTextColor(const QWidget* context, bool enabled)
{
    if (enabled) {
        return std::nullopt;
    }
    QColor c = MyTheme::colors(context).text;
    if (!c.isValid()) {
        return std::nullopt;
    }
    c.setAlphaF(c.alphaF() * 0.6f);
    return c;
}

// The radio starts checked when value equals groupValue. onChanged receives this row's value only
// when the row turns on, never when it turns off. The dense form drops the 4 px vertical margins.
QWidget* getRadio(const QString& title, const QVariant& value, const QVariant& groupValue,
                  std::function<void(const QVariant&)> onChanged, bool dense, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("radioRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, dense ? 0 : 4, 8, dense ? 0 : 4);
    auto* label = new QLabel(title, row);
    layout->addWidget(label, 1);
    auto* radio = new QRadioButton(row);
    radio->setChecked(value == groupValue);
    layout->addWidget(radio);
    QObject::connect(radio, &QRadioButton::toggled, row, [value, onChanged = std::move(onChanged)](bool on) {
        if (on && onChanged) {
            onChanged(value);
        }
    });
    return row;
}
