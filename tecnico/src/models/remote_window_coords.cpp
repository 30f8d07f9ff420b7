/*
 * Writes a window's view of a session as hand-built JSON text and reads it back.
 * RemoteWindowCoords bundles two rectangles with a canvas and a cursor snapshot, and each part
 * writes its own object using floatText. Reading goes through checkedjson's require functions,
 * which throw on a missing key or a wrong type. remoteWindowCoordsOf builds the snapshot from a
 * live FFI bundle. It returns nothing when the displays rectangle or the frame is unknown, or when
 * a number is not finite.
 */
#include "models/remote_window_coords.h"

#include <cmath>

#include "common/checked_json.h"
#include "models/cursor_model.h"
#include "models/ffi_bundle.h"

using checkedjson::floatText;
using checkedjson::requireFloat;

namespace {

// Returns false on the first NaN or infinity; an empty list counts as finite.
bool finite(std::initializer_list<double> values)
{
    for (double v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

// Another window may know a style this one does not.
ScrollStyle scrollStyleOrAuto(const QString& name)
{
    // An unknown style name is read as scrollauto instead of failing the whole snapshot.
    try {
        return scrollStyleFromString(name);
    } catch (const ScrollStyleError&) {
        return ScrollStyle::scrollauto;
    }
}

} // namespace

CanvasCoords CanvasCoords::fromJson(const QJsonObject& json)
{
    CanvasCoords c;
    c.x = requireFloat(json, QStringLiteral("x"));
    c.y = requireFloat(json, QStringLiteral("y"));
    c.scale = requireFloat(json, QStringLiteral("scale"));
    c.scrollX = requireFloat(json, QStringLiteral("scrollX"));
    c.scrollY = requireFloat(json, QStringLiteral("scrollY"));
    c.scrollStyle = scrollStyleOrAuto(checkedjson::requireString(json, QStringLiteral("scrollStyle")));
    const QJsonObject size = checkedjson::requireObject(json.value(QStringLiteral("size")), QStringLiteral("\"size\""));
    // size is nested as its own object with "w" and "h".
    c.size = QSizeF(requireFloat(size, QStringLiteral("w")), requireFloat(size, QStringLiteral("h")));
    return c;
}

QString CanvasCoords::toJson() const
{
    // The text is built by hand so each number keeps floatText's form; the style name goes between
    // the quotes as it is.
    return QStringLiteral(R"({"x":%1,"y":%2,"scale":%3,"scrollX":%4,"scrollY":%5,"scrollStyle":"%6","size":{"w":%7,"h":%8}})")
        .arg(floatText(x), floatText(y), floatText(scale), floatText(scrollX), floatText(scrollY),
             scrollStyleName(scrollStyle), floatText(size.width()), floatText(size.height()));
}

CursorCoords CursorCoords::fromCursorModel(const CursorModel& model)
{
    return {QPointF(model.x, model.y)};
}

CursorCoords CursorCoords::fromJson(const QJsonObject& json)
{
    return {QPointF(requireFloat(json, QStringLiteral("offset_x")), requireFloat(json, QStringLiteral("offset_y")))};
}

QString CursorCoords::toJson() const
{
    return QStringLiteral(R"({"offset_x":%1,"offset_y":%2})").arg(floatText(offset.x()), floatText(offset.y()));
}

QString rectToJson(const QRectF& rect)
{
    // Width and height are written as right minus left and bottom minus top, and rectFromJson adds
    // them back onto l and t.
    return QStringLiteral(R"({"l":%1,"t":%2,"w":%3,"h":%4})")
        .arg(floatText(rect.left()), floatText(rect.top()), floatText(rect.right() - rect.left()),
             floatText(rect.bottom() - rect.top()));
}

QRectF rectFromJson(const QJsonObject& json)
{
    const double l = requireFloat(json, QStringLiteral("l"));
    const double t = requireFloat(json, QStringLiteral("t"));
    return QRectF(QPointF(l, t), QPointF(l + requireFloat(json, QStringLiteral("w")), t + requireFloat(json, QStringLiteral("h"))));
}

RemoteWindowCoords RemoteWindowCoords::fromJson(const QJsonObject& json)
{
    // Each of the four parts must be a JSON object under its key, and the quoted key is passed
    // along with that check.
    auto object = [&json](const char* key) {
        return checkedjson::requireObject(json.value(QLatin1String(key)), QStringLiteral("\"%1\"").arg(QLatin1String(key)));
    };
    return RemoteWindowCoords(rectFromJson(object("windowRect")), CanvasCoords::fromJson(object("canvas")),
                              CursorCoords::fromJson(object("cursor")), rectFromJson(object("remoteRect")));
}

RemoteWindowCoords RemoteWindowCoords::fromText(const QString& text)
{
    return fromJson(checkedjson::parseObjectKeepingLiterals(text.toUtf8(), QStringLiteral("remote window coordinates")));
}

std::optional<QString> RemoteWindowCoords::toJson() const
{
    // All seventeen numbers that are written are checked. relativeOffset is neither checked nor
    // written.
    if (!finite({windowRect.left(), windowRect.top(), windowRect.width(), windowRect.height(), canvas.x, canvas.y,
                 canvas.scale, canvas.scrollX, canvas.scrollY, canvas.size.width(), canvas.size.height(),
                 cursor.offset.x(), cursor.offset.y(), remoteRect.left(), remoteRect.top(), remoteRect.width(),
                 remoteRect.height()})) {
        return std::nullopt;
    }
    return QStringLiteral(R"({"canvas":%1,"cursor":%2,"windowRect":%3,"remoteRect":%4})")
        .arg(canvas.toJson(), cursor.toJson(), rectToJson(windowRect), rectToJson(remoteRect));
}

std::optional<QString> remoteWindowCoordsOf(FFI& ffi, const std::optional<QRectF>& windowFrame)
{
    const std::optional<QRectF> displays = ffi.ffiModel.rect;
    // This check comes before the cursor moves, so an unknown rectangle or frame leaves the cursor
    // model untouched.
    if (!displays || !windowFrame) {
        return std::nullopt;
    }
    // The move comes before the snapshot, so the cursor offset taken just below is the moved
    // position.
    ffi.cursorModel.moveLocal();
    return RemoteWindowCoords(*windowFrame, CanvasCoords::fromCanvasModel(ffi.canvasModel),
                              CursorCoords::fromCursorModel(ffi.cursorModel), *displays)
        .toJson();
}
