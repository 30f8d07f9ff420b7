// Per-frame cost of reading a 1920 × 1080 frame the way a session view does: size, view in
// place, release. The copy line beside it costs one copy of the same bytes more; were the
// in-place path ever to copy, its time would rise to that line.
#include <QUuid>

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/window_context.h"
#include "generated_bridge/event_to_ui.h"
#include "generated_bridge/talvoren_impl.h"
#include "common/platform_model.h"
#include "models/rgba_frame.h"
#include "scenario_file.h"
#include "standin.h"
#include "wait_for.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A remote-desktop window with one session on a peer with one full-HD display; frames come
// only when the benchmark asks the stand-in for the next one.
class FrameSession {
public:
    FrameSession()
    {
        testsupport::waitForTask(m_ctx.platformFFI().init(QStringLiteral("remote")));
        const QString added = m_ctx.engine().sessionAddSync(m_id, QStringLiteral("bench"), false, false, false,
                                                            false, false, QString(), false, QString(), false,
                                                            std::nullopt, QString());
        if (!added.isEmpty()) {
            throw std::runtime_error("session_add_sync: " + added.toStdString());
        }
        read(m_ctx.engine().sessionStart(m_id, QStringLiteral("bench")), m_stream);
        // The first frame is the first tick once the peer is connected.
        if (!testsupport::spinUntil([this] { return testsupport::StandIn::tick(m_id) == 1; })) {
            throw std::runtime_error("the session did not connect");
        }
        waitForAnnouncement(1);
    }
    ~FrameSession()
    {
        // Closes the session, which ends its stream before the window goes.
        testsupport::StandIn::reset();
        testsupport::spinUntil([this] { return m_stream->ended; });
    }
    FrameSession(const FrameSession&) = delete;
    FrameSession& operator=(const FrameSession&) = delete;

    PlatformFFI& platform() { return m_ctx.platformFFI(); }
    const QUuid& id() const { return m_id; }

    // The engine renders the next frame (the last one was released) and the window receives
    // its announcement, as between two frames of a live session.
    void nextFrame()
    {
        const int before = m_stream->frames;
        if (testsupport::StandIn::tick(m_id) != 1) {
            throw std::runtime_error("the stand-in announced no frame");
        }
        waitForAnnouncement(before + 1);
    }

private:
    struct Stream {
        int frames = 0;
        bool ended = false;
    };

    static QCoro::Task<void> read(QCoro::AsyncGenerator<talvoren::EventToUI> stream, std::shared_ptr<Stream> out)
    {
        try {
            QCORO_FOREACH (const talvoren::EventToUI& item, stream) {
                if (item.as<talvoren::EventToUI::Rgba>()) {
                    ++out->frames;
                }
            }
        } catch (const std::exception&) {
        }
        out->ended = true;
    }

    void waitForAnnouncement(int count)
    {
        if (!testsupport::spinUntil([&] { return m_stream->frames >= count; })) {
            throw std::runtime_error("no frame announced");
        }
    }

    testsupport::ScenarioFile m_scenario{R"({"peers": {"bench": {"displays": [{"width": 1920, "height": 1080}],
                                                                  "frame_interval_ms": 0}}})"};
    WindowContext m_ctx{1, QStringLiteral("remote")};
    QUuid m_id = QUuid::createUuid();
    std::shared_ptr<Stream> m_stream = std::make_shared<Stream>();
};

void frameLoop(benchmark::State& state, bool copyOnce)
{
    FrameSession session;
    const size_t frameBytes = size_t(kWidth) * kHeight * 4;
    std::vector<uint8_t> copy(copyOnce ? frameBytes : 0);
    for (auto _ : state) {
        RgbaFrame frame = RgbaFrame::take(session.platform(), session.id(), 0);
        if (frame.bytes().size() != frameBytes) {
            state.SkipWithError("the frame has not the display's size");
            break;
        }
        if (copyOnce) {
            std::memcpy(copy.data(), frame.bytes().data(), frameBytes);
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        } else {
            // The frame counter, read where the engine wrote it.
            benchmark::DoNotOptimize(frame.bytes()[0]);
        }
        frame.release();

        state.PauseTiming();
        session.nextFrame();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frameBytes));
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrameReadInPlace(benchmark::State& state)
{
    frameLoop(state, false);
}

// Reference only: the same path plus one copy of the frame's bytes.
void BM_FrameReadAndCopiedOnce(benchmark::State& state)
{
    frameLoop(state, true);
}

} // namespace

