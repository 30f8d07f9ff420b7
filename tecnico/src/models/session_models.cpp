#include "models/session_models.h"

#include "models/ffi_bundle.h"

namespace {

QVariant eventArg(const QJsonObject& evt)
{
    return evt.toVariantMap();
}

} // namespace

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

ShortcutModel::ShortcutModel(FFI* parent)
    : parent(parent)
{
}

void ShortcutModel::onTriggered(const QString& action)
{
    placeholderCalls.record(QStringLiteral("ShortcutModel.onTriggered"), {action});
}

void ShortcutModel::clear()
{
    placeholderCalls.record(QStringLiteral("ShortcutModel.clear"));
}

QualityMonitorModel::QualityMonitorModel(FFI* parent)
    : parent(parent)
{
}

void QualityMonitorModel::updateQualityStatus(const QJsonObject& evt)
{
    placeholderCalls.record(QStringLiteral("QualityMonitorModel.updateQualityStatus"), {eventArg(evt)});
}

RecordingModel::RecordingModel(FFI* parent)
    : parent(parent)
{
}

void RecordingModel::updateStatus(bool status)
{
    placeholderCalls.record(QStringLiteral("RecordingModel.updateStatus"), {status});
}
