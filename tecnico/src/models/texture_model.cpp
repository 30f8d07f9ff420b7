/*
 * Keeps one pixel-buffer texture and one GPU texture for each remote display, plus a
 * TextureControl per display recording the type and ids. textureRenderers registers one
 * WindowTextureRenderers in the window context on first use. Its pixel-buffer renderers share a
 * store from texture id to frame: the engine fills each frame through a sink on its own thread,
 * and pixelbufferFrame reads it. TextureModel starts creation and destruction as detached
 * coroutines. Creation asks the renderer for an id and pointer, then registers them with the
 * platform. Destruction unregisters, waits, then closes.
 */
#include "models/texture_model.h"

#include <QImage>
#include <QtGlobal>

#include <cstring>
#include <mutex>

#include <vector>

#include "common/detached.h"
#include "common/object_registry.h"
#include "common/platform_model.h"
#include "common/shared_state.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "dazavozovaz/engine_abi.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/session_log.h"

namespace {

// The engine is told to stop rendering before the renderer lets the texture go.
constexpr int kUnregisterWaitMs = 100;

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// The largest frame side a pixel buffer takes.
constexpr int kMaxFrameSide = 16384;

// One pixel-buffer texture's latest frame, written by the engine on its own thread.
class PixelbufferFrame final {
public:
    // The sink carries this object's address as user, which is why copying is deleted: the engine
    // calls deliver with that pointer for as long as the sink is open.
    PixelbufferFrame()
    {
        sink.struct_size = sizeof(dz_pixelbuffer_sink);
        sink.version = DZ_PIXELBUFFER_SINK_VERSION;
        sink.user = this;
        sink.deliver = &PixelbufferFrame::deliver;
    }
    PixelbufferFrame(const PixelbufferFrame&) = delete;
    PixelbufferFrame& operator=(const PixelbufferFrame&) = delete;

    dz_pixelbuffer_sink sink{};

    // The returned QImage shares its data with m_image, so while a caller keeps it m_image is not
    // detached, and the next deliver writes into a fresh image rather than the one on show.
    QImage image() const
    {
        std::lock_guard lock(m_mutex);
        return m_image;
    }

private:
    // The engine's frame is checked against its stated size before a byte is read.
    static bool deliver(void* user, const uint8_t* rgba, size_t length, int32_t width, int32_t height, int32_t stride)
    {
        // Example: width 1920, height 1080 and stride 7680 need a length of at least 7680 × 1080 =
        // 8294400 bytes. A stride below width × 4, or any non-positive size, refuses the frame.
        if (!user || !rgba || width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide ||
            qint64(stride) < qint64(width) * 4 || length < size_t(stride) * size_t(height)) {
            return false;
        }
        auto* self = static_cast<PixelbufferFrame*>(user);
        std::lock_guard lock(self->m_mutex);
        // A frame the view still holds is left to it: the next one goes into a new image.
        if (self->m_image.width() != width || self->m_image.height() != height || !self->m_image.isDetached()) {
            self->m_image = QImage(width, height, QImage::Format_RGBA8888);
            if (self->m_image.isNull()) {
                return false;
            }
        }
        // Each row copies only width × 4 bytes from the start of its stride, leaving out any
        // padding the engine puts at the end of a row.
        for (int y = 0; y < height; ++y) {
            std::memcpy(self->m_image.scanLine(y), rgba + size_t(y) * size_t(stride), size_t(width) * 4);
        }
        return true;
    }

    mutable std::mutex m_mutex;
    QImage m_image;
};

// The window's pixel buffers by texture id; ids count up.
struct PixelbufferStore {
    // Ids start at 1 and count up; an erased id is never handed out again.
    qint64 nextId = 1;
    std::map<qint64, std::shared_ptr<PixelbufferFrame>> frames;
};

// The window's own pixel buffers: one engine sink per texture, which the engine fills while the
// texture is registered for a display.
class WindowPixelbufferRenderer final : public PixelbufferTextureRenderer {
public:
    WindowPixelbufferRenderer(std::shared_ptr<PixelbufferStore> store, PlatformFFI::SinkOpen open,
                              PlatformFFI::SinkClose close)
        : m_store(std::move(store))
        , m_open(open)
        , m_close(close)
    {
    }
    ~WindowPixelbufferRenderer() override
    {
        // release erases the entry it is given, so the loop ends once each open sink has been
        // closed.
        while (!m_textures.empty()) {
            release(m_textures.begin()->first);
        }
    }
    QCoro::Task<std::optional<qint64>> create(qint64 key) override
    {
        // Creating again for a key first closes that key's sink and drops its frame from the
        // store, so a key never holds two sinks.
        release(key);
        Texture t;
        t.id = m_store->nextId++;
        t.frame = std::make_shared<PixelbufferFrame>();
        // Without an open function the handle stays 0, and texturePointer then reports 0 for this
        // key.
        t.handle = m_open ? m_open(&t.frame->sink) : 0;
        // This store entry is what pixelbufferFrame looks up by texture id.
        m_store->frames[t.id] = t.frame;
        const qint64 id = t.id;
        m_textures.emplace(key, std::move(t));
        co_return std::optional<qint64>(id);
    }
    QCoro::Task<quint64> texturePointer(qint64 key) override
    {
        const auto it = m_textures.find(key);
        co_return it == m_textures.end() ? quint64(0) : quint64(it->second.handle);
    }
    QCoro::Task<void> close(qint64 key) override
    {
        release(key);
        co_return;
    }

private:
    struct Texture {
        qint64 id = -1;
        std::shared_ptr<PixelbufferFrame> frame;
        uint64_t handle = 0;
    };

