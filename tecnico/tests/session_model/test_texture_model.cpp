// Render textures per display: the control's invariant, creation and removal with the
// engine's registration and the 100 ms wait, no GPU, and a renderer that fails.
#include <gtest/gtest.h>

#include "canvas_fixture.h"
#include "common/shared_state.h"
#include "models/texture_model.h"
#include "qt_printers.h"

using canvastest::CanvasTest;
using testsupport::spinUntil;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

// Renderers that record what they are asked, in one log.
struct FakeRenderers final : TextureRenderers {
    // One log shared by both renderer kinds, in call order.
    QStringList log;
    // What the next pixel-buffer creation answers; nothing: the next id counting from 5.
    std::optional<std::optional<qint64>> pixelAnswer;
    // When false, output() answers no handle.
    bool gpuHasOutput = true;
    // Both kinds draw from this one counter, so three pixel-buffer creations get ids 5, 6 and 7.
    qint64 nextId = 5;

    struct Pixel final : PixelbufferTextureRenderer {
        FakeRenderers& r;
        explicit Pixel(FakeRenderers& r) : r(r) {}
        QCoro::Task<std::optional<qint64>> create(qint64 key) override
        {
            r.log << QStringLiteral("pixel create %1").arg(key);
            std::optional<qint64> id = r.pixelAnswer ? *r.pixelAnswer : std::optional<qint64>(r.nextId++);
            co_return std::optional<qint64>(id);
        }
        // The pointer is derived from the key, so each texture's pointer differs and none is 0.
        QCoro::Task<quint64> texturePointer(qint64 key) override { co_return quint64(0x1000 + key); }
        QCoro::Task<void> close(qint64 key) override
        {
            r.log << QStringLiteral("pixel close %1").arg(key);
            co_return;
        }
    };
    struct Gpu final : GpuTextureRenderer {
        FakeRenderers& r;
        explicit Gpu(FakeRenderers& r) : r(r) {}
        QCoro::Task<std::optional<qint64>> registerTexture() override
        {
            r.log << QStringLiteral("gpu register");
            co_return std::optional<qint64>(r.nextId++);
        }
        QCoro::Task<std::optional<quint64>> output(qint64 id) override
        {
            // Textures that have an output are registered with the engine under 0x2000 plus their
            // id.
            co_return r.gpuHasOutput ? std::optional<quint64>(0x2000 + id) : std::nullopt;
        }
        QCoro::Task<void> unregister(qint64 id) override
        {
            r.log << QStringLiteral("gpu unregister %1").arg(id);
            co_return;
        }
    };

    // Each call returns a new renderer bound to this object's log and counters.
    std::unique_ptr<PixelbufferTextureRenderer> pixelbuffer() override { return std::make_unique<Pixel>(*this); }
    std::unique_ptr<GpuTextureRenderer> gpu() override { return std::make_unique<Gpu>(*this); }
};

class Textures : public CanvasTest {
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        // The texture model finds the renderers in the registry. The registry holds only this
        // pointer, so the member must outlive the test.
        ctx().registry().put<TextureRenderers>(&renderers);
        // The engine's two registration functions are watched so their calls can be read back by
        // registrations().
        overrides.watch("session_register_pixelbuffer_texture");
        overrides.watch("session_register_gpu_texture");
        ffi->id = "111";
        // Three displays, 0 to 2. updateCurrentDisplay(-1) makes a texture for each of them.
        ffi->ffiModel.pi.displays = {PeerDisplay{0, 0, 10, 10}, PeerDisplay{10, 0, 10, 10}, PeerDisplay{20, 0, 10, 10}};
    }
    TextureModel& textures() { return ffi->textureModel; }
    QJsonObject registered() { return StandIn::session(ffi->sessionId())["textures"].toObject(); }
    // The engine registrations so far: display and pointer (0: unregistered).
    QStringList registrations(const char* function)
    {
        QStringList out;
        for (const auto& c : overrides.calls(function)) {
            out << QString::fromStdString(c[1] + "=" + c[2]);
        }
        return out;
    }

    FakeRenderers renderers;
};

} // namespace

