// How the compiler's time grows with a score whose playback is quadratic in
// its text: n bars in one part, replayed n times. Each doubling of n should
// about double the time (the map of places refers to the part's bar lines
// rather than walking every replay). And the time of a long written score:
// n lines of five voices' notes, each of which records where it stands.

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

std::string writtenLines(int64_t n)
{
    std::string text;
    for (int64_t i = 0; i < n; ++i) {
        text += "V1 Q 1 3 5 8' V2 H -1 -5 V3 E 3 4 5 6 7 6 5 4 V4 W $ V5 Q 1; 2, 3 4 M\n";
    }
    return text;
}

// Compiles the text that `textOf` writes for the benchmark's argument.
void compileText(benchmark::State& state, std::string (*textOf)(int64_t))
{
    const std::string text = textOf(state.range(0));
    for (auto _ : state) {
        ScoreText score = makeScoreText({text.begin(), text.end()});
        const CompiledScore compiled = compileScore(score);
        benchmark::DoNotOptimize(compiled.totalFrames);
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK_CAPTURE(compileText, replayedBars, replayedBars)
    ->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_CAPTURE(compileText, writtenLines, writtenLines)->Arg(10000)->Unit(benchmark::kMillisecond);
