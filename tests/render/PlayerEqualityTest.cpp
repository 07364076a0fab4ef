// The tool's frames are the player's: each score is played by the built
// player into SDL's disk audio driver and rendered by cadenzor-render -o -.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/render/RenderFixture.h"

namespace {

struct Played {
    ProgramResult result;
    std::vector<uint8_t> device;  // every byte the audio layer handed to its device
};

Played playThroughDisk(const std::string& scorePath, const std::string& option)
{
    const std::string deviceFile = directoryOf(scorePath) + "/device.raw";
    std::filesystem::remove(deviceFile);
    ProgramRun run;
    run.arguments = {CADENZOR_BINARY};
    if (!option.empty()) run.arguments.push_back(option);
    run.arguments.push_back(scorePath);
    run.environment = diskDriverEnvironment(deviceFile, 0);
    Played played{runProgram(run), {}};
    played.device = bytesOf(readFile(deviceFile));
    return played;
}

// The disk driver writes silence whenever the device's queue runs dry: before
// the sound, after it, and, with no delay, between two hand-overs of the
// player. So the device must have received each buffer's worth of frames in
// order, with nothing but silence before, between and after them.
::testing::AssertionResult holdsFramesInSilence(const std::vector<uint8_t>& device, const std::vector<uint8_t>& frames)
{
    const auto silent = [](uint8_t b) { return b == 128; };
    auto from = device.begin();
    for (std::size_t start = 0; start < frames.size(); start += kBufferBytes) {
        const auto piece = frames.begin() + static_cast<std::ptrdiff_t>(start);
        const auto pieceEnd = frames.begin() + static_cast<std::ptrdiff_t>(std::min(start + kBufferBytes, frames.size()));
        // Everything before the piece is silence, so its first sound must be
        // the first sound that the device received after the last piece.
        const auto firstSound = std::find_if_not(piece, pieceEnd, silent);
        auto at = from;
        bool placed = true;
        if (firstSound != pieceEnd) {
            const auto sound = std::find_if_not(from, device.end(), silent);
            placed = sound - from >= firstSound - piece;
            at = placed ? sound - (firstSound - piece) : from;
        }
        if (!placed || device.end() - at < pieceEnd - piece || !std::equal(piece, pieceEnd, at)) {
            return ::testing::AssertionFailure() << "the device received other bytes than the frames of byte " << start
                                                 << " (" << device.size() << " bytes in all)";
        }
        from = at + (pieceEnd - piece);
    }
    if (!std::all_of(from, device.end(), silent)) {
        return ::testing::AssertionFailure() << "something other than silence after the frames";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(PlayerEquality, ToolWritesTheBytesThePlayerHandsToItsDevice)
{
    std::vector<std::string> scores = kSampleScores;
    scores.push_back(readFile(std::string(CADENZOR_SOURCE_DIR) + "/examples/ode-to-joy.cdz"));
    ASSERT_FALSE(scores.back().empty());
    const std::vector<std::pair<std::string, std::string>> options{{"", ""}, {"-p", "--piano"}, {"-o", "--organ"}};
    for (std::size_t i = 0; i < scores.size(); ++i) {
        const std::string path = writeTemporaryFile("score.cdz", scores[i]);
        for (const auto& [playerOption, toolOption] : options) {
            // Every score once plainly; the options on the first two.
            if (!playerOption.empty() && i >= 2) continue;
            SCOPED_TRACE("score " + std::to_string(i) + " option " + playerOption);
            std::vector<std::string> arguments{path, "-o", "-"};
            if (!toolOption.empty()) arguments.push_back(toolOption);
            const ProgramResult rendered = runRender(arguments);
            ASSERT_EQ(rendered.exitCode, 0) << rendered.standardError;
            ASSERT_FALSE(rendered.standardOutput.empty());

            const Played played = playThroughDisk(path, playerOption);
            EXPECT_EQ(played.result.exitCode, 0) << played.result.standardOutput << played.result.standardError;
            EXPECT_EQ(played.result.standardOutput, "");
            EXPECT_TRUE(holdsFramesInSilence(played.device, bytesOf(rendered.standardOutput)));
        }
        std::filesystem::remove_all(directoryOf(path));
    }
}
