/*
 * Reads the peer's description from JSON: display objects, "displays" and "resolutions" sent as
 * JSON text, and flags in platformAdditions. It also answers which display is shown and computes
 * display rectangles. Malformed numbers fall back to defaults, while malformed text or list shapes
 * throw std::invalid_argument.
 */
#include "models/peer_info.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "models/checked_number.h"
#include "models/session_log.h"

namespace {

// Halves away from zero.
int roundHalfAway(double v)
{
    // std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return int(std::round(v));
}

// Renders any JSON value as text. Strings come out without quotes, so "960" and 960 both read as
// 960.
QString jsonValueText(const QJsonValue& v)
{
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble()) {
        // A number cannot be a document on its own, so it is written inside a one-element array
        // and the brackets are cut: [1.5] gives 1.5.
        return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }
    if (v.isBool()) {
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (v.isNull()) {
        return QStringLiteral("null");
    }
    // Any other value is written compactly. An undefined value reads as an empty object here,
    // giving "{}".
    return QString::fromUtf8(
        (v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject())).toJson(QJsonDocument::Compact));
}

// A whole JSON number, or a decimal text; nothing otherwise.
std::optional<int> wholeNumber(const QJsonValue& v)
{
    try {
        // Only std::invalid_argument becomes nothing; any other exception passes through.
        return checkedWholeNumber(v, "value");
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

QJsonValue decodeJsonText(const QJsonValue& value, const char* what)
{
    if (!value.isString()) {
        throw std::invalid_argument(std::string(what) + " is not a text");
    }
    QJsonParseError error{};
    const QByteArray bytes = value.toString().toUtf8();
    // QJsonDocument holds only arrays and objects; wrap the text to read any value.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + bytes + "]", &error);
    // A size of exactly one rejects text such as "1,2", which parses as two elements. Empty text
    // gives "[]" with no element, so it throws too.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        throw std::invalid_argument(std::string(what) + " is not JSON: " + error.errorString().toStdString());
    }
    return doc.array().first();
}

} // namespace

bool PeerDisplay::isOriginalResolution() const
{
    // Example: original 1920x1080 at scale 1.5 matches only width 2880 and height 1620. An
    // original size of -1 gives negative products, which a positive size never equals.
    const double s = effectiveScale();
    return width == roundHalfAway(originalWidth * s) && height == roundHalfAway(originalHeight * s);
}

QString Resolution::toString() const
{
    return QStringLiteral("Resolution(%1,%2)").arg(width).arg(height);
}

std::optional<PeerDisplay> PeerInfo::tryGetDisplay() const
{
    if (displays.isEmpty()) {
        return std::nullopt;
    }
    // Any other index, -1 included, falls back to the first display.
    if (currentDisplay >= 0 && currentDisplay < displays.size()) {
        return displays.at(currentDisplay);
    }
    return displays.first();
}

bool PeerInfo::cursorEmbedded() const
{
    const std::optional<PeerDisplay> d = tryGetDisplay();
    return d && d->cursorEmbedded;
}

QList<PeerDisplay> PeerInfo::getCurDisplays() const
{
    // -1 means all displays are shown.
    if (currentDisplay == -1) {
        return displays;
    }
    if (currentDisplay >= 0 && currentDisplay < displays.size()) {
        return {displays.at(currentDisplay)};
    }
    // An index out of range other than -1 gives an empty list.
    return {};
}

std::optional<PeerDisplay> PeerInfo::tryGetDisplayIfNotAllDisplay(std::optional<int> display) const
{
    if (displays.isEmpty()) {
        return std::nullopt;
    }
    // Without an argument the shown index is used, so -1 (all shown) gives nothing.
    const int index = display.value_or(currentDisplay);
    if (index < 0 || index >= displays.size()) {
        return std::nullopt;
    }
    return displays.at(index);
}

std::optional<QRectF> PeerInfo::getDisplayRect(int display) const
{
    const std::optional<PeerDisplay> d = tryGetDisplayIfNotAllDisplay(display);
    if (!d) {
        return std::nullopt;
    }
    // The rectangle uses the captured size, not divided by the scale.
    return QRectF(d->x, d->y, d->width, d->height);
}

double PeerInfo::scaleOfDisplay(int display) const
{
    if (display < 0 || display >= displays.size()) {
        return 1.0;
    }
    return displays.at(display).effectiveScale();
}

bool PeerInfo::isWayland() const
{
    const QJsonValue v = platformAdditions.value(QStringLiteral("is_wayland"));
    return v.isBool() && v.toBool();
}

bool PeerInfo::isInstalled() const
{
    // A peer on any other platform always counts as installed. On Windows the flag must be a true
    // boolean.
    if (platform != QLatin1String("Windows")) {
        return true;
    }
    const QJsonValue v = platformAdditions.value(QStringLiteral("is_installed"));
    return v.isBool() && v.toBool();
}

bool PeerInfo::isAmyuniIdd() const
{
    // A missing key reads as empty text and gives false.
    return platformAdditions.value(QStringLiteral("idd_impl")).toString() == QLatin1String("amyuni_idd");
}

bool PeerInfo::isTalvorenIdd() const
{
    return platformAdditions.value(QStringLiteral("idd_impl")).toString() == QLatin1String("talvoren_idd");
}

int PeerInfo::amyuniVirtualDisplayCount() const
{
    // A missing value, or one that is not a whole number, counts as 0.
    return wholeNumber(platformAdditions.value(QStringLiteral("amyuni_virtual_displays"))).value_or(0);
}

