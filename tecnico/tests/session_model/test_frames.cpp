// Frames on the pixel path against the simulated peer: the first frame's steps, decoding at the
// display's size, frames that no longer match it, and the texture items that start over.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "bundle_fixture.h"
#include "log_capture.h"
#include "desktop/widgets/session_image_view.h"
#include "models/image_model.h"
#include "qt_printers.h"

using bundletest::BundleTest;
using testsupport::LogCapture;
using testsupport::spinUntil;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

quint32 counterOf(const QImage& image)
{
    const uchar* p = image.constBits();
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

class Frames : public BundleTest {
protected:
    // A session on "111" whose peer information arrived; its first frame is the next tick.
    FFI& started()
    {
        FFI& ffi = bundle();
        ffi.imageModel.callbacksOnFirstImage << [this](const QString& peerId) { firstImageCalls << peerId; };
        ffi.start("111");
        EXPECT_TRUE(spinUntil([&] { return ffi.ffiModel.pi.isSet; }));
        drain();
        return ffi;
    }
    // The peer's first frame, shown.
    FFI& showing()
    {
        FFI& ffi = started();
        EXPECT_EQ(StandIn::tick(ffi.sessionId()), 1);
        EXPECT_TRUE(spinUntil([&] { return !ffi.imageModel.image.isNull(); }));
        drain();
        return ffi;
    }
    QJsonObject frameState(FFI& ffi, int display)
    {
        return StandIn::session(ffi.sessionId())["frames"].toObject()[QString::number(display)].toObject();
    }

    QStringList firstImageCalls;
};

} // namespace

TEST_F(Frames, TheFirstFrameEndsTheWaitAndLaterFramesReplaceIt)
{
    FFI& ffi = started();
    QSignalSpy refreshes(&ffi.canvasModel, &CanvasModel::pointerRefreshWanted);
    ASSERT_EQ(StandIn::tick(ffi.sessionId()), 1);
    ASSERT_TRUE(spinUntil([&] { return !ffi.imageModel.image.isNull(); }));
    drain();
    const QImage first = ffi.imageModel.image;
    EXPECT_EQ(first.size(), QSize(16, 8));
    EXPECT_EQ(first.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(counterOf(first), 1u) << "the bytes are the engine's, in order";
    EXPECT_FALSE(ffi.ffiModel.waitForFirstImage.value());
    EXPECT_FALSE(ffi.ffiModel.waitingForImageDialogShown.value());
    EXPECT_EQ(firstImageCalls, QStringList{"111"});
    // The view style was computed with the peer information: the first frame's steps and the
    // image model's own find it unchanged and ask for no pointer refresh.
    EXPECT_EQ(refreshes.count(), 0);

    QSignalSpy changed(&ffi.imageModel, &ImageModel::changed);
    ASSERT_EQ(StandIn::tick(ffi.sessionId()), 1);
    ASSERT_TRUE(spinUntil([&] { return changed.count() == 1; }));
    EXPECT_EQ(counterOf(ffi.imageModel.image), 2u);
    EXPECT_EQ(firstImageCalls.size(), 1);
    EXPECT_EQ(refreshes.count(), 0);

    // The engine's frames no longer match the display the session knows: not decoded,
    // released, and the last good image stays.
    ASSERT_TRUE(StandIn::setFrameSize(ffi.sessionId(), 0, 8, 8));
    LogCapture log;
    ASSERT_EQ(StandIn::tick(ffi.sessionId()), 1);
    ASSERT_TRUE(spinUntil([&] { return frameState(ffi, 0)["released"].toInt() == 3; }));
    drain();
    EXPECT_EQ(counterOf(ffi.imageModel.image), 2u);
    EXPECT_EQ(changed.count(), 1);
    const QStringList errors = log.startingWith("onRgba error: ");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("256 bytes")) << errors[0].toStdString();

    // A longer buffer than the display is refused as well.
    ASSERT_TRUE(StandIn::setFrameSize(ffi.sessionId(), 0, 32, 8));
    ASSERT_EQ(StandIn::tick(ffi.sessionId()), 1);
    ASSERT_TRUE(spinUntil([&] { return frameState(ffi, 0)["released"].toInt() == 4; }));
    drain();
    EXPECT_EQ(counterOf(ffi.imageModel.image), 2u);

    // The display's size again: decoded into the memory of an image shown before, but never
    // into one someone still holds.
    ASSERT_TRUE(StandIn::setFrameSize(ffi.sessionId(), 0, 16, 8));
    ASSERT_EQ(StandIn::tick(ffi.sessionId()), 1);
    ASSERT_TRUE(spinUntil([&] { return changed.count() == 2; }));
    EXPECT_EQ(counterOf(ffi.imageModel.image), 5u);
    EXPECT_EQ(counterOf(first), 1u);

    const QJsonObject state = frameState(ffi, 0);
    EXPECT_EQ(state["announced"], state["released"]);
    EXPECT_EQ(state["stray_releases"].toInt(), 0);
}

