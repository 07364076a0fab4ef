// The built player writes into SDL's disk audio driver: every byte the device
// took must be the renderer's frames, in one piece, with silence around them.
#include <gtest/gtest.h>

#include <filesystem>

#include "player/Banner.h"
#include "tests/player/PlayedScore.h"

namespace {

// Each mixing period of 1,024 frames (46 ms of sound) takes the driver this
// many milliseconds: fast enough for a quick test, slow enough that the three
// queued buffers (96 periods) outlast the queue's one-second poll twice over,
// so no gap can come from the pace alone.
constexpr int kPeriodMilliseconds = 25;

struct DiskPlay {
    ProgramResult result;
    std::vector<uint8_t> device;
};

DiskPlay playOnDisk(const std::string& scoreText)
{
    const std::string score = writeTemporaryFile("score.cdz", scoreText);
    const std::string deviceFile = std::filesystem::path(score).parent_path() / "device.raw";
    ProgramRun run;
    run.arguments = {CADENZOR_BINARY, score};
    run.environment = diskDriverEnvironment(deviceFile, kPeriodMilliseconds);
    DiskPlay played{runProgram(run), readBytes(deviceFile)};
    std::filesystem::remove_all(std::filesystem::path(score).parent_path());
    return played;
}

}  // namespace

TEST(DiskPlayback, TheDeviceReceivesExactlyTheRenderedFrames)
{
    const std::vector<std::string> scores{
        // one full buffer and a partial one
        "V1 Q1 2 3 M\n",
        // more than three buffers, so the queue rotates and waits; two voices, a rest, a part replayed
        "P01 V1 Q 1 2 3 4 V2 H 5 $ M V1 I 1 3 5 8 Q 5 4 V2 W 1 M P02 V3 Q 1 2 R01\n",
        // the decay moving and a noise instrument
        "JER1234B400A V1 YE Z3 I 1 1 5 5 6 6 Q 5 M\n",
        // nothing to play at all: only silence reaches the device
        "/ a comment and nothing else\n",
    };
    for (const std::string& score : scores) {
        SCOPED_TRACE(score);
        const std::vector<uint8_t> frames = renderedFrames(score);
        const DiskPlay played = playOnDisk(score);
        EXPECT_EQ(played.result.exitCode, 0);
        EXPECT_EQ(played.result.standardOutput, "");
        EXPECT_EQ(played.result.standardError, "");
        EXPECT_TRUE(holdsExactlyInSilence(played.device, frames));
    }
}
