// How soon cadenzor-live's sound follows the user: from the write of a saved
// ten-minute score to the first changed frame handed to the device, and from
// a key to the device taking the new bar's first frame. The device is SDL's
// disk driver, which takes a period of 1,024 frames every 46 ms as a sound
// card does, writing into /dev/null.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "live/LivePlayback.h"
#include "live/ScorePosition.h"

namespace {

using Clock = std::chrono::steady_clock;

// 220 bars of four quarter notes on two voices: about ten minutes and a quarter.
std::string tenMinuteScore(int changedBarNote)
{
    std::string text = "/ ten minutes\n";
    for (int bar = 0; bar < 220; ++bar) {
        const int a = 1 + bar % 7;
        const int b = 1 + (bar * 3) % 7;
        text += "V1 Q" + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(1 + (a + 2) % 7) + " " +
                std::to_string(bar == 150 ? changedBarNote : 5) + " V2 H" + std::to_string(b) + " " +
                std::to_string(1 + (b + 4) % 7) + " M\n";
    }
    return text;
}

struct BenchPlayback {
    std::filesystem::path directory;
    LivePlayback playback;

    BenchPlayback()
    {
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        directory = std::filesystem::temp_directory_path() / ("cadenzor-live-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
        const std::string path = (directory / "long.cdz").string();
        std::ofstream(path) << tenMinuteScore(5);
        playback.options.scorePath = path;
        playback.options.watch = true;
        ScoreText text;
        playback.loaded = loadLive(playback.options, text);
        openWatch(playback.watch, path);
        startPlayback(playback);
        seekTo(playback, barStart(playback.loaded.score, 100));
    }
    ~BenchPlayback()
    {
        closePlayback(playback);
        std::filesystem::remove_all(directory);
    }
};

void saveToFirstChangedFrame(benchmark::State& state)
{
    BenchPlayback bench;
    LivePlayback& playback = bench.playback;
    int version = 0;
    for (auto _ : state) {
        const std::string text = tenMinuteScore(version++ % 2 == 0 ? 6 : 5);
        // Somewhere inside a period, as a save comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(7 * version % 40));
        const uint64_t restarts = playback.restarts;
        const auto written = Clock::now();
        std::ofstream(playback.options.scorePath, std::ios::trunc) << text;
        // The program's loop: wait for the watch, then compile, compare and queue.
        while (playback.restarts == restarts) {
            waitForKey(playback.terminal, 10, playback.watch.fd);
            if (scoreSaved(playback.watch)) {
                reloadScore(playback);
            }
            keepPlaying(playback);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - written).count());
        playback.lastReport.clear();
    }
}
BENCHMARK(saveToFirstChangedFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void keyToNewSoundAtTheDevice(benchmark::State& state)
{
    BenchPlayback bench;
    LivePlayback& playback = bench.playback;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(13));
        const auto pressed = Clock::now();
        applyKey(playback, LiveKey::barBack);
        const uint64_t newSound = playback.queued.front().deviceStart;
        while (takenBytes(playback.device) <= newSound) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            keepPlaying(playback);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - pressed).count());

    }
}
BENCHMARK(keyToNewSoundAtTheDevice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
