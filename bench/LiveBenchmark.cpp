// What cadenzor-live spends off and on the loop that feeds the device, on a
// ten-minute score: a save's load (read, compile, tables, mix check and the
// comparison with the score that plays), and the render of one request of
// the device from a bar in the middle. Its CPU, key and save figures beside
// the player's, through a sound server, are bench/live/live_load.py's.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "live/LiveRun.h"
#include "live/ScorePosition.h"

namespace {

// 220 bars of four quarter notes on two voices: about ten minutes and a quarter.
std::string tenMinuteScore(int changedBarNote)
{
    std::string text = "/ ten minutes\nZ1\n";
    for (int bar = 0; bar < 220; ++bar) {
        const int a = 1 + bar % 7;
        const int b = 1 + (bar * 3) % 7;
        text += "V1 Q" + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(1 + (a + 2) % 7) + " " +
                std::to_string(bar == 150 ? changedBarNote : 5) + " V2 H" + std::to_string(b) + " " +
                std::to_string(1 + (b + 4) % 7) + " M\n";
    }
    return text;
}

struct ScoreFile {
    std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("cadenzor-live-bench-" + std::to_string(::getpid()));
    LiveOptions options;
    ScoreFile()
    {
        std::filesystem::create_directories(directory);
        options.scorePath = (directory / "long.cdz").string();
        std::ofstream(options.scorePath) << tenMinuteScore(5);
    }
    ~ScoreFile() { std::filesystem::remove_all(directory); }
};

void loadOfASave(benchmark::State& state)
{
    ScoreFile file;
    const ReloadOutcome playing = loadScoreOutcome(file.options, nullptr, true);
    std::ofstream(file.options.scorePath) << tenMinuteScore(6);
    for (auto _ : state) {
        const ReloadOutcome saved = loadScoreOutcome(file.options, playing.fresh, true);
        benchmark::DoNotOptimize(saved.change.frame);
    }
}
BENCHMARK(loadOfASave)->Unit(benchmark::kMillisecond);

void renderOfOneRequest(benchmark::State& state)
{
    ScoreFile file;
    const ReloadOutcome loaded = loadScoreOutcome(file.options, nullptr, true);
    const int64_t start = barStart(loaded.fresh->prepared.score, 100);
    struct Counted {
        std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferBytes);
        int64_t frames = 0;
    } counted;
    for (auto _ : state) {
        BufferExchange sink{&counted, [](void* context, uint8_t*, int32_t count) -> uint8_t* {
                                auto& into = *static_cast<Counted*>(context);
                                into.frames += std::max(count, 0);
                                return count < 0 ? nullptr : into.buffer.data();
                            }};
        renderPrepared(loaded.fresh->prepared, sink, FrameRange{start, start + kFramesPerSecond / 5});
        benchmark::DoNotOptimize(counted.frames);
    }
}
BENCHMARK(renderOfOneRequest)->Unit(benchmark::kMicrosecond);

}  // namespace
