// A 61-minute five-voice score rendered into memory on 1 to 14 threads.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/Engine.h"
#include "engine/ParallelRender.h"

namespace {

// One bar of five busy voices with decaying envelopes, 16 times over in a
// part that plays 98 times: 80,683,008 frames.
const std::string kHourScore =
    "=A0 JAT4 V1 YA L2 V2 YB L4 V3 YC L6 V4 YD L8 V5 YE LA\n"
    "P01 (V1 I1 3 5 8 5 3 1 -2 V2 Q -3 -1 0 2 V3 H 5 3 V4 W -6 V5 S 1 2 3 4 5 6 7 8 9 A B C D E F G M )F\n"
    "(R01)F (R01)F (R01)F (R01)F (R01)F (R01)F (R01)0\n";

void renderHourIntoMemory(benchmark::State& state)
{
    ScoreText text = makeScoreText({kHourScore.begin(), kHourScore.end()});
    const CompiledScore score = compileScore(text);
    SynthTables tables;
    buildTables(score.instruments, tables);
    const std::size_t bytes = 2 * static_cast<std::size_t>(score.totalFrames + kBufferFrames);
    std::unique_ptr<uint8_t[]> out(new uint8_t[bytes]);
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        renderIntoMemory(score, tables, FrameRange{}, threads, out.get());
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    state.counters["frames"] = static_cast<double>(score.totalFrames);
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(score.totalFrames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(renderHourIntoMemory)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(14)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
