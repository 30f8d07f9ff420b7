// Throughput of terminal output: a stream fed in pty-sized 4 KiB chunks through
// `TerminalEmulator::write` (filter, libvterm, saved-line ring), beside raw `vterm_input_write`
// on a bare libvterm screen, the floor our layer is measured against. Plain and SGR-coloured
// lines, 80 × 24 and 200 × 50.
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <vterm.h>

#include <string>
#include <vector>

#include "models/terminal/terminal_emulator.h"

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

void BM_TerminalEmulatorWrite(benchmark::State& state)
{
    const std::string stream = makeStream(state.range(0) != 0);
    // The terminal model hands the emulator decoded text.
    std::vector<QString> pieces;
    for (const std::string& c : chunks(stream)) {
        pieces.push_back(QString::fromUtf8(c.data(), qsizetype(c.size())));
    }
    TerminalEmulator terminal;
    terminal.resize(int(state.range(1)), int(state.range(2)), 8, 16);
    for (auto _ : state) {
        for (const QString& piece : pieces) {
            terminal.write(piece);
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(stream.size()));
    label(state);
}

void BM_TerminalLibvtermFloor(benchmark::State& state)
{
    const std::string stream = makeStream(state.range(0) != 0);
    const std::vector<std::string> pieces = chunks(stream);
    VTerm* vt = vterm_new(int(state.range(2)), int(state.range(1)));
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        for (const std::string& piece : pieces) {
            vterm_input_write(vt, piece.data(), piece.size());
        }
    }
    vterm_free(vt);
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

} // namespace

BENCHMARK(BM_TerminalEmulatorWrite)->Apply(sizes);
BENCHMARK(BM_TerminalLibvtermFloor)->Apply(sizes);
