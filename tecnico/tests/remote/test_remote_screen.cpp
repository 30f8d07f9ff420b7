// The remote screen as a person sees it: the frame with and without scroll bars (grabbed), the
// cursor over the image, and the quality overlay.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include "../session_model/bundle_fixture.h"
#include "common/observable.h"
#include "desktop/widgets/input_capture.h"
#include "desktop/widgets/remote_screen_view.h"
#include "qt_printers.h"

using bundletest::BundleTest;

namespace {

// The stand-in's picture: red grows to the right, green downwards, blue 96.
QImage gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixelColor(x, y, QColor(x * 255 / (w - 1), y * 255 / (h - 1), 96));
        }
    }
    return image;
}

class RemoteScreenTest : public BundleTest {
protected:
    FFI& showing(int w, int h, const QString& style, ScrollStyle scroll, double scale, QPointF offset = {})
    {
        FFI& ffi = bundle();
        ffi.ffiModel.pi.displays = {PeerDisplay{0, 0, w, h}};
        ffi.ffiModel.pi.currentDisplay = 0;
        ffi.ffiModel.rect = QRectF(0, 0, w, h);
        ffi.imageModel.image = gradient(w, h);
        ffi.canvasModel.viewStyle.style = style;
        ffi.canvasModel.scrollStyle = scroll;
        ffi.canvasModel.scale = scale;
        ffi.canvasModel.x = offset.x();
        ffi.canvasModel.y = offset.y();
        ffi.canvasModel.imageOverflow.setValue(scroll == ScrollStyle::scrollbar);
        return ffi;
    }

    ObservableBool zoom{false}, over{false}, keyboard{true}, moved{false};
    RemoteScreenFlags flags() { return {&zoom, &over, &keyboard, &moved}; }
};

QColor at(const QImage& shot, int x, int y)
{
    return shot.pixelColor(x, y);
}

TEST_F(RemoteScreenTest, OriginalWithScrollBarsCentresANarrowTallFrameWithAVerticalBarOnly)
{
    FFI& ffi = showing(301, 900, "original", ScrollStyle::scrollbar, 1.0);
    ImagePaint view(ffi, flags(), nullptr);
    view.resize(800, 600);
    const QImage shot = view.grab().toImage();

    EXPECT_TRUE(view.verticalBar()->isVisible() || !view.verticalBar()->isHidden());
    EXPECT_TRUE(view.horizontalBar()->isHidden());
    EXPECT_EQ(view.verticalBar()->geometry(), QRect(788, 0, 12, 600));
    // (800 - 301) / 2 = 249.5: 249 black columns, then the frame's first column.
    EXPECT_EQ(at(shot, 248, 300), QColor(Qt::black));
    EXPECT_EQ(at(shot, 249, 300), QColor(0, 300 * 255 / 899, 96));
    EXPECT_EQ(at(shot, 249 + 300, 10), QColor(255, 10 * 255 / 899, 96));
    EXPECT_EQ(at(shot, 249 + 301, 300), QColor(Qt::black));

    // Scrolling the bar moves the frame and tells the canvas.
    view.verticalBar()->setValue(300);
    const QImage scrolled = view.grab().toImage();
    EXPECT_EQ(at(scrolled, 249, 0), QColor(0, 300 * 255 / 899, 96));
    EXPECT_DOUBLE_EQ(ffi.canvasModel.scrollY, 300.0 / 900.0);
}

TEST_F(RemoteScreenTest, AdaptiveDrawsAtTheCanvasOffsetAndScale)
{
    FFI& ffi = showing(400, 200, "adaptive", ScrollStyle::scrollauto, 2.0, {100, 50});
    ImagePaint view(ffi, flags(), nullptr);
    view.resize(1000, 500);
    const QImage shot = view.grab().toImage();
    EXPECT_TRUE(view.horizontalBar()->isHidden());
    EXPECT_TRUE(view.verticalBar()->isHidden());
    EXPECT_EQ(at(shot, 99, 60), QColor(Qt::black));
    // Remote (100, 40) lies at 100 + 2 × 100, 50 + 2 × 40.
    const QColor c = at(shot, 301, 131);
    EXPECT_NEAR(c.red(), 100 * 255 / 399, 2);
    EXPECT_NEAR(c.green(), 40 * 255 / 199, 2);
    EXPECT_EQ(c.blue(), 96);
}

