// The models of a session bundle that their own features fill: image, canvas, input and
// textures. Until then each takes what
// the bundle routes to it and records the call (`placeholderCalls`); the image model already
// releases every frame it is given.
#pragma once

#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "models/placeholder_log.h"
#include "models/rgba_frame.h"

class FFI;

class ImageModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageModel)
public:
    explicit ImageModel(FFI* parent);

    QPointer<FFI> parent;
    QUuid sessionId;
    // The current frame of the pixel path; null when there is none.
    QImage image;
    bool useTextureRender = false;
    QList<std::function<void(const QString& peerId)>> callbacksOnFirstImage;

    void updateUserTextureRender();
    // Decodes and shows the frame; it is released when done.
    QCoro::Task<void> onRgba(RgbaFrame frame);
    // A null image forgets the current one.
    QCoro::Task<void> update(QImage image);

    PlaceholderLog placeholderCalls;
};

// The remote image's place and scale in the view.
class CanvasModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CanvasModel)
public:
    explicit CanvasModel(FFI* parent);

    QPointer<FFI> parent;
    // The peer id of a remote-desktop session.
    QString id;
    double x = 0;
    double y = 0;
    double scale = 1.0;

    void clear();

    PlaceholderLog placeholderCalls;
};

// Stores the view's place of the session (the session option "canvas").
QCoro::Task<void> setCanvasConfig(CanvasModel& canvas, QUuid sessionId, int display, double xCursor, double yCursor,
                                  double xCanvas, double yCanvas, double scale);

class TextureModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextureModel)
public:
    explicit TextureModel(FFI* parent);

    QPointer<FFI> parent;

    void updateCurrentDisplay(int display);
    void setTextureType(int display, bool gpuTexture);

    PlaceholderLog placeholderCalls;
};