TEST(TextureControl, ShowsTheTextureOfItsKindWhateverTheOrder)
{
    TextureControl c;
    QList<int> shown;
    QObject::connect(&c.textureId, &ObservableInt::valueChanged, [&](int v) { shown << v; });
    c.setRgbaTextureId(5);
    c.setTextureType(true);
    c.setGpuTextureId(7);
    c.setTextureType(false);
    // The id shown follows the chosen kind. rgba 5 shows 5. Switching to GPU with no GPU id yet
    // shows -1. GPU 7 then shows 7, and switching back shows 5 again.
    EXPECT_EQ(shown, (QList<int>{5, -1, 7, 5}));

    TextureControl early;
    early.setTextureType(true);
    // The GPU kind was chosen first, so the rgba id does not show.
    early.setRgbaTextureId(3);
    EXPECT_EQ(early.textureId.value(), -1) << "the GPU id has not come yet";
    early.setGpuTextureId(9);
    EXPECT_EQ(early.textureId.value(), 9);
}

TEST_F(Textures, ASingleDisplayDropsTheOthersAfterUnregisteringThem)
{
    ffi->ffiModel.pi.currentDisplay = -1;
    // Display -1 means all displays, so every one gets a texture.
    textures().updateCurrentDisplay(-1);
    ASSERT_TRUE(spinUntil([&] { return registered().size() == 3; }));
    // Three pixel-buffer creations took 5, 6 and 7, so display 2 got 7.
    EXPECT_EQ(textures().ensureControl(2).textureId.value(), 7);
    EXPECT_EQ(registered()["1"].toObject()["kind"], "pixelbuffer");
    // No GPU in the stand-in: the objects exist, nothing is registered.
    EXPECT_EQ(textures().gpuTextures.size(), 3u);
    EXPECT_FALSE(textures().gpuTextures.at(0)->supported);
    EXPECT_FALSE(renderers.log.contains("gpu register"));
    const qint64 key0 = textures().pixelbufferTextures.at(0)->textureKey;
    const qint64 key2 = textures().pixelbufferTextures.at(2)->textureKey;
    // Calls and log are cleared so only the effects of the switch are checked.
    overrides.clearCalls();
    renderers.log.clear();

    textures().updateCurrentDisplay(1);
    // Displays 0 and 2 are unregistered with pointer 0 before they are dropped, and display 1
    // keeps its texture.
    EXPECT_EQ(registrations("session_register_pixelbuffer_texture"), (QStringList{"0=0", "2=0"}));
    EXPECT_EQ(registered().keys(), QStringList{"1"});
    EXPECT_EQ(textures().pixelbufferTextures.size(), 1u);
    EXPECT_FALSE(textures().controls.contains(0));
    // At 99 ms nothing has been closed. The close comes only once the full 100 ms wait has passed.
    vclock->advance(99);
    QCoreApplication::processEvents();
    EXPECT_TRUE(renderers.log.isEmpty()) << "the renderer waits for the engine to let go";
    vclock->advance(1);
    ASSERT_TRUE(spinUntil([&] { return renderers.log.size() == 2; }));
    EXPECT_EQ(renderers.log, (QStringList{QStringLiteral("pixel close %1").arg(key0),
                                          QStringLiteral("pixel close %1").arg(key2)}));
}