    // After the engine's close returns nothing writes into the frame any more.
    void release(qint64 key)
    {
        const auto it = m_textures.find(key);
        if (it == m_textures.end()) {
            return;
        }
        // The engine's close comes before the frame leaves the store and the map, so the frame is
        // not freed while the engine could still write into it.
        if (it->second.handle != 0 && m_close) {
            m_close(it->second.handle);
        }
        m_store->frames.erase(it->second.id);
        m_textures.erase(it);
    }

    std::shared_ptr<PixelbufferStore> m_store;
    PlatformFFI::SinkOpen m_open;
    PlatformFFI::SinkClose m_close;
    std::map<qint64, Texture> m_textures;
};

class WindowTextureRenderers final : public TextureRenderers {
public:
    explicit WindowTextureRenderers(PlatformFFI& platform)
        : m_open(platform.pixelbufferSinkOpen())
        , m_close(platform.pixelbufferSinkClose())
    {
    }
    std::unique_ptr<PixelbufferTextureRenderer> pixelbuffer() override
    {
        // Every pixel-buffer renderer of the window shares the one store, so texture ids are
        // unique across all of them.
        return std::make_unique<WindowPixelbufferRenderer>(m_store, m_open, m_close);
    }
    // A null GPU renderer makes every GpuTexture unsupported, since its constructor needs both
    // canRender and a renderer.
    std::unique_ptr<GpuTextureRenderer> gpu() override { return nullptr; }
    QImage pixelbufferFrame(qint64 textureId) const override
    {
        const auto it = m_store->frames.find(textureId);
        return it == m_store->frames.end() ? QImage() : it->second->image();
    }

private:
    std::shared_ptr<PixelbufferStore> m_store = std::make_shared<PixelbufferStore>();
    PlatformFFI::SinkOpen m_open;
    PlatformFFI::SinkClose m_close;
};

QString peerOf(const QPointer<FFI>& ffi)
{
    return ffi ? ffi->id : QString();
}

} // namespace

TextureRenderers& textureRenderers(WindowContext& ctx)
{
    if (auto* registered = ctx.registry().find<TextureRenderers>()) {
        return *registered;
    }
    return *ctx.registry().adopt<TextureRenderers>(std::make_unique<WindowTextureRenderers>(ctx.platformFFI()));
}

void TextureControl::setTextureType(bool gpu)
{
    isGpuTexture = gpu;
    show();
}

void TextureControl::setRgbaTextureId(qint64 id)
{
    rgbaTextureId = id;
    show();
}

void TextureControl::setGpuTextureId(qint64 id)
{
    gpuTextureId = id;
    show();
}

PixelbufferTexture::PixelbufferTexture(std::unique_ptr<PixelbufferTextureRenderer> r)
    : renderer(std::move(r))
{
}

QCoro::Task<void> PixelbufferTexture::create(std::shared_ptr<PixelbufferTexture> self, int d, QUuid session,
                                             QPointer<FFI> ffi)
{
    // Without a session object or a renderer nothing is created, and textureKey stays as it was,
    // so destroy later returns early.
    if (!ffi || !self->renderer) {
        co_return;
    }
    self->display = d;
    self->textureKey = ffi->context().engine().getNextTextureKey();
    self->sessionId = session;
    const std::optional<qint64> id = co_await self->renderer->create(self->textureKey);
    if (!id) {
        co_return;
    }
    self->textureId = *id;
    // An id of -1 stands for no texture: it is stored, but nothing goes to the model or the
    // platform.
    if (*id == -1) {
        co_return;
    }
    // The FFI pointer is checked again after each co_await, because the object may have been
    // deleted while the coroutine was suspended.
    if (ffi) {
        ffi->textureModel.setRgbaTextureId(d, *id);
    }
    const quint64 pointer = co_await self->renderer->texturePointer(self->textureKey);
    if (!ffi) {
        co_return;
    }
    ffi->context().platformFFI().registerPixelbufferTexture(session, d, pointer);
    qCDebug(lcSession).noquote() << QStringLiteral("create pixelbuffer texture: peerId: %1 display:%2, textureId:%3, "
                                                   "texturePtr:%4")
                                        .arg(ffi->id)
                                        .arg(d)
                                        .arg(*id)
                                        .arg(pointer);
}

