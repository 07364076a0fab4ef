// How the compiler's time grows with a score whose playback is quadratic in
// its text: n bars in one part, replayed n times. Each doubling of n should
// about double the time (the map of places refers to the part's bar lines
// rather than walking every replay).

#include <benchmark/benchmark.h>

#include <string>

#include "compiler/Compiler.h"

namespace {

std::string replayedBars(int64_t n)
{
    std::string text = "P01 X ";
    for (int64_t i = 0; i < n; ++i) {
        text += "1' M ";
    }
    for (int64_t i = 0; i < n; ++i) {
        text += "R01 ";
    }
    return text;
}

void compileReplayedBars(benchmark::State& state)
{
    const std::string text = replayedBars(state.range(0));
    for (auto _ : state) {
        ScoreText score = makeScoreText({text.begin(), text.end()});
        const CompiledScore compiled = compileScore(score);
        benchmark::DoNotOptimize(compiled.totalFrames);
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(compileReplayedBars)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();