BENCHMARK(BM_FrameReadInPlace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameReadAndCopiedOnce)->Unit(benchmark::kMicrosecond);

// The frame path from the engine's bytes to the view, at full HD and 4K, against one memcpy of
// the same bytes (the floor). "vs_memcpy" is each case's time per frame over the memcpy's.
#include <QImage>
#include <QPainter>

#include "desktop/widgets/remote_screen_view.h"

#include <chrono>

#include "utils/image.h"

namespace {

// An engine-like frame buffer: RGBA bytes, a gradient with opaque alpha.
std::vector<uint8_t> engineFrame(int width, int height)
{
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const size_t px = i / 4;
        bytes[i] = uint8_t(px % 251);
        bytes[i + 1] = uint8_t(px / 7 % 253);
        bytes[i + 2] = uint8_t(px / 13 % 255);
        bytes[i + 3] = 255;
    }
    return bytes;
}

// Nanoseconds of one memcpy of the frame, the best of a few runs.
double memcpyNs(const std::vector<uint8_t>& frame)
{
    std::vector<uint8_t> copy(frame.size());
    double best = 1e300;
    for (int run = 0; run < 20; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        best = std::min(best, double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now() - t0)
                                         .count()));
    }
    return best;
}

enum class FrameCase { memcpyFloor, toImage, toImageAndDraw };

// Frame of frameW × frameH into a view of viewW × viewH (scaled when they differ).
void framePath(benchmark::State& state, FrameCase what, int frameW, int frameH, int viewW, int viewH)
{
    const std::vector<uint8_t> frame = engineFrame(frameW, frameH);
    const double floorNs = memcpyNs(frame);
    std::vector<uint8_t> copy(what == FrameCase::memcpyFloor ? frame.size() : 0);
    QImage view(viewW, viewH, QImage::Format_ARGB32_Premultiplied);
    view.fill(Qt::black);
    const QRectF target(0, 0, viewW, viewH);
    QImage image;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (what == FrameCase::memcpyFloor) {
            std::memcpy(copy.data(), frame.data(), frame.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
            continue;
        }
        // What the image model installs: one copy of the bytes, read in place, into the memory
        // of an earlier frame.
        if (!decodeImageFromPixelsInto(image, std::span(frame.data(), frame.size()), frameW, frameH)) {
            state.SkipWithError("the frame did not decode");
            break;
        }
        if (what == FrameCase::toImageAndDraw) {
            QPainter painter(&view);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, frameW != viewW);
            painter.drawImage(target, image);
        }
        benchmark::DoNotOptimize(image.constBits());
    }
    const double perFrameNs =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count()) /
        double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
    state.counters["vs_memcpy"] = perFrameNs / floorNs;
}

void BM_FrameMemcpy(benchmark::State& state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    framePath(state, FrameCase::memcpyFloor, w, h, w, h);
}

void BM_FrameToImage(benchmark::State& state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    framePath(state, FrameCase::toImage, w, h, w, h);
}

void BM_FrameToImageAndDraw(benchmark::State& state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    framePath(state, FrameCase::toImageAndDraw, w, h, w, h);
}

// The fit-to-window case: a 4K frame drawn scaled into a full-HD view.
void BM_FrameToImageAndDrawScaled(benchmark::State& state)
{
    framePath(state, FrameCase::toImageAndDraw, 3840, 2160, 1920, 1080);
}

// The remote screen's painter: a 4K frame at canvas scale 0.5 into a full-HD view, all of it
// exposed, and a small exposed area (a cursor-sized repaint), which must cost far less.
void BM_ImagePainterHalfScale(benchmark::State& state)
{
    const int exposedSide = int(state.range(0));
    QImage image(3840, 2160, QImage::Format_RGBA8888);
    image.fill(QColor(40, 90, 160));
    QImage view(1920, 1080, QImage::Format_RGB32);
    const QRect exposed(0, 0, std::min(exposedSide, 1920), std::min(exposedSide, 1080));
    const ImagePainter painter{&image, 0, 0, 0.5};
    for (auto _ : state) {
        QPainter p(&view);
        p.setClipRect(exposed);
        painter.paint(p, exposed);
        benchmark::DoNotOptimize(view.constBits());
    }
}
BENCHMARK(BM_ImagePainterHalfScale)->Arg(1920)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