QCoro::Task<void> PixelbufferTexture::destroy(std::shared_ptr<PixelbufferTexture> self, bool unregister,
                                              QPointer<FFI> ffi)
{
    // Destruction is skipped while another destroy of the same texture is running, and when the
    // texture never got a key or a session.
    if (self->destroying || self->textureKey == -1 || !self->sessionId) {
        co_return;
    }
    self->destroying = true;
    // Registering pointer 0 detaches the texture from the display before the renderer closes it;
    // the wait then runs on the window clock.
    if (unregister && ffi) {
        ffi->context().platformFFI().registerPixelbufferTexture(*self->sessionId, self->display, 0);
        QPointer<WindowClock> clock(&ffi->context().clock());
        co_await clock->sleep(kUnregisterWaitMs);
    }
    co_await self->renderer->close(self->textureKey);
    // Resetting the key makes a second destroy return early until the texture is created again.
    self->textureKey = -1;
    self->destroying = false;
    qCDebug(lcSession).noquote() << QStringLiteral("destroy pixelbuffer texture: peerId: %1 display:%2, textureId:%3")
                                        .arg(peerOf(ffi))
                                        .arg(self->display)
                                        .arg(self->textureId.value_or(-1));
}

GpuTexture::GpuTexture(std::unique_ptr<GpuTextureRenderer> r, bool canRender)
    : supported(canRender && r)
    , renderer(std::move(r))
{
}

