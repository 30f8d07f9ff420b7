#include "models/session_models.h"

#include "models/ffi_bundle.h"

ImageModel::ImageModel(FFI* parent)
    : parent(parent)
    , sessionId(parent ? parent->sessionId() : QUuid())
{
}

void ImageModel::updateUserTextureRender()
{
    placeholderCalls.record(QStringLiteral("ImageModel.updateUserTextureRender"));
}

QCoro::Task<void> ImageModel::onRgba(RgbaFrame frame)
{
    placeholderCalls.record(QStringLiteral("ImageModel.onRgba"), {frame.display(), qlonglong(frame.bytes().size())});
    frame.release();
    co_return;
}

QCoro::Task<void> ImageModel::update(QImage newImage)
{
    placeholderCalls.record(QStringLiteral("ImageModel.update"), {!newImage.isNull()});
    image = std::move(newImage);
    co_return;
}

CanvasModel::CanvasModel(FFI* parent)
    : parent(parent)
{
}

void CanvasModel::clear()
{
    placeholderCalls.record(QStringLiteral("CanvasModel.clear"));
}

QCoro::Task<void> setCanvasConfig(CanvasModel& canvas, QUuid sessionId, int display, double xCursor, double yCursor,
                                  double xCanvas, double yCanvas, double scale)
{
    canvas.placeholderCalls.record(QStringLiteral("setCanvasConfig"),
                                   {sessionId, display, xCursor, yCursor, xCanvas, yCanvas, scale});
    co_return;
}

TextureModel::TextureModel(FFI* parent)
    : parent(parent)
{
}

void TextureModel::updateCurrentDisplay(int display)
{
    placeholderCalls.record(QStringLiteral("TextureModel.updateCurrentDisplay"), {display});
}

void TextureModel::setTextureType(int display, bool gpuTexture)
{
    placeholderCalls.record(QStringLiteral("TextureModel.setTextureType"), {display, gpuTexture});
}

