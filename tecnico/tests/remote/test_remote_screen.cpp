// The remote screen as a person sees it: the frame with and without scroll bars (grabbed), the
// cursor over the image, and the quality overlay.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QJsonArray>
#include <QLabel>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

#include "../session_model/bundle_fixture.h"
#include "common/observable.h"
#include "common/session_displays.h"
#include "common/shared_state.h"
#include "models/texture_model.h"
#include "desktop/widgets/input_capture.h"
#include "desktop/pages/session_page_parts.h"
#include "desktop/widgets/remote_screen_view.h"
#include "qt_printers.h"

using bundletest::BundleTest;
using testsupport::spinUntil;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

// The stand-in's picture: red grows to the right, green downwards, blue 96.
QImage gradient(int w, int h)
{
    // Red is x * 255 / (w - 1) and green y * 255 / (h - 1), in integer steps, so column 0 has red
    // 0 and column w - 1 has red 255; w and h must be at least 2.
    QImage image(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixelColor(x, y, QColor(x * 255 / (w - 1), y * 255 / (h - 1), 96));
        }
    }
    return image;
}

// showing() gives the bundle's FFI one display of w×h at the origin, the gradient as its image,
// and the canvas style, scroll style, scale and offset; imageOverflow is true only for
// ScrollStyle::scrollbar.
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

    // The four flags go to each view by address through flags(); tests flip over and keyboard to
    // drive the cursor choice, and the fixture keeps their values between cases.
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
    // The vertical bar takes the rightmost 12 px of the 800×600 view, from x 788, at full height.
    EXPECT_EQ(view.verticalBar()->geometry(), QRect(788, 0, 12, 600));
    // (800 - 301) / 2 = 249.5: 249 black columns, then the frame's first column.
    EXPECT_EQ(at(shot, 248, 300), QColor(Qt::black));
    // Column 249 is the frame's x 0, so red is 0; green at row 300 is 300 * 255 / 899 = 85.
    EXPECT_EQ(at(shot, 249, 300), QColor(0, 300 * 255 / 899, 96));
    // Column 549 is the frame's last column, x 300, where red reaches 255.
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
    // At scale 2 with offset (100, 50), the 400×200 frame covers x 100 to 900 and y 50 to 450 of
    // the 1000×500 view, so with scrollauto neither bar is needed.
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

