#pragma once
// What the end-to-end tests of the player compare against: a score's frames
// computed in-process through the compiler and the renderer, and the check
// that a recording of the device holds exactly those frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/ProgramRun.h"
#include "testkit/RenderedScore.h"

inline std::vector<uint8_t> renderedFrames(const std::string& scoreText)
{
    return renderLoadedScore(makeScoreText({scoreText.begin(), scoreText.end()})).frames;
}

inline std::chrono::milliseconds playingTime(const std::vector<uint8_t>& frames)
{
    return std::chrono::milliseconds(frames.size() / 2 * 1000 / 22050);
}

inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The device may add silence (128) before and after the sound, never inside
// it: the frames stand in one piece, the first non-silent byte being theirs.
inline ::testing::AssertionResult holdsExactlyInSilence(const std::vector<uint8_t>& recording,
                                                        const std::vector<uint8_t>& frames)
{
    const auto silent = [](uint8_t byte) { return byte == 128; };
    const auto firstSound = std::find_if_not(frames.begin(), frames.end(), silent);
    if (firstSound == frames.end()) {
        if (std::all_of(recording.begin(), recording.end(), silent)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "a silent score left sound in the recording";
    }
    // Aligned on the first sounding byte: the silence that the score itself starts with blends into the device's.
    const auto lead = firstSound - frames.begin();
    const auto heard = std::find_if_not(recording.begin(), recording.end(), silent);
    if (heard - recording.begin() < lead) {
        return ::testing::AssertionFailure() << "sound in the recording before the score's first frame";
    }
    const auto start = heard - lead;
    if (recording.end() - start < static_cast<std::ptrdiff_t>(frames.size())) {
        return ::testing::AssertionFailure() << "the recording ends " << frames.size() - (recording.end() - start)
                                             << " bytes before the score does (" << recording.size() << " bytes recorded)";
    }
    const auto differs = std::mismatch(frames.begin(), frames.end(), start).first;
    if (differs != frames.end()) {
        return ::testing::AssertionFailure() << "the recording departs from the score at byte "
                                             << differs - frames.begin() << " of " << frames.size();
    }
    const auto after = start + static_cast<std::ptrdiff_t>(frames.size());
    if (!std::all_of(after, recording.end(), silent)) {
        return ::testing::AssertionFailure() << "something other than silence after the score's last frame";
    }
    return ::testing::AssertionSuccess();
}