// The whole frame path against a plain Qt paint of the same pixels: the stand-in announces a 4K
// frame, the session's stream hands it over, the image model decodes it and releases it, and the
// remote screen paints it at scale 0.5 into a full-HD view (an RGB32 image, as a window's
// backing store; its opaque content, as in a window, leaves the page's background unpainted).
// In the same iterations, after ours, QPainter draws the installed image straight into a view of
// the same size with smoothing. "vs_plain_qt" is ours over the plain paint: 1 would cost nothing
// beyond the paint. Wall time (Qt paints large images on threads of its own); the engine's
// rendering of the next frame is not counted.
#include <chrono>

#include "common/observable.h"
#include "common/shared_state.h"
#include "models/ffi_bundle.h"

namespace {

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_FramePathVsPlainQt(benchmark::State& state)
{
    testsupport::ScenarioFile scenario{R"({"peers": {"bench4k": {"displays": [{"width": 3840, "height": 2160}],
                                                                 "frame_interval_ms": 0}}})"};
    WindowContext ctx{1, QStringLiteral("remote")};
    ctx.launch().currentDesktopType = DesktopType::remote;
    testsupport::waitForTask(ctx.platformFFI().init(QStringLiteral("remote")));
    const QString peer = QStringLiteral("bench4k");
    initSharedStates(ctx, peer);
    auto ffi = std::make_unique<FFI>(ctx);
    ffi->start(peer);
    int shown = 0;
    QObject::connect(&ffi->imageModel, &ImageModel::changed, [&shown] { ++shown; });
    const auto nextFrame = [&] {
        const int before = shown;
        if (testsupport::StandIn::tick(ffi->sessionId()) != 1) {
            return false;
        }
        testsupport::StandIn::flushPosts();
        return testsupport::spinUntil([&] { return shown > before; });
    };
    if (!testsupport::spinUntil([&] { return ffi->ffiModel.pi.isSet; }) || !nextFrame()) {
        state.SkipWithError("no first frame");
        testsupport::StandIn::reset();
        return;
    }
    // Fit to the view: the 4K frame at 0.5 fills it.
    testsupport::waitForTask(ctx.engine().sessionSetViewStyle(ffi->sessionId(), QStringLiteral("adaptive")));
    ObservableBool zoom{false}, over{false}, keyboard{true}, moved{false};
    ImagePaint view(*ffi, {&zoom, &over, &keyboard, &moved}, nullptr);
    view.resize(1920, 1080);
    // The view's own style update comes after its layout; then the canvas is set by hand, as
    // it leaves room for a window's bars and this view has none.
    testsupport::spinUntil([] { return false; }, 200);
    CanvasModel& canvas = ffi->canvasModel;
    canvas.scale = 0.5;
    canvas.x = 0;
    canvas.y = 0;
    if (view.usesTextures()) {
        state.SkipWithError("the screen shows textures, not the painted frame");
    }
    QImage ours(1920, 1080, QImage::Format_RGB32);
    QImage plain(1920, 1080, QImage::Format_RGB32);
    const QRectF target(0, 0, 1920, 1080);
    double oursTotal = 0;
    double plainTotal = 0;
    for (auto _ : state) {
        if (testsupport::StandIn::tick(ffi->sessionId()) != 1) {
            state.SkipWithError("the stand-in announced no frame");
            break;
        }
        testsupport::StandIn::flushPosts();
        const int before = shown;
        const double t0 = wallSeconds();
        if (!testsupport::spinUntil([&] { return shown > before; })) {
            state.SkipWithError("the frame was not shown");
            break;
        }
        view.render(&ours, QPoint(), QRegion(), QWidget::DrawChildren);
        const double t1 = wallSeconds();
        {
            QPainter painter(&plain);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, ffi->imageModel.image);
        }
        const double t2 = wallSeconds();
        oursTotal += t1 - t0;
        plainTotal += t2 - t1;
        state.SetIterationTime(t1 - t0);
        benchmark::DoNotOptimize(ours.constBits());
        benchmark::DoNotOptimize(plain.constBits());
    }
    if (plainTotal > 0) {
        state.counters["vs_plain_qt"] = oursTotal / plainTotal;
    }
    // The session's frames go with it, before the window.
    testsupport::StandIn::reset();
}
BENCHMARK(BM_FramePathVsPlainQt)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK(BM_FrameMemcpy)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameToImage)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameToImageAndDraw)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameToImageAndDrawScaled)->Unit(benchmark::kMillisecond);