TEST_F(RemoteScreenTest, EveryPixelIsEitherTheFrameOrBlackWhereverTheFrameLands)
{
    struct Case {
        const char* name;
        double scale;
        QPointF offset;
    };
    const Case cases[] = {
        {"at 1, inside", 1.0, {37, 21}},
        {"at 0.75, edges between pixels", 0.75, {10, 7}},
        {"at 1.5, cut by the view's top-left", 1.5, {-13, -5}},
        {"at 0.3, a small frame", 0.3, {101, 59}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FFI& ffi = showing(200, 100, "adaptive", ScrollStyle::scrollauto, c.scale, c.offset);
        ImagePaint view(ffi, flags(), nullptr);
        view.resize(320, 180);
        const QImage shot = view.grab().toImage();
        // The expected frame starts at the offset truncated toward zero to a whole number of
        // scaled pixels: at 0.75, x 10 gives trunc(13.33) = 13, so 9.75; at 1.5, x -13 gives
        // trunc(-8.67) = -8, so -12.
        const QRectF frame(std::trunc(c.offset.x() / c.scale) * c.scale, std::trunc(c.offset.y() / c.scale) * c.scale,
                           200 * c.scale, 100 * c.scale);
        int unwritten = 0;
        int blackInside = 0;
        int frameOutside = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor px = at(shot, x, y);
                // A pixel that is not fully opaque is one the view left undrawn.
                unwritten += px.alpha() != 255 ? 1 : 0;
                const QPointF centre(x + 0.5, y + 0.5);
                // Away from the edges, where smoothing may mix the two.
                if (frame.adjusted(2, 2, -2, -2).contains(centre)) {
                    // Inside the frame blue must never be 0, because the gradient's blue is 96
                    // everywhere.
                    blackInside += px.blue() == 0 ? 1 : 0;
                } else if (!frame.adjusted(-2, -2, 2, 2).contains(centre)) {
                    // Outside the frame, counting a 2 px margin, anything but pure black means the
                    // frame leaked.
                    frameOutside += px != QColor(Qt::black) ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(unwritten, 0);
        EXPECT_EQ(blackInside, 0) << "the frame's blue is 96 everywhere";
        EXPECT_EQ(frameOutside, 0);
    }
}

TEST_F(RemoteScreenTest, AnEmptyViewDrawsNothingUntilItHasASize)
{
    FFI& ffi = showing(100, 100, "original", ScrollStyle::scrollauto, 1.0);
    ImagePaint view(ffi, flags(), nullptr);
    // With no width the pointer region must stay empty after a paint; once resized to 300×300 it
    // covers the whole view.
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
    // The cursor choice moves through four states: deferred while the pointer is not over the
    // image, remote over it, forbidden once keyboard is off, and none in relative mouse mode, the
    // only state that blanks the region's cursor.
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
    // Hidden until shown. Rows without a figure show "-", and the delay and target bitrate rows
    // append "ms" and "kb" to whatever they show.
    EXPECT_TRUE(monitor.isHidden());
    ffi.qualityMonitorModel.updateQualityStatus(QJsonObject{{"speed", "1.2Mb/s"}, {"delay", "35"}});
    QStringList shown;
    for (const QualityRow& r : monitor.shownRows()) {
        shown << r.label + "=" + r.value;
    }
    EXPECT_EQ(shown.join("|"), "Speed=1.2Mb/s|FPS=-|Delay=35ms|Target Bitrate=-kb|Codec=-|Chroma=-");
}

TEST_F(RemoteScreenTest, QualityMonitorIsTwoColumnsTenPixelsFromTheTopRightCorner)
{
    FFI& ffi = started(QStringLiteral("111"));
    QWidget window;
    // A 20 px font set through the style sheet, which the monitor's labels are expected to inherit
    // unless they must shrink.
    window.setStyleSheet(QStringLiteral("QWidget { font-size: 20px; }"));
    window.resize(800, 600);
    // Built before it joins its window, as the page builds it.
    PictureLayers picture;
    auto* monitor = new QualityMonitor(ffi, &picture);
    picture.quality = monitor;
    picture.setParent(&window);
    picture.resize(800, 600);
    window.show();
    // Toggles the session option, then has the model read it back, which is what shows the
    // monitor.
    waitForTask(ctx().engine().sessionToggleOption(ffi.sessionId(), QStringLiteral("show-quality-monitor")));
    waitForTask(ffi.qualityMonitorModel.checkShowQualityMonitor(ffi.sessionId()));
    ASSERT_TRUE(monitor->isVisible());

    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        // 200 px wide with its right edge 10 px from the right of the 800 px picture, so x 590,
        // and 10 px from the top.
        EXPECT_EQ(monitor->geometry(), QRect(800 - 10 - 200, 10, 200, monitor->sizeHint().height()));
        const QList<QLabel*> labels = monitor->findChildren<QLabel*>();
        // Six rows of label and value; pairs are taken by index in the order findChildren returns
        // them.
        ASSERT_EQ(labels.size(), 12);
        for (int i = 0; i < 12; i += 2) {
            QLabel* label = labels[i];
            QLabel* value = labels[i + 1];
            SCOPED_TRACE(label->text().toStdString());
            // Label and value each 8 of 17 shares of the row, one share between them.
            const double share = (value->geometry().right() + 1 - label->geometry().left()) / 17.0;
            EXPECT_NEAR(label->width(), 8 * share, 1);
            EXPECT_NEAR(value->width(), 8 * share, 1);
            EXPECT_NEAR(value->x() - label->geometry().right() - 1, share, 1);
            EXPECT_EQ(label->y(), value->y());
            EXPECT_GT(share * 17, 150);
            // Each on one line that fits its room, in the window's font unless shrunk to fit.
            for (QLabel* l : {label, value}) {
                const QFontMetrics metrics(l->font());
                EXPECT_LE(metrics.horizontalAdvance(l->text()), l->contentsRect().width()) << l->text().toStdString();
                EXPECT_LE(metrics.height(), l->height());
                const int size = QFontInfo(l->font()).pixelSize();
                EXPECT_LE(size, 20) << l->text().toStdString();
                if (size < 20) {
                    // Shrunk only as far as it must.
                    QFont bigger = l->font();
                    bigger.setPixelSize(size + 1);
                    EXPECT_GT(QFontMetrics(bigger).horizontalAdvance(l->text()), l->contentsRect().width())
                        << l->text().toStdString() << " at " << size << " px";
                }
            }
        }
    };
    ASSERT_EQ(QFontInfo(monitor->font()).pixelSize(), 20);
    check("shown");
    // A nine-digit bitrate and a long codec name are long enough to test the shrink-to-fit path.
    ffi.qualityMonitorModel.updateQualityStatus(QJsonObject{{"speed", "1.2Mb/s"}, {"target_bitrate", "123456789"},
                                                            {"codec_format", "H265 with a long name"}});
    QCoreApplication::processEvents();
    check("with figures");
    // A narrow picture: the box keeps 10 px from the right edge.
    window.resize(150, 600);
    picture.resize(150, 600);
    // Right edge at 139, 10 px from the 150 px edge; with x 0 the box has shrunk to 140 px rather
    // than moving off the left.
    EXPECT_EQ(monitor->geometry().right(), 150 - 10 - 1);
    EXPECT_EQ(monitor->x(), 0);
}

// Records what the pointer region hands on, in order.
class RecordingSink final : public ImagePointerSink {
public:
    QStringList calls;
    void onPointDownImage(const PointerEvent&) override { calls << "down"; }
    void onPointUpImage(const PointerEvent&) override { calls << "up"; }
    void onPointMoveImage(const PointerEvent&) override { calls << "move"; }
    void onPointHoverImage(const PointerEvent&) override { calls << "hover"; }
    // Records the wheel's delta as "wheel x,y", so the test sees the sign the region hands on.
    void onPointerSignalImage(QPointF d) override { calls << QString("wheel %1,%2").arg(d.x()).arg(d.y()); }
    void onPointerPanZoomStart(QPointF) override { calls << "pan start"; }
    // Records only the pan's delta; the scale argument is ignored.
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
            // Local and global position are both (10, 10); the pixel and angle deltas and the
            // phase come from the step.
            QWheelEvent e(QPointF(10, 10), QPointF(10, 10), st.pixel, st.angle, Qt::NoButton, Qt::NoModifier,
                          st.phase, false);
            QCoreApplication::sendEvent(&region, &e);
        }
        // A gesture's update hands on its pixel delta, not its angle; an update without a begin
        // opens the pan itself, a lone end reports nothing, and a plain wheel of angle (0, -120)
        // becomes "wheel 0,120".
        EXPECT_EQ(sink.calls, c.expected) << c.name;
    }
}

} // namespace

