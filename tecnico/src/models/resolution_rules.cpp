/*
 * Stateless choices for the Resolution submenu: whether it shows, which entry is selected, which
 * supported size fits the local screen, and what size a chosen entry asks the peer for.
 */
#include "models/resolution_rules.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

bool showResolutionsMenu(bool keyboard, bool virtualDisplay, int supportedCount, int currentDisplay)
{
    // For example, keyboard on, no virtual display and only one supported size give false.
    return keyboard && (virtualDisplay || supportedCount >= 2) && currentDisplay != -1;
}

QSize currentResolutionSize(const std::optional<QRectF>& rect, double scaleOfDisplay)
{
    if (!rect) {
        return {0, 0};
    }
    // A scale of zero or less counts as 1. A 2560x1440 rectangle at scale 1.5 gives 1706x960.
    const double s = scaleOfDisplay > 0 ? scaleOfDisplay : 1.0;
    return {int(std::trunc(rect->width() / s)), int(std::trunc(rect->height() / s))};
}

QString resolutionGroupValue(const std::optional<QString>& remembered, QSize current)
{
    if (remembered == std::optional<QString>(QStringLiteral("custom"))) {
        return QStringLiteral("custom");
    }
    return QStringLiteral("%1x%2").arg(current.width()).arg(current.height());
}

std::optional<Resolution> bestFitResolution(const std::optional<Resolution>& local, bool virtualDisplay,
                                            const QList<Resolution>& supported)
{
    if (!local) {
        return std::nullopt;
    }
    if (virtualDisplay) {
        return local;
    }
    for (const Resolution& r : supported) {
        // The first supported entry equal to the local size wins.
        if (r == *local) {
            return r;
        }
    }
    return std::nullopt;
}

bool isRemoteResolutionFitLocal(const std::optional<Resolution>& local, const std::optional<Resolution>& bestFit,
                                QSize current)
{
    if (!local || !bestFit) {
        return true;
    }
    // Only the best fit is compared with the current size; local merely has to exist.
    return bestFit->width == current.width() && bestFit->height == current.height();
}

std::optional<QSize> resolutionChoice(const QString& value, const QString& customWidth, const QString& customHeight)
{
    QString w = customWidth;
    QString h = customHeight;
    if (value != QLatin1String("custom")) {
        // "1920x1080" splits into two parts, while "1920" or "1x2x3" give no size.
        const QStringList parts = value.split(QLatin1Char('x'));
        if (parts.size() != 2) {
            return std::nullopt;
        }
        w = parts[0];
        h = parts[1];
    }
    bool okW = false;
    bool okH = false;
    const int width = w.toInt(&okW, 10);
    const int height = h.toInt(&okH, 10);
    // Both numbers are read in base 10, and zero or negative values are refused along with text.
    if (!okW || !okH || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return QSize(width, height);
}

std::optional<Resolution> parseMainDisplay(const QString& text, QString* error)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    QJsonParseError e{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &e);
    // error is written only here; empty text or a missing w or h returns nothing and leaves it as
    // it was.
    if (!doc.isObject()) {
        if (error) {
            *error = e.error != QJsonParseError::NoError ? e.errorString() : QStringLiteral("not an object");
        }
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    if (!o.contains(QStringLiteral("w")) || !o.contains(QStringLiteral("h"))) {
        return std::nullopt;
    }
    // A present but non-number w or h reads as 0.
    return Resolution{o.value(QStringLiteral("w")).toInt(), o.value(QStringLiteral("h")).toInt()};
}
