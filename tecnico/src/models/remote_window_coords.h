// What a remote-desktop window tells the others about its current tab, so a drag that leaves a
// window keeps moving the peer's pointer over another one: the window's frame, its canvas, the
// remote point under its view's top-left corner and its displays rectangle. The JSON form
// writes every number as a floating literal and refuses integers when read.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "models/view_style.h"

class CursorModel;
class FFI;
class WindowContext;

// A snapshot of a canvas model's geometry.
struct CanvasCoords {
    double x = 0;
    double y = 0;
    double scale = 1.0;
    double scrollX = 0;
    double scrollY = 0;
    ScrollStyle scrollStyle = ScrollStyle::scrollauto;
    QSizeF size{0, 0};

    // Any canvas model with the seven fields of the same names.
    template <typename Canvas>
    static CanvasCoords fromCanvasModel(const Canvas& model)
    {
        return {model.x, model.y, model.scale, model.scrollX, model.scrollY, model.scrollStyle, model.size};
    }
    // Throws JsonTypeError for a missing key or a value of another type.
    static CanvasCoords fromJson(const QJsonObject& json);
    QString toJson() const;
    friend bool operator==(const CanvasCoords&, const CanvasCoords&) = default;
};

struct CursorCoords {
    QPointF offset;

    static CursorCoords fromCursorModel(const CursorModel& model);
    static CursorCoords fromJson(const QJsonObject& json);
    QString toJson() const;
    friend bool operator==(const CursorCoords&, const CursorCoords&) = default;
};

// {"l", "t", "w", "h"}.
QString rectToJson(const QRectF& rect);
QRectF rectFromJson(const QJsonObject& json);

struct RemoteWindowCoords {
    RemoteWindowCoords() = default;
    RemoteWindowCoords(QRectF windowRect, CanvasCoords canvas, CursorCoords cursor, QRectF remoteRect)
        : windowRect(windowRect), canvas(canvas), cursor(cursor), remoteRect(remoteRect)
    {
    }

    // Physical pixels.
    QRectF windowRect;
    CanvasCoords canvas;
    CursorCoords cursor;
    // Remote pixels.
    QRectF remoteRect;
    // windowRect's top-left minus the receiving window's own; set by the receiver, never written.
    QPointF relativeOffset;

    static RemoteWindowCoords fromJson(const QJsonObject& json);
    // The whole text; throws JsonTypeError when it is no such object.
    static RemoteWindowCoords fromText(const QString& text);
    // Nothing when a value is not finite (no JSON number can carry it).
    std::optional<QString> toJson() const;
};

// What a window answers about a session it shows, with the window's frame: the cursor model first
// moves to the remote point under the view's top-left corner. Nothing when the displays
// rectangle is unknown or the frame cannot be read (a hidden window).
std::optional<QString> remoteWindowCoordsOf(FFI& ffi, const std::optional<QRectF>& windowFrame);