TEST_F(RemoteScreenTest, AllDisplaysShowTheEnginesTexturesAndALinuxScaleTwoDisplayAtHalfSize)
{
    FFI& ffi = started("111");
    ASSERT_TRUE(ffi.ffiModel.pi.isSet);
    openMonitorInTheSameTab(-1, ffi);
    const auto session = [&] { return StandIn::session(ffi.sessionId()); };
    ASSERT_TRUE(spinUntil([&] {
        return session()["textures"].toObject().size() == 2 && session()["shown"].toArray().size() == 2;
    }));
    const TextureRenderers& renderers = textureRenderers(ctx());
    const auto frame = [&](int display) {
        // The frame last pushed into the texture bound to that display, or a null image before any
        // arrived.
        return renderers.pixelbufferFrame(ffi.textureModel.ensureControl(display).textureId.value());
    };
    // A display whose frame still waits as an image takes the next tick's into its texture.
    ASSERT_TRUE(spinUntil([&] {
        StandIn::tick(ffi.sessionId());
        drain();
        return !frame(0).isNull() && !frame(1).isNull();
    }));
    EXPECT_EQ(frame(0).size(), QSize(16, 8));
    EXPECT_EQ(frame(1).size(), QSize(8, 8));
    // Display 1 is 8 px wide, so gradient red and green at (5, 5) are 5 * 255 / 7 = 182.
    EXPECT_EQ(frame(1).pixelColor(5, 5), QColor(5 * 255 / 7, 5 * 255 / 7, 96)) << "the stand-in's picture";

    ffi.canvasModel.viewStyle.style = "original";
    ffi.canvasModel.scrollStyle = ScrollStyle::scrollauto;
    ffi.canvasModel.imageOverflow.setValue(false);
    // At scale 4, display 0's 16 px span 64 view pixels and display 1 begins at x 64.
    ffi.canvasModel.scale = 4;
    ffi.canvasModel.x = 0;
    ffi.canvasModel.y = 0;
    ImagePaint view(ffi, flags(), nullptr);
    view.resize(200, 100);
    ASSERT_TRUE(view.usesTextures());
    QImage shot = view.grab().toImage();
    // Remote (5, 5) of each display, four times as large, beside each other.
    EXPECT_EQ(at(shot, 5 * 4 + 1, 5 * 4 + 1), frame(0).pixelColor(5, 5));
    EXPECT_EQ(at(shot, 16 * 4 + 5 * 4 + 1, 5 * 4 + 1), frame(1).pixelColor(5, 5));
    // 16 * 4 + 8 * 4 + 1 = 97 is past display 1's right edge at 96, so only black remains.
    EXPECT_EQ(at(shot, 16 * 4 + 8 * 4 + 1, 10), QColor(Qt::black));

    // A Linux display of scale 2 is drawn at half its size.
    ffi.ffiModel.pi.platform = "Linux";
    ffi.ffiModel.pi.displays[1].scale = 2;
    shot = view.grab().toImage();
    // At scale 4 / 2 = 2 display 1 is drawn 16×16 from x 64, so (64 + 17, 10) to its right and (64
    // + 10, 17) below it are black.
    EXPECT_EQ(at(shot, 16 * 4 + 5 * 2, 5 * 2), frame(1).pixelColor(5, 5));
    EXPECT_EQ(at(shot, 16 * 4 + 17, 10), QColor(Qt::black));
    EXPECT_EQ(at(shot, 16 * 4 + 10, 17), QColor(Qt::black));
    // Removes the shared states kept for session "111" so they do not outlive the test.
    removeSharedStates(ctx(), "111");
}

