#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "failure/Failure.h"

namespace {

namespace fs = std::filesystem;

// Every example's length in seconds, so that a score that loses bars, stops
// early or plays at the wrong speed fails. A new example needs its entry here.
const std::map<std::string, std::pair<double, double>> kExpectedSeconds{
    {"au-clair-de-la-lune.cdz", {74.0, 75.5}},
    {"canon-in-d.cdz", {46.5, 47.5}},
    {"frere-jacques.cdz", {62.0, 63.5}},
    {"greensleeves.cdz", {50.0, 51.5}},
    {"minuet-in-g.cdz", {88.5, 90.5}},
    {"ode-to-joy.cdz", {37.0, 37.7}},
    {"yankee-doodle.cdz", {61.0, 62.0}},
};

// Takes the renderer's frames and keeps only what the test needs: how many,
// and on how many of them each side moves. A resting channel holds a constant
// level, so a side that does not move is silent whatever its level.
struct FrameCounter {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferBytes);
    int64_t frames = 0;
    std::array<uint8_t, 2> previous{128, 128};
    std::array<int64_t, 2> movingFrames{};  // left, right
    bool finished = false;

    BufferExchange exchange() { return BufferExchange{this, &FrameCounter::onExchange}; }

    static uint8_t* onExchange(void* context, uint8_t* filled, int32_t frameCount)
    {
        auto& counter = *static_cast<FrameCounter*>(context);
        if (frameCount < 0) {
            counter.finished = true;
            return nullptr;
        }
        if (filled != nullptr) {
            for (int32_t i = 0; i < frameCount; ++i) {
                for (int side = 0; side < 2; ++side) {
                    const uint8_t byte = filled[2 * i + side];
                    counter.movingFrames[side] += byte != counter.previous[side];
                    counter.previous[side] = byte;
                }
            }
            counter.frames += frameCount;
        }
        return counter.buffer.data();
    }
};

std::vector<fs::path> exampleScores()
{
    std::vector<fs::path> scores;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(CADENZOR_SOURCE_DIR) / "examples")) {
        if (entry.is_regular_file() && entry.path().extension() == ".cdz") {
            scores.push_back(entry.path());
        }
    }
    std::sort(scores.begin(), scores.end());
    return scores;
}

using CompiledExample = CompiledScore;

// Whether some part plays a note on a channel whose instrument is a noise
// register, and whether one of those notes is a fixed rate.
std::pair<bool, bool> playsNoise(const CompiledExample& example)
{
    bool noise = false;
    bool fixedRate = false;
    const std::vector<uint8_t>& bytes = example.arena.bytes;
    for (std::size_t header = 0;;) {
        for (std::size_t event = loadLink(example.arena, header + PartHeader::kEvents);
             bytes[event + EventRecord::kDuration] != 0; event += kEventRecordBytes) {
            for (int channel = 0; channel < 5; ++channel) {
                const uint8_t instrument = bytes[header + PartHeader::kInstrument + channel];
                const uint8_t pitch = bytes[event + EventRecord::kPitch + channel];
                if (pitch != 0 && example.instruments[instrument].kind != kHarmonicInstrument) {
                    noise = true;
                    fixedRate = fixedRate || pitch >= kFirstFixedRate;
                }
            }
        }
        header = loadLink(example.arena, header + PartHeader::kNext);
        if (header == 0) {
            return {noise, fixedRate};
        }
    }
}

std::string errorText(const CompileFailure& failure)
{
    return "error " + std::to_string(failure.number) + " near line:" + std::to_string(failure.lineNumber) +
           " col:" + std::to_string(failure.column);
}

}  // namespace

TEST(Examples, TheSetIsCompleteAndEachHasItsLength)
{
    std::vector<std::string> names;
    for (const fs::path& score : exampleScores()) {
        names.push_back(score.filename().string());
        EXPECT_TRUE(kExpectedSeconds.count(names.back())) << names.back() << " has no expected length";
    }
    for (const auto& [name, seconds] : kExpectedSeconds) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " is missing";
    }
    EXPECT_GE(names.size(), 6u);
    // The player's documented first run plays this one.
    EXPECT_NE(std::find(names.begin(), names.end(), "ode-to-joy.cdz"), names.end());
}

TEST(Examples, EachStartsWithACommentNamingThePiece)
{
    for (const fs::path& score : exampleScores()) {
        SCOPED_TRACE(score.filename().string());
        std::ifstream file(score);
        std::string firstLine;
        std::getline(file, firstLine);
        ASSERT_GE(firstLine.size(), 10u);
        EXPECT_EQ(firstLine.rfind("/ ", 0), 0u);
    }
}

TEST(Examples, EachCompilesAndRendersToItsLengthWithSoundOnBothSides)
{
    for (const fs::path& score : exampleScores()) {
        const std::string name = score.filename().string();
        SCOPED_TRACE(name);
        const auto expected = kExpectedSeconds.find(name);
        if (expected == kExpectedSeconds.end()) {
            continue;  // reported by the test of the set
        }
        ScoreText text = loadScore(score.string());
        CompiledExample example;
        try {
            example = compileScore(text);
        } catch (const CompileFailure& failure) {
            ADD_FAILURE() << errorText(failure);
            continue;
        }
        FrameCounter counter;
        renderPrepared(prepareScore(example), counter.exchange());

        EXPECT_TRUE(counter.finished);
        const double seconds = static_cast<double>(counter.frames) / 22050.0;
        EXPECT_GE(seconds, expected->second.first);
        EXPECT_LE(seconds, expected->second.second);
        // Every example spreads its voices over both sides; a side that stands
        // still for nine tenths of the piece has lost its voices.
        for (int side = 0; side < 2; ++side) {
            EXPECT_GT(counter.movingFrames[side], counter.frames / 10) << (side == 0 ? "left" : "right");
        }
    }
}

TEST(Examples, OneOfThemPlaysADrumVoiceOnANoiseInstrument)
{
    bool drums = false;
    for (const fs::path& score : exampleScores()) {
        ScoreText text = loadScore(score.string());
        CompiledExample example;
        try {
            example = compileScore(text);
        } catch (const CompileFailure&) {
            continue;  // reported by the rendering test
        }
        const auto [noise, fixedRate] = playsNoise(example);
        drums = drums || (noise && fixedRate);
    }
    EXPECT_TRUE(drums);
}
