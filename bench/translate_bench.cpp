// translate runs for every label while a page is built, one synchronous engine call each
// (two or more for an error sentence), without a cache.
#include <QString>

#include <benchmark/benchmark.h>

#include "common/translate.h"
#include "standin_window.h"

namespace {

void BM_Translate(benchmark::State& state, const char* text)
{
    testsupport::StandInWindow window;
    const QString key = QString::fromUtf8(text);
    for (auto _ : state) {
        QString shown = translate(window.ctx, key);
        benchmark::DoNotOptimize(shown);
    }
    state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK_CAPTURE(BM_Translate, known_label, "Remote ID")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Translate, unknown_label, "A label the dictionary does not have")->Unit(benchmark::kMicrosecond);
// Three pieces, three engine calls.
BENCHMARK_CAPTURE(BM_Translate, error_sentence, "Failed to connect: Connection refused: os error 111")
    ->Unit(benchmark::kMicrosecond);