TEST_F(RemoteScreenTest, TheCameraImageKeepsTheCanvasScaleAndChoosesNoCursor)
{
    struct Case {
        const char* name;
        bool camera;
        int drawnWidth;
    };
    // A Linux display of scale 2: the remote image divides the canvas scale by it, the camera's not.
    const Case cases[] = {{"remote", false, 50}, {"camera", true, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FFI& ffi = showing(100, 50, "original", ScrollStyle::scrollauto, 1.0);
        ffi.ffiModel.pi.platform = "Linux";
        ffi.ffiModel.pi.displays[0].scale = 2;
        // Both flags are fixture members kept from the previous case, so each case sets them back
        // before drawing.
        over.setValue(false);
        keyboard.setValue(true);
        std::unique_ptr<ImagePaint> view(c.camera ? ImagePaint::camera(ffi, &over)
                                                  : new ImagePaint(ffi, flags(), nullptr));
        view->resize(300, 200);
        const QImage shot = view->grab().toImage();
        // The last drawn column is not black and one column past it is.
        EXPECT_NE(at(shot, c.drawnWidth - 1, 10), QColor(Qt::black));
        EXPECT_EQ(at(shot, c.drawnWidth + 1, 10), QColor(Qt::black));

        // Over the image without keyboard: the remote view forbids, the camera keeps the cursor behind.
        over.setValue(true);
        keyboard.setValue(false);
        // Over the image without keyboard, only the camera shows an arrow cursor on its pointer
        // region; the camera view has no region(), which the remote view has.
        EXPECT_EQ(view->pointerRegion()->cursor().shape() == Qt::ArrowCursor, c.camera);
        EXPECT_EQ(view->region() == nullptr, c.camera);
    }
}
