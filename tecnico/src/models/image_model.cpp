/*
 * Turns the engine's RGBA frames into the session's displayed QImage. onRgba hands the frame's
 * bytes to decodeAndUpdate, which checks them against the display rectangle and decodes them into
 * the spare image's memory. update then swaps the result in and emits changed. The first non-null
 * frame after an empty image first applies the canvas's first-frame styles and sets up the cursor
 * and canvas. After each await, QPointer guards are checked because the model or its FFI parent
 * can be destroyed while suspended.
 */
#include "models/image_model.h"

#include <stdexcept>
#include <utility>

#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/canvas_model.h"
#include "models/ffi_bundle.h"
#include "models/session_log.h"
#include "utils/image.h"

// The session id is captured once at construction; a null parent leaves it a null QUuid.
ImageModel::ImageModel(FFI* parent)
    : parent(parent)
    , sessionId(parent ? parent->sessionId() : QUuid())
{
}

QCoro::Task<void> ImageModel::onRgba(RgbaFrame frame)
{
    // Exceptions derived from std::exception are logged and swallowed here, so execution always
    // reaches frame.release().
    try {
        co_await decodeAndUpdate(frame.display(), frame.bytes());
    } catch (const std::exception& e) {
        qCWarning(lcSession).noquote() << "onRgba error: " + QString::fromUtf8(e.what());
    }
    frame.release();
}

QCoro::Task<void> ImageModel::decodeAndUpdate(int display, std::span<const uint8_t> bytes)
{
    const QPointer<ImageModel> self(this);
    const QPointer<FFI> ffi = parent;
    if (!ffi) {
        co_return;
    }
    const QString peerId = ffi->id;
    const std::optional<QRectF> rect = ffi->ffiModel.pi.getDisplayRect(display);
    // A display with no rectangle gives 0 x 0, which the size check below rejects.
    const int width = rect ? int(rect->width()) : 0;
    const int height = rect ? int(rect->height()) : 0;
    // The peer's description and the engine's buffer can disagree after a resize: a shorter
    // buffer must never be read, a longer one would show garbage.
    const qint64 expected = qint64(width) * qint64(height) * 4;
    if (width <= 0 || height <= 0 || qint64(bytes.size()) != expected) {
        throw std::runtime_error(QStringLiteral("display %1 sent %2 bytes, its %3 x %4 rectangle needs %5")
                                     .arg(display)
                                     .arg(qint64(bytes.size()))
                                     .arg(width)
                                     .arg(height)
                                     .arg(width > 0 && height > 0 ? expected : 0)
                                     .toStdString());
    }
    // The spare is taken so the decode can reuse its buffer. If decoding throws, that buffer is
    // dropped and m_spare stays null, so the next frame allocates anew.
    QImage decoded = std::exchange(m_spare, QImage());
    if (!decodeImageFromPixelsInto(decoded, bytes, width, height)) {
        throw std::runtime_error(QStringLiteral("display %1: the %2 x %3 frame could not be decoded")
                                     .arg(display)
                                     .arg(width)
                                     .arg(height)
                                     .toStdString());
    }
    // The decoded frame is dropped if the model or FFI went away, or if the FFI now carries
    // another peer id.
    if (!self || !ffi || ffi->id != peerId) {
        co_return;
    }
    co_await update(std::move(decoded));
}

QCoro::Task<void> ImageModel::update(QImage newImage, SessionCheck isCurrentSession)
{
    const QPointer<ImageModel> self(this);
    // Only a non-null image with a session check given can be stale, so clearing with a null image
    // always goes through.
    const auto stale = [&newImage, &isCurrentSession] {
        return !newImage.isNull() && isCurrentSession && !isCurrentSession();
    };
    if (stale()) {
        co_return;
    }
    // First-frame setup runs only on the step from no image to an image. The FFI is checked again
    // after the first await, since it may be gone by then.
    if (image.isNull() && !newImage.isNull()) {
        const QPointer<FFI> ffi = parent;
        if (ffi) {
            co_await ffi->canvasModel.applyFirstFrameStyles();
            if (!ffi) {
                co_return;
            }
            co_await initializeCursorAndCanvas(ffi);
        }
        if (!self) {
            co_return;
        }
    }
    // Checked again because the awaits above may have let the page switch sessions.
    if (stale()) {
        co_return;
    }
    // The previous image becomes the spare for the next decode. When the new image is null, the
    // spare is cleared too, so both are released and no signal is sent.
    m_spare = std::exchange(image, std::move(newImage));
    if (image.isNull()) {
        m_spare = QImage();
    } else {
        Q_EMIT changed();
    }
}

void ImageModel::updateUserTextureRender()
{
    if (!parent) {
        return;
    }
    bool use = false;
    try {
        // If the engine read fails, the warning is logged and the current flag is kept unchanged.
        use = parent->context().engine().mainGetUseTextureRender();
    } catch (const std::exception& e) {
        qCWarning(lcSession).noquote() << "Failed to read the texture render setting: " + QString::fromUtf8(e.what());
        return;
    }
    if (use != useTextureRender) {
        useTextureRender = use;
        Q_EMIT changed();
    }
}

void ImageModel::setUseTextureRender(bool use)
{
    useTextureRender = use;
    Q_EMIT changed();
}