TEST_F(RemoteScreenTest, AnEmptyViewDrawsNothingUntilItHasASize)
{
    FFI& ffi = showing(100, 100, "original", ScrollStyle::scrollauto, 1.0);
    ImagePaint view(ffi, flags(), nullptr);
    view.resize(0, 300);
    (void)view.grab();
    EXPECT_TRUE(view.region()->geometry().isEmpty());
    view.resize(300, 300);
    (void)view.grab();
    EXPECT_EQ(view.region()->geometry(), QRect(0, 0, 300, 300));
}

TEST_F(RemoteScreenTest, TheCursorOverTheImageFollowsKeyboardAndRelativeMode)
{
    FFI& ffi = showing(100, 100, "original", ScrollStyle::scrollauto, 1.0);
    ImagePaint view(ffi, flags(), nullptr);
    view.resize(200, 200);
    EXPECT_EQ(view.imageCursor(), ImageCursor::deferred);
    over.setValue(true);
    EXPECT_EQ(view.imageCursor(), ImageCursor::remote);
    keyboard.setValue(false);
    EXPECT_EQ(view.imageCursor(), ImageCursor::forbidden);
    EXPECT_EQ(view.region()->cursor().shape() == Qt::BlankCursor, false);
    ffi.inputModel.relativeMouseMode.setValue(true);
    EXPECT_EQ(view.imageCursor(), ImageCursor::none);
    EXPECT_EQ(view.region()->cursor().shape(), Qt::BlankCursor);
}

TEST_F(RemoteScreenTest, QualityMonitorShowsTheModelsFigures)
{
    FFI& ffi = bundle();
    QualityMonitor monitor(ffi);
    EXPECT_TRUE(monitor.isHidden());
    ffi.qualityMonitorModel.updateQualityStatus(QJsonObject{{"speed", "1.2Mb/s"}, {"delay", "35"}});
    QStringList shown;
    for (const QualityRow& r : monitor.shownRows()) {
        shown << r.label + "=" + r.value;
    }
    EXPECT_EQ(shown.join("|"), "Speed=1.2Mb/s|FPS=-|Delay=0ms|Target Bitrate=-kb|Codec=-|Chroma=-");
}

// Records what the pointer region hands on, in order.
class RecordingSink final : public ImagePointerSink {
public:
    QStringList calls;
    void onPointDownImage(const PointerEvent&) override { calls << "down"; }
    void onPointUpImage(const PointerEvent&) override { calls << "up"; }
    void onPointMoveImage(const PointerEvent&) override { calls << "move"; }
    void onPointHoverImage(const PointerEvent&) override { calls << "hover"; }
    void onPointerSignalImage(QPointF d) override { calls << QString("wheel %1,%2").arg(d.x()).arg(d.y()); }
    void onPointerPanZoomStart(QPointF) override { calls << "pan start"; }
    void onPointerPanZoomUpdate(QPointF d, double) override { calls << QString("pan %1,%2").arg(d.x()).arg(d.y()); }
    void onPointerPanZoomEnd(QPointF) override { calls << "pan end"; }
};

TEST(RawPointerMouseRegionWheel, TrackpadGesturesOpenAndCloseThePanAndWheelsScrollThePeer)
{
    struct Step {
        Qt::ScrollPhase phase;
        QPoint pixel;
        QPoint angle;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QStringList expected;
    };
    // A gesture's begin and end come without a delta, as trackpads send them.
    const std::vector<Case> cases{
        {"gesture",
         {{Qt::ScrollBegin, {}, {}}, {Qt::ScrollUpdate, {0, 5}, {0, 40}}, {Qt::ScrollEnd, {}, {}}},
         {"pan start", "pan 0,5", "pan end"}},
        {"gesture without begin",
         {{Qt::ScrollUpdate, {3, 0}, {24, 0}}, {Qt::ScrollEnd, {}, {}}},
         {"pan start", "pan 3,0", "pan end"}},
        {"stray end", {{Qt::ScrollEnd, {}, {}}}, {}},
        {"mouse wheel", {{Qt::NoScrollPhase, {}, {0, -120}}}, {"wheel 0,120"}},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        RawPointerMouseRegion region(&sink);
        region.resize(100, 100);
        for (const Step& st : c.steps) {
            QWheelEvent e(QPointF(10, 10), QPointF(10, 10), st.pixel, st.angle, Qt::NoButton, Qt::NoModifier,
                          st.phase, false);
            QCoreApplication::sendEvent(&region, &e);
        }
        EXPECT_EQ(sink.calls, c.expected) << c.name;
    }
}

} // namespace