QCoro::Task<void> GpuTexture::create(std::shared_ptr<GpuTexture> self, int d, QUuid session, QPointer<FFI> ffi)
{
    if (!self->supported || !ffi) {
        co_return;
    }
    self->sessionId = session;
    self->display = d;
    // A renderer that throws is logged and left half set up; the exception does not reach the
    // detached runner.
    try {
        const std::optional<qint64> id = co_await self->renderer->registerTexture();
        if (!id) {
            co_return;
        }
        self->textureId = *id;
        if (ffi) {
            ffi->textureModel.setGpuTextureId(d, *id);
        }
        self->output = co_await self->renderer->output(*id);
        if (!ffi) {
            co_return;
        }
        // An empty output means nothing is registered with the platform, although the id is
        // already on the model.
        if (self->output) {
            ffi->context().platformFFI().registerGpuTexture(session, d, *self->output);
        }
        qCDebug(lcSession).noquote() << QStringLiteral("create gpu texture: peerId: %1 display:%2, textureId:%3, "
                                                       "output:%4")
                                            .arg(ffi->id)
                                            .arg(d)
                                            .arg(*id)
                                            .arg(self->output ? QString::number(*self->output) : QStringLiteral("null"));
    } catch (const std::exception& e) {
        qCWarning(lcSession).noquote() << "Failed to register gpu texture:" + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> GpuTexture::destroy(std::shared_ptr<GpuTexture> self, bool unregister, QPointer<FFI> ffi)
{
    if (self->destroying || !self->supported || !self->sessionId || self->textureId == -1) {
        co_return;
    }
    self->destroying = true;
    if (unregister && ffi) {
        ffi->context().platformFFI().registerGpuTexture(*self->sessionId, self->display, 0);
        QPointer<WindowClock> clock(&ffi->context().clock());
        co_await clock->sleep(kUnregisterWaitMs);
    }
    // The id is kept here for the log line, since textureId is reset to -1 before it.
    const qint64 had = self->textureId;
    co_await self->renderer->unregister(had);
    self->textureId = -1;
    self->destroying = false;
    qCDebug(lcSession).noquote() << QStringLiteral("destroy gpu texture: peerId: %1 display:%2, textureId:%3, output:%4")
                                        .arg(peerOf(ffi))
                                        .arg(self->display)
                                        .arg(had)
                                        .arg(self->output ? QString::number(*self->output) : QStringLiteral("null"));
}

TextureModel::TextureModel(FFI* parent)
    : parent(parent)
{
}

TextureModel::~TextureModel() = default;

void TextureModel::createFor(int d)
{
    FFI& ffi = *parent;
    // The map entry is added before the detached create runs, so a second call for the same
    // display does not start a second creation.
    if (!pixelbufferTextures.contains(d)) {
        auto texture = std::make_shared<PixelbufferTexture>(textureRenderers(ffi.context()).pixelbuffer());
        pixelbufferTextures.emplace(d, texture);
        runDetached(PixelbufferTexture::create(texture, d, ffi.sessionId(), parent),
                    QStringLiteral("Failed to create the pixel-buffer texture of display %1: ").arg(d));
    }
    if (!gpuTextures.contains(d)) {
        bool canRender = false;
        try {
            // If the engine throws, canRender stays false and the GPU texture is created
            // unsupported.
            canRender = ffi.context().engine().mainHasGpuTextureRender();
        } catch (const std::exception& e) {
            qCWarning(lcSession).noquote() << "Failed to ask for GPU textures: " + QString::fromUtf8(e.what());
        }
        auto texture = std::make_shared<GpuTexture>(textureRenderers(ffi.context()).gpu(), canRender);
        gpuTextures.emplace(d, texture);
        runDetached(GpuTexture::create(texture, d, ffi.sessionId(), parent),
                    QStringLiteral("Failed to create the GPU texture of display %1: ").arg(d));
    }
}

void TextureModel::removeFor(int d)
{
    controls.erase(d);
    // The entry leaves the map at once, while the detached destroy keeps the texture alive through
    // the shared pointer it holds.
    if (const auto it = pixelbufferTextures.find(d); it != pixelbufferTextures.end()) {
        runDetached(PixelbufferTexture::destroy(it->second, true, parent),
                    QStringLiteral("Failed to destroy the pixel-buffer texture of display %1: ").arg(d));
        pixelbufferTextures.erase(it);
    }
    if (const auto it = gpuTextures.find(d); it != gpuTextures.end()) {
        runDetached(GpuTexture::destroy(it->second, true, parent),
                    QStringLiteral("Failed to destroy the GPU texture of display %1: ").arg(d));
        gpuTextures.erase(it);
    }
}

void TextureModel::updateCurrentDisplay(int d)
{
    if (!parent) {
        return;
    }
    const PeerInfo& pi = parent->ffiModel.pi;
    // With -1 every currently shown display gets textures and none are removed. For example, three
    // shown displays get createFor(0), (1) and (2).
    if (d == -1) {
        const int shown = int(pi.getCurDisplays().size());
        for (int i = 0; i < shown; ++i) {
            createFor(i);
        }
        return;
    }
    // Otherwise only d keeps its textures. With three displays and d = 1, displays 0 and 2 are
    // removed.
    createFor(d);
    const int count = int(pi.displays.size());
    for (int i = 0; i < count; ++i) {
        if (i != d) {
            removeFor(i);
        }
    }
}

void TextureModel::setTextureType(int d, bool gpu)
{
    qCDebug(lcSession).noquote() << QStringLiteral("setTextureType: display=%1, isGpuTexture=%2").arg(d).arg(boolText(gpu));
    ensureControl(d).setTextureType(gpu);
    Q_EMIT frameArrived(d);
    // With multiple UI sessions only d's control changes; otherwise the current display's control
    // takes the same type. If the current-display state is missing, that step is skipped.
    if (!parent || parent->ffiModel.pi.isSupportMultiUiSession) {
        return;
    }
    int current = 0;
    try {
        current = CurrentDisplayState::find(parent->context(), parent->id).value();
    } catch (const SharedStateMissing&) {
        return;
    }
    if (current != d) {
        qCDebug(lcSession).noquote()
            << QStringLiteral("setTextureType: currentDisplay=%1, isGpuTexture=%2").arg(current).arg(boolText(gpu));
        ensureControl(current).setTextureType(gpu);
    }
}

TextureControl& TextureModel::ensureControl(int d)
{
    // operator[] inserts an empty slot for a new display, which is then filled, so each display
    // has at most one control.
    auto& slot = controls[d];
    if (!slot) {
        slot = std::make_unique<TextureControl>();
    }
    return *slot;
}

void TextureModel::setRgbaTextureId(int d, qint64 id)
{
    ensureControl(d).setRgbaTextureId(id);
}

void TextureModel::setGpuTextureId(int d, qint64 id)
{
    ensureControl(d).setGpuTextureId(id);
}

QCoro::Task<void> TextureModel::onRemotePageDispose(bool unregister)
{
    const QPointer<FFI> ffi = parent;
    if (!ffi) {
        co_return;
    }
    // The shared pointers are copied out first because each co_await below suspends, and removeFor
    // may erase map entries in the meantime.
    std::vector<std::shared_ptr<PixelbufferTexture>> pixelbuffers;
    for (const auto& [d, t] : pixelbufferTextures) {
        pixelbuffers.push_back(t);
    }
    std::vector<std::shared_ptr<GpuTexture>> gpus;
    for (const auto& [d, t] : gpuTextures) {
        gpus.push_back(t);
    }
    // Destroys run one after another, pixel buffers before GPU textures. With unregister, each one
    // that is not skipped waits its own delay.
    for (const auto& t : pixelbuffers) {
        co_await PixelbufferTexture::destroy(t, unregister, ffi);
    }
    for (const auto& t : gpus) {
        co_await GpuTexture::destroy(t, unregister, ffi);
    }
}
