// The pixel path of a session's frames: each fetched frame is decoded into the image the
// remote page paints, and released.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <span>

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
    // Frames reach the page through render textures.
    bool useTextureRender = false;
    // Run with the peer id at the first frame of a (re)connection.
    QList<std::function<void(const QString& peerId)>> callbacksOnFirstImage;

    // Decodes and shows the frame, then releases it, whatever happened.
    QCoro::Task<void> onRgba(RgbaFrame frame);
    // Only a buffer of exactly width × height × 4 bytes of the display's rectangle is decoded;
    // any other fails and leaves the image as it was.
    QCoro::Task<void> decodeAndUpdate(int display, std::span<const uint8_t> bytes);
    // False: the image belongs to a session the page no longer shows.
    using SessionCheck = std::function<bool()>;
    // A null image forgets the current one and notifies nobody.
    QCoro::Task<void> update(QImage image, SessionCheck isCurrentSession = {});
    void disposeImage()
    {
        image = QImage();
        m_spare = QImage();
    }
    // The user's choice of path, from the engine.
    void updateUserTextureRender();
    void setUseTextureRender(bool use);

Q_SIGNALS:
    void changed();

private:
    // The image shown before the current one: the next frame is decoded into its memory, so
    // frames of one size allocate nothing, and the shown image is never written to.
    QImage m_spare;
};