TEST_F(Frames, UseTextureRenderMakesTheNextItemAFirstFrameAgain)
{
    FFI& ffi = showing();
    ASSERT_EQ(firstImageCalls.size(), 1);

    ASSERT_TRUE(StandIn::postSessionEvent(ffi.sessionId(), R"({"name":"use_texture_render","v":"Y"})"));
    ASSERT_TRUE(spinUntil([&] { return ffi.ffiModel.waitForFirstImage.value(); }));
    EXPECT_TRUE(ffi.imageModel.useTextureRender);
    EXPECT_TRUE(ffi.ffiModel.useTextureRenderReceived);

    ASSERT_TRUE(StandIn::postTexture(ffi.sessionId(), 0, false));
    ASSERT_TRUE(spinUntil([&] { return firstImageCalls.size() == 2; }));
    EXPECT_FALSE(ffi.ffiModel.waitForFirstImage.value());
    EXPECT_FALSE(ffi.textureModel.ensureControl(0).isGpuTexture);

    // A GPU texture item is ignored where the engine has none.
    LogCapture log;
    ASSERT_TRUE(StandIn::postSessionEvent(ffi.sessionId(), R"({"name":"use_texture_render","v":"N"})"));
    ASSERT_TRUE(StandIn::postTexture(ffi.sessionId(), 0, true));
    drain();
    EXPECT_EQ(log.startingWith("the gpuTexture is not supported.").size(), 1);
    EXPECT_EQ(firstImageCalls.size(), 2);
    EXPECT_FALSE(ffi.imageModel.useTextureRender);
    EXPECT_EQ(frameState(ffi, 0)["stray_releases"].toInt(), 0);
}

TEST_F(Frames, APendingRestoreRunsAtTheFirstFrameAndItsTimerIsCancelled)
{
    FFI& ffi = bundle();
    ffi.ffiModel.pendingMonitorRestore = 5; // no such display: nothing is opened
    ffi.ffiModel.pendingMonitorRestoreTimer = ctx().clock().singleShot(60000, [] {});
    const ClockTimerHandle timer = ffi.ffiModel.pendingMonitorRestoreTimer;
    ffi.onEvent2UIRgba();
    ASSERT_TRUE(spinUntil([&] { return !ffi.ffiModel.pendingMonitorRestore.has_value(); }));
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(ffi.ffiModel.pendingMonitorRestoreTimer);
    // Only once per (re)connection.
    ffi.ffiModel.pendingMonitorRestore = 5;
    ffi.onEvent2UIRgba();
    drain();
    EXPECT_EQ(ffi.ffiModel.pendingMonitorRestore, std::optional<int>(5));
}

TEST_F(Frames, UpdateAndItsStaleTests)
{
    FFI& ffi = bundle();
    ImageModel& model = ffi.imageModel;
    QSignalSpy changed(&model, &ImageModel::changed);
    QImage a(2, 2, QImage::Format_RGBA8888);
    a.fill(Qt::red);

    // A stale image is dropped before and after the first image's waits.
    waitForTask(model.update(a, [] { return false; }));
    EXPECT_TRUE(model.image.isNull());
    int asked = 0;
    waitForTask(model.update(a, [&] { return ++asked == 1; }));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(model.image.isNull());
    EXPECT_EQ(changed.count(), 0);

    waitForTask(model.update(a, [] { return true; }));
    EXPECT_FALSE(model.image.isNull());
    EXPECT_EQ(changed.count(), 1);

    // Nothing forgets the image and notifies nobody.
    waitForTask(model.update(QImage()));
    EXPECT_TRUE(model.image.isNull());
    EXPECT_EQ(changed.count(), 1);

    // A frame of the display's exact size is decoded, R, G, B, A in memory.
    ffi.ffiModel.pi.displays = {PeerDisplay{0, 0, 2, 1}};
    const uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ffi.id = "111";
    waitForTask(model.decodeAndUpdate(0, std::span(bytes, 8)));
    EXPECT_EQ(model.image.size(), QSize(2, 1));
    EXPECT_EQ(model.image.pixelColor(1, 0), QColor(5, 6, 7, 8));

    // Shorter, longer, or for a display the peer does not have: an error, the image stays.
    struct Case {
        const char* name;
        int display;
        size_t length;
    };
    for (const Case c : {Case{"shorter", 0, 4}, Case{"longer", 0, 12}, Case{"no such display", 1, 8}}) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(waitForTask(model.decodeAndUpdate(c.display, std::span(bytes, c.length))), std::runtime_error);
        EXPECT_EQ(model.image.pixelColor(1, 0), QColor(5, 6, 7, 8));
    }
}

TEST_F(Frames, TheViewPaintsTheImageWhereTheCanvasPlacesIt)
{
    FFI& ffi = bundle();
    QWidget page;
    page.resize(200, 100);
    auto* view = new SessionImageView(ffi, &page);
    page.show();
    EXPECT_TRUE(view->isHidden()) << "the page's own lines show until the first frame";
    EXPECT_EQ(ffi.canvasModel.geometry->logicalSize(), QSizeF(200, 100));

    QImage frame(40, 20, QImage::Format_RGBA8888);
    frame.fill(Qt::red);
    waitForTask(ffi.imageModel.update(frame));
    ffi.canvasModel.update(10, 6, 0.5);
    ASSERT_TRUE(view->isVisible());
    EXPECT_EQ(view->size(), QSize(200, 100));
    const QImage shown = view->grab().toImage();
    EXPECT_EQ(shown.pixelColor(12, 8), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(29, 15), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(31, 8), QColor(Qt::black)) << "20 x 10 at scale 0.5";
    EXPECT_EQ(shown.pixelColor(5, 3), QColor(Qt::black));

    page.resize(300, 150);
    EXPECT_EQ(view->size(), QSize(300, 150));

    // The pointer over the view arms edge scrolling; leaving disables it.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(view, &enter);
    EXPECT_EQ(ffi.canvasModel.edgeScrollState, EdgeScrollState::armed);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    EXPECT_EQ(ffi.canvasModel.edgeScrollState, EdgeScrollState::inactive);
}
