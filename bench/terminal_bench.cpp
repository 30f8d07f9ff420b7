// Throughput of terminal output, as two pairs against raw `vterm_input_write` on a bare libvterm
// screen (the floor our layer is measured against), fed the same pty-sized 4 KiB chunks: the
// emulator (`TerminalEmulator::write`: filter, libvterm's parser and state, our screens and
// saved-line ring), and the whole path from the terminal model's input (a "terminal_response"
// "data" event with base64 text, as the engine sends it). Plain and SGR-coloured lines, 80 × 24 and 200 × 50.
//
// Each timed case also runs the floor on the same chunks in every iteration (untimed), so
// "vs_libvterm" (the floor's time over ours: 1 is as fast as libvterm alone) compares the two
// under the same load of the machine; "vs_saving_libvterm" does the same against libvterm that
// hands each line scrolling off to a callback doing nothing. All are timed in processor time of
// the thread.
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <vterm.h>

#include <ctime>
#include <string>
#include <vector>

#include "models/ffi_bundle.h"
#include "models/terminal/talvoren_terminal.h"
#include "models/terminal/terminal_emulator.h"
#include "models/terminal/terminal_model.h"
#include "standin_window.h"

namespace {

constexpr std::size_t kChunk = 4096;
constexpr std::size_t kStreamBytes = 1 << 20;

std::string makeStream(bool coloured)
{
    std::string out;
    out.reserve(kStreamBytes + 256);
    for (int n = 0; out.size() < kStreamBytes; ++n) {
        if (coloured) {
            out += "\x1b[1;3" + std::to_string(n % 8) + "m" + std::to_string(n) + "\x1b[0m \x1b[38;5;"
                + std::to_string(n % 256) + "mdrwxr-xr-x\x1b[0m root \x1b[44;97mfile-" + std::to_string(n)
                + ".txt\x1b[0m 4096\r\n";
        } else {
            out += std::to_string(n) + " the quick brown fox jumps over the lazy dog 0123456789\r\n";
        }
    }
    return out;
}

std::vector<std::string> chunks(const std::string& stream)
{
    std::vector<std::string> out;
    for (std::size_t at = 0; at < stream.size(); at += kChunk) {
        out.push_back(stream.substr(at, kChunk));
    }
    return out;
}

void label(benchmark::State& state)
{
    state.SetLabel((state.range(0) ? std::string("sgr ") : std::string("plain ")) + std::to_string(state.range(1))
                   + "x" + std::to_string(state.range(2)));
}

// A bare libvterm screen of the benchmark's size; with `saving`, it hands every line that
// scrolls off to a callback that drops it, which is all any emulator keeping saved lines through
// libvterm must at least pay for.
class Floor final {
public:
    Floor(int columns, int rows, bool saving = false)
        : m_vt(vterm_new(rows, columns))
    {
        vterm_set_utf8(m_vt, 1);
        VTermScreen* screen = vterm_obtain_screen(m_vt);
        if (saving) {
            static const VTermScreenCallbacks callbacks = {
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                [](int, const VTermScreenCell*, void*) { return 1; }, nullptr,
            };
            vterm_screen_set_callbacks(screen, &callbacks, nullptr);
        }
        vterm_screen_reset(screen, 1);
    }
    ~Floor() { vterm_free(m_vt); }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    void write(const std::vector<std::string>& pieces)
    {
        for (const std::string& piece : pieces) {
            vterm_input_write(m_vt, piece.data(), piece.size());
        }
    }

private:
    VTerm* m_vt;
};

// The thread's processor time: other builds on the machine stretch wall time far more.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Times `ours` per iteration and, untimed, the floor on the same chunks after it. Both first
// take the stream once untimed: what is measured is a terminal whose saved lines are full.
template <typename Ours>
void againstFloor(benchmark::State& state, const std::vector<std::string>& pieces, Ours ours)
{
    Floor floor(int(state.range(1)), int(state.range(2)));
    Floor saving(int(state.range(1)), int(state.range(2)), true);
    ours();
    floor.write(pieces);
    saving.write(pieces);
    double oursTotal = 0;
    double floorTotal = 0;
    double savingTotal = 0;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        ours();
        const double t1 = threadSeconds();
        floor.write(pieces);
        const double t2 = threadSeconds();
        saving.write(pieces);
        const double t3 = threadSeconds();
        oursTotal += t1 - t0;
        floorTotal += t2 - t1;
        savingTotal += t3 - t2;
        state.SetIterationTime(t1 - t0);
    }
    if (oursTotal > 0) {
        state.counters["vs_libvterm"] = floorTotal / oursTotal;
        state.counters["vs_saving_libvterm"] = savingTotal / oursTotal;
    }
}

void BM_TerminalEmulatorWrite(benchmark::State& state)
{
    const std::string stream = makeStream(state.range(0) != 0);
    const std::vector<std::string> pieces = chunks(stream);
    std::vector<QString> texts;
    for (const std::string& c : pieces) {
        texts.push_back(QString::fromUtf8(c.data(), qsizetype(c.size())));
    }
    TerminalEmulator terminal;
    terminal.resize(int(state.range(1)), int(state.range(2)), 8, 16);
    againstFloor(state, pieces, [&] {
        for (const QString& text : texts) {
            terminal.write(text);
        }
    });
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(stream.size()));
    label(state);
}

void BM_TerminalModelData(benchmark::State& state)
{
    const std::string stream = makeStream(state.range(0) != 0);
    const std::vector<std::string> pieces = chunks(stream);
    std::vector<QJsonObject> events;
    for (const std::string& c : pieces) {
        const QByteArray bytes(c.data(), qsizetype(c.size()));
        events.push_back(QJsonObject{{QStringLiteral("name"), QStringLiteral("terminal_response")},
                                     {QStringLiteral("terminal_id"), 1},
                                     {QStringLiteral("type"), QStringLiteral("data")},
                                     {QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}});
    }
    testsupport::StandInWindow standIn;
    FFI bundle(standIn.ctx);
    bundle.id = QStringLiteral("111");
    TerminalModel model(&bundle, 1);
    // No view: the frame after the size comes at once, and output goes straight in.
    model.setFrameScheduler([](std::function<void()> afterFrame) { afterFrame(); });
    model.terminal().resize(int(state.range(1)), int(state.range(2)), 8, 16);
    if (!model.viewReady()) {
        state.SkipWithError("the model's view never became ready");
        return;
    }
    againstFloor(state, pieces, [&] {
        for (const QJsonObject& event : events) {
            model.handleTerminalResponse(event);
        }
    });
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(stream.size()));
    label(state);
}

void BM_TerminalLibvtermFloor(benchmark::State& state)
{
    const std::string stream = makeStream(state.range(0) != 0);
    const std::vector<std::string> pieces = chunks(stream);
    Floor floor(int(state.range(1)), int(state.range(2)));
    floor.write(pieces);
    for (auto _ : state) {
        floor.write(pieces);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(stream.size()));
    label(state);
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int coloured : {0, 1}) {
        b->Args({coloured, 80, 24});
        b->Args({coloured, 200, 50});
    }
    b->Unit(benchmark::kMillisecond);
}

void timedSizes(benchmark::internal::Benchmark* b)
{
    sizes(b);
    b->UseManualTime();
}

} // namespace

BENCHMARK(BM_TerminalEmulatorWrite)->Apply(timedSizes);
BENCHMARK(BM_TerminalModelData)->Apply(timedSizes);
BENCHMARK(BM_TerminalLibvtermFloor)->Apply(sizes);
