// The texture path of a session's frames: per display a pixel-buffer and a GPU texture that
// the engine renders into, registered with the engine, and which one the page shows.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <optional>

#include "common/observable.h"

class FFI;
class WindowContext;

// The platform's pixel-buffer textures, one renderer per texture object.
class PixelbufferTextureRenderer {
public:
    virtual ~PixelbufferTextureRenderer() = default;
    // The new texture's id, -1 when it failed, nothing when the renderer gave no answer.
    virtual QCoro::Task<std::optional<qint64>> create(qint64 key) = 0;
    // The native pointer the engine renders into.
    virtual QCoro::Task<quint64> texturePointer(qint64 key) = 0;
    virtual QCoro::Task<void> close(qint64 key) = 0;
};

class GpuTextureRenderer {
public:
    virtual ~GpuTextureRenderer() = default;
    virtual QCoro::Task<std::optional<qint64>> registerTexture() = 0;
    // The native output handle of the texture, if the platform has one.
    virtual QCoro::Task<std::optional<quint64>> output(qint64 textureId) = 0;
    virtual QCoro::Task<void> unregister(qint64 textureId) = 0;
};

// Makes the renderers; the window's own by default, a test registers its own in the registry.
class TextureRenderers : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextureRenderers)
public:
    using QObject::QObject;
    virtual std::unique_ptr<PixelbufferTextureRenderer> pixelbuffer() = 0;
    // Nothing where the platform has no GPU renderer.
    virtual std::unique_ptr<GpuTextureRenderer> gpu() = 0;
    // The latest frame of a pixel-buffer texture; none when the renderer keeps no frames.
    virtual QImage pixelbufferFrame(qint64 textureId) const
    {
        Q_UNUSED(textureId)
        return {};
    }
};

TextureRenderers& textureRenderers(WindowContext& ctx);

// What the page shows for one display: the GPU texture's id while the engine renders the
// display there, else the pixel-buffer texture's; -1 shows none. Ids may come in any order.
class TextureControl final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextureControl)
public:
    using QObject::QObject;
    ObservableInt textureId{-1};
    qint64 rgbaTextureId = -1;
    qint64 gpuTextureId = -1;
    bool isGpuTexture = false;

    void setTextureType(bool gpu);
    void setRgbaTextureId(qint64 id);
    void setGpuTextureId(qint64 id);

private:
    void show() { textureId.setValue(int(isGpuTexture ? gpuTextureId : rgbaTextureId)); }
};

class PixelbufferTexture final {
public:
    explicit PixelbufferTexture(std::unique_ptr<PixelbufferTextureRenderer> renderer);

    qint64 textureKey = -1;
    int display = 0;
    std::optional<QUuid> sessionId;
    bool destroying = false;
    std::optional<qint64> textureId;
    std::unique_ptr<PixelbufferTextureRenderer> renderer;

    // Static: the object lives until its step is done, even when its display is dropped.
    static QCoro::Task<void> create(std::shared_ptr<PixelbufferTexture> self, int display, QUuid sessionId,
                                    QPointer<FFI> ffi);
    static QCoro::Task<void> destroy(std::shared_ptr<PixelbufferTexture> self, bool unregister, QPointer<FFI> ffi);
};

class GpuTexture final {
public:
    GpuTexture(std::unique_ptr<GpuTextureRenderer> renderer, bool supported);

    qint64 textureId = -1;
    std::optional<QUuid> sessionId;
    bool supported = false;
    bool destroying = false;
    int display = 0;
    std::optional<quint64> output;
    std::unique_ptr<GpuTextureRenderer> renderer;

    static QCoro::Task<void> create(std::shared_ptr<GpuTexture> self, int display, QUuid sessionId, QPointer<FFI> ffi);
    static QCoro::Task<void> destroy(std::shared_ptr<GpuTexture> self, bool unregister, QPointer<FFI> ffi);
};

class TextureModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextureModel)

public:
    explicit TextureModel(FFI* parent);
    ~TextureModel() override;

    QPointer<FFI> parent;
    std::map<int, std::unique_ptr<TextureControl>> controls;
    std::map<int, std::shared_ptr<PixelbufferTexture>> pixelbufferTextures;
    std::map<int, std::shared_ptr<GpuTexture>> gpuTextures;

    // Textures for the display (-1: every shown one); a single display drops the others'.
    void updateCurrentDisplay(int display);
    void setTextureType(int display, bool gpu);
    TextureControl& ensureControl(int display);
    void setRgbaTextureId(int display, qint64 id);
    void setGpuTextureId(int display, qint64 id);
    // Destroys every texture, one after the other; the maps keep their entries.
    QCoro::Task<void> onRemotePageDispose(bool unregister);
    QCoro::Task<void> onViewCameraPageDispose(bool unregister) { return onRemotePageDispose(unregister); }

Q_SIGNALS:
    // The engine rendered a new frame of the display into its texture.
    void frameArrived(int display);

private:
    void createFor(int display);
    void removeFor(int display);
};