TEST_F(Textures, WithAGpuTheEngineGetsTheOutputHandle)
{
    // The engine now reports GPU rendering, so GPU textures are registered.
    overrides.answer("main_has_gpu_texture_render", [](const auto&) { return dz::Value(true); });
    textures().updateCurrentDisplay(0);
    ASSERT_TRUE(spinUntil([&] { return !registrations("session_register_gpu_texture").isEmpty(); }));
    const qint64 gpuId = textures().gpuTextures.at(0)->textureId;
    // The engine gets the GPU output handle, 0x2000 plus the texture's id.
    EXPECT_EQ(registrations("session_register_gpu_texture"), QStringList{QString("0=%1").arg(0x2000 + gpuId)});
    // Choosing the GPU kind for display 0 makes its control show the GPU id.
    textures().setTextureType(0, true);
    EXPECT_EQ(textures().ensureControl(0).textureId.value(), gpuId);

    // Without an output handle the control still holds the id, the engine gets nothing.
    renderers.gpuHasOutput = false;
    textures().updateCurrentDisplay(-1);
    ffi->ffiModel.pi.currentDisplay = 1;
    textures().updateCurrentDisplay(1);
    ASSERT_TRUE(spinUntil([&] { return textures().gpuTextures.at(1)->textureId != -1; }));
    drain();
    EXPECT_EQ(textures().ensureControl(1).gpuTextureId, textures().gpuTextures.at(1)->textureId);
    // The two calls are display 0's registration and its unregistration. Display 1 had no output
    // handle, so it registered nothing.
    EXPECT_EQ(registrations("session_register_gpu_texture").size(), 2) << "display 0's unregistration only";
    vclock->advance(100);
    drain();

    // Closing the page: every texture destroyed once, the maps keep their entries.
    overrides.clearCalls();
    renderers.log.clear();
    // Every poll moves the clock 100 ms, so each wait the dispose meets can finish.
    auto dispose = textures().onRemotePageDispose(true);
    ASSERT_TRUE(spinUntil([&] {
        vclock->advance(100);
        return dispose.isReady();
    }));
    // Display 1's pixel-buffer and GPU textures are destroyed, once each.
    EXPECT_EQ(renderers.log.size(), 2);
    EXPECT_EQ(textures().pixelbufferTextures.size(), 1u);
    // The entries stay in the maps, but the GPU id is reset to -1.
    EXPECT_EQ(textures().gpuTextures.at(1)->textureId, -1);
    // A second dispose finds nothing left to destroy.
    waitForTask(textures().onRemotePageDispose(true));
    EXPECT_EQ(renderers.log.size(), 2) << "never destroyed twice";
}

TEST_F(Textures, AFailedRendererRegistersNothing)
{
    renderers.pixelAnswer = std::optional<qint64>(-1);
    textures().updateCurrentDisplay(0);
    drain();
    // When the renderer answers -1, that id is kept, no control is made and nothing is sent to the
    // engine.
    EXPECT_EQ(textures().pixelbufferTextures.at(0)->textureId, std::optional<qint64>(-1));
    EXPECT_FALSE(textures().controls.contains(0));
    EXPECT_TRUE(registrations("session_register_pixelbuffer_texture").isEmpty());

    // A renderer with no answer leaves the id unset.
    renderers.pixelAnswer = std::optional<qint64>();
    textures().updateCurrentDisplay(1);
    drain();
    EXPECT_FALSE(textures().pixelbufferTextures.at(1)->textureId.has_value());
    EXPECT_TRUE(registered().isEmpty());
}

TEST_F(Textures, ATextureItemAlsoSetsTheCurrentDisplayWithoutMultiSessions)
{
    // The current display state must be registered first, and it is removed at the end.
    initSharedStates(ctx(), "111");
    CurrentDisplayState::find(ctx(), "111").setValue(0);
    // Without multi UI sessions, setting the type for display 2 also changes display 0, the
    // current display.
    textures().setTextureType(2, true);
    EXPECT_TRUE(textures().ensureControl(2).isGpuTexture);
    EXPECT_TRUE(textures().ensureControl(0).isGpuTexture);

    ffi->ffiModel.pi.isSupportMultiUiSession = true;
    // With multi UI sessions, each call changes only its own display.
    textures().setTextureType(1, true);
    textures().setTextureType(0, false);
    EXPECT_TRUE(textures().ensureControl(1).isGpuTexture);
    EXPECT_FALSE(textures().ensureControl(0).isGpuTexture);
    removeSharedStates(ctx(), "111");
}

TEST_F(Textures, TheWindowsOwnRendererCountsUp)
{
    // Without registered renderers the window's own renderer is used. It registers a nonzero
    // address and counts ids from 1.
    ctx().registry().remove<TextureRenderers>();
    textures().updateCurrentDisplay(0);
    ASSERT_TRUE(spinUntil([&] { return registered().size() == 1; }));
    const QJsonObject t = registered()["0"].toObject();
    EXPECT_NE(t["address"].toVariant().toULongLong(), 0u);
    EXPECT_EQ(textures().ensureControl(0).textureId.value(), 1);
}
