#pragma once
// Running the built cadenzor-live on its own terminal with SDL's disk driver
// in real time, and reading what its device took.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <termios.h>
#include <thread>
#include <vector>

#include "compiler/Compiler.h"
#include "live/ScorePosition.h"
#include "tests/player/PlayedScore.h"

namespace live {

using namespace std::chrono_literals;

// Bytes in one device period of 1,024 frames: a jump starts at one of these boundaries.
constexpr std::size_t kPeriodBytes = 2048;

// Three bars of two quarter notes, 1.4 seconds each, and no silent stretch in them.
const std::string kThreeBars = "V1 Q1 2 M 3 4 M 5 6 M\n";

inline int64_t barFrame(const std::string& text, int32_t bar)
{
    ScoreText score = makeScoreText({text.begin(), text.end()});
    return barStart(compileScore(score), bar);
}

// A score that names `name` in a temporary directory, with the device's file beside it.
struct LiveFiles {
    std::string score;
    std::string device;
    explicit LiveFiles(const std::string& text, const std::string& name = "score.cdz")
        : score(writeTemporaryFile(name, text)), device(std::filesystem::path(score).parent_path() / "device.raw")
    {
    }
    ~LiveFiles() { std::filesystem::remove_all(std::filesystem::path(score).parent_path()); }
};

// On a cooked terminal, as a shell leaves it; `shell` runs around the program
// (with "$0" "$@" the program and its arguments).
inline ProgramRun liveRun(const std::vector<std::string>& arguments, const std::string& device,
                          const std::string& shell = "exec \"$0\" \"$@\"")
{
    ProgramRun run;
    run.arguments = {"/bin/sh", "-c", "stty -F /dev/tty icanon echo intr ^C susp ^Z && " + shell, CADENZOR_LIVE_BINARY};
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    run.environment = diskDriverEnvironment(device, -1);
    run.timeout = 30s;
    return run;
}

inline bool cooked(int master)
{
    termios mode{};
    return ::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
}

inline bool inKeyMode(int master)
{
    termios mode{};
    return ::tcgetattr(master, &mode) == 0 && (mode.c_lflag & (ICANON | ECHO)) == 0 && (mode.c_lflag & ISIG) != 0;
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The terminal starts cooked; the program may be in key mode before this looks.
inline bool waitForKeyMode(int master)
{
    return waitFor([&] { return cooked(master) || inKeyMode(master); }, 10s) &&
           waitFor([&] { return inKeyMode(master); }, 10s);
}

inline void type(int master, const std::string& keys)
{
    ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// A stretch of frames that the device should play: `bytes` from `offset` on.
struct Source {
    const std::vector<uint8_t>* bytes;
    std::size_t offset;
};

// The recording is the first source, then at period boundaries each next
// source from its offset, the last one to its end, then only silence.
inline ::testing::AssertionResult followsSources(const std::vector<uint8_t>& recording, const std::vector<Source>& sources)
{
    const auto silent = [](uint8_t b) { return b == 128; };
    const auto heard = std::find_if_not(recording.begin(), recording.end(), silent) - recording.begin();
    const auto lead = std::find_if_not(sources[0].bytes->begin(), sources[0].bytes->end(), silent) - sources[0].bytes->begin();
    if (heard < lead || (heard - lead) % kPeriodBytes != 0) {
        return ::testing::AssertionFailure() << "the sound does not start at a period boundary (" << heard << ")";
    }
    std::size_t at = static_cast<std::size_t>(heard - lead);
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const std::vector<uint8_t>& bytes = *sources[s].bytes;
        std::size_t from = sources[s].offset;
        const auto end = std::mismatch(recording.begin() + static_cast<std::ptrdiff_t>(at), recording.end(),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
        std::size_t stop = static_cast<std::size_t>(end.first - recording.begin());
        if (s + 1 == sources.size()) {
            if (end.second != bytes.end()) {
                return ::testing::AssertionFailure() << "the last stretch departs at byte " << stop << " of the recording";
            }
            if (!std::all_of(end.first, recording.end(), silent)) {
                return ::testing::AssertionFailure() << "sound after the end at byte " << stop;
            }
            return ::testing::AssertionSuccess();
        }
        // The next stretch begins at the period in which this one departs.
        // (it may share its first bytes with what this one would have played).
        stop -= stop % kPeriodBytes;
        if (stop <= at) {
            return ::testing::AssertionFailure() << "stretch " << s << " plays no whole period (at byte " << at << ")";
        }
        at = stop;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace live