QList<int> PeerInfo::TalvorenVirtualDisplays() const
{
    QList<int> out;
    // A value that is not an array gives an empty loop, and elements that are not whole numbers
    // are skipped.
    for (const QJsonValue& v : platformAdditions.value(QStringLiteral("talvoren_virtual_displays")).toArray()) {
        if (const std::optional<int> n = wholeNumber(v)) {
            out << *n;
        }
    }
    return out;
}

PeerDisplay evtToDisplay(const QJsonObject& evt)
{
    PeerDisplay d;
    // A missing or non-numeric coordinate reads as 0.
    d.x = evt.value(QStringLiteral("x")).toDouble(0);
    d.y = evt.value(QStringLiteral("y")).toDouble(0);
    // Width and height keep the 1080x720 defaults unless they are whole numbers.
    if (const std::optional<int> w = wholeNumber(evt.value(QStringLiteral("width")))) {
        d.width = *w;
    }
    if (const std::optional<int> h = wholeNumber(evt.value(QStringLiteral("height")))) {
        d.height = *h;
    }
    const QJsonValue embedded = evt.value(QStringLiteral("cursor_embedded"));
    // Only the number 1 counts; a boolean true does not.
    d.cursorEmbedded = embedded.isDouble() && embedded.toDouble() == 1;
    d.originalWidth = wholeNumber(evt.value(QStringLiteral("original_width"))).value_or(-1);
    d.originalHeight = wholeNumber(evt.value(QStringLiteral("original_height"))).value_or(-1);
    const QJsonValue scaled = evt.value(QStringLiteral("scaled_width"));
    if (!scaled.isUndefined()) {
        // scaled_width may come as a number or as text. Both are rendered to text and read the
        // same way.
        const QString text = jsonValueText(scaled);
        const std::optional<int> s = wholeNumber(QJsonValue(text));
        if (s && *s > 0 && d.width > 0) {
            // Example: width 1920 and scaled_width 1280 give scale 1.5. A scaled width above the
            // width would give a scale below 1, which is raised to 1.
            d.scale = std::max(1.0, double(d.width) / double(*s));
        } else {
            // The scale stays at its default 1.0 when either value is unusable.
            qCInfo(lcSession).noquote() << QStringLiteral("Invalid scaled_width (%1) or width (%2), using default scale 1.0")
                                               .arg(text)
                                               .arg(d.width);
        }
    }
    return d;
}

QList<PeerDisplay> displaysFromText(const QJsonValue& displays)
{
    // The field carries JSON text that has to be parsed, not an array.
    const QJsonValue decoded = decodeJsonText(displays, "displays");
    if (!decoded.isArray()) {
        throw std::invalid_argument("displays is not a list");
    }
    QList<PeerDisplay> out;
    // A single element that is not an object aborts the whole list.
    for (const QJsonValue& v : decoded.toArray()) {
        if (!v.isObject()) {
            throw std::invalid_argument("a display is not an object");
        }
        out << evtToDisplay(v.toObject());
    }
    return out;
}

QList<Resolution> parseResolutions(const QJsonValue& value)
{
    QJsonValue decoded = decodeJsonText(value, "resolutions");
    if (decoded.isObject()) {
        // The object form is unwrapped. If it has no "resolutions" key, the undefined value then
        // fails the list check.
        decoded = decoded.toObject().value(QStringLiteral("resolutions"));
    }
    if (!decoded.isArray()) {
        throw std::invalid_argument("resolutions is not a list");
    }
    QList<Resolution> out;
    for (const QJsonValue& v : decoded.toArray()) {
        if (!v.isObject()) {
            throw std::invalid_argument("a resolution is not an object");
        }
        const QJsonValue w = v.toObject().value(QStringLiteral("width"));
        const QJsonValue h = v.toObject().value(QStringLiteral("height"));
        // Integers only: a text or a fraction is not a size.
        const auto integer = [](const QJsonValue& j) -> std::optional<int> {
            return j.isDouble() ? wholeNumber(j) : std::nullopt;
        };
        const std::optional<int> width = integer(w);
        const std::optional<int> height = integer(h);
        // Missing, fractional or non-positive pairs are dropped silently, whereas entries that are
        // not objects throw.
        if (width && height && *width > 0 && *height > 0) {
            out << Resolution{*width, *height};
        }
    }
    // Sorted by width and then by height, both descending. The sort is stable and duplicates are
    // kept. Example: 1920x1080, 2560x1440, 1920x1200 becomes 2560x1440, 1920x1200, 1920x1080.
    std::stable_sort(out.begin(), out.end(), [](const Resolution& a, const Resolution& b) {
        return a.width != b.width ? a.width > b.width : a.height > b.height;
    });
    return out;
}

std::optional<QRectF> displaysBoundingRect(const QList<PeerDisplay>& displays, bool divideByScale)
{
    if (displays.isEmpty()) {
        return std::nullopt;
    }
    // Left and top start from the first display, and right and bottom are set from it through
    // `first`. Starting from 0 would be wrong when every display lies at negative coordinates.
    double left = displays.first().x;
    double top = displays.first().y;
    double right = 0;
    double bottom = 0;
    bool first = true;
    for (const PeerDisplay& d : displays) {
        double w = d.width;
        double h = d.height;
        if (divideByScale) {
            // Example: a width of 1366 at scale 1.5 gives 910.67, truncated to 910.
            w = std::trunc(w / d.effectiveScale());
            h = std::trunc(h / d.effectiveScale());
        }
        left = std::min(left, d.x);
        top = std::min(top, d.y);
        right = first ? d.x + w : std::max(right, d.x + w);
        bottom = first ? d.y + h : std::max(bottom, d.y + h);
        first = false;
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}
