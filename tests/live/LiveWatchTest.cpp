// cadenzor-live --watch: each save compiles the score again; the device
// switches to the new score's frames from the first bar that changed, whether
// the editor writes the file in place or renames a new one over it, and a
// save with an error leaves the old frames coming.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/live/LivePlayed.h"

using namespace live;

namespace {

void writeInPlace(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void writeByRename(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".new";
    std::ofstream(temporary, std::ios::binary) << text;
    std::rename(temporary.c_str(), path.c_str());
}

}  // namespace

TEST(LiveWatch, ASavePlaysTheNewFramesFromTheChangedBarAndAnErrorKeepsTheOld)
{
    const std::string v1 = "V1 Q1 2 M 3 4 M 5 6 M 1 3 M\n";
    const std::string v2 = "V1 Q1 2 M 3 4 M 5 7 M 1 3 M\n";  // bar 3
    const std::string v3 = "V1 Q1 2 M 3 5 M 5 7 M 1 3 M\n";  // bar 2
    const std::string v4 = "V1 Q1 2 M 3 5 M 5 7 M V 3 M\n";  // an error on line 1, column 24
    LiveFiles files(v1);
    ProgramRun run = liveRun({files.score, "--watch"}, files.device);
    bool keyMode = false;
    run.whileRunning = [&](int master, int) {
        keyMode = waitForKeyMode(master);
        std::this_thread::sleep_for(300ms);
        writeInPlace(files.score, v2);
        std::this_thread::sleep_for(500ms);
        writeByRename(files.score, v3);
        std::this_thread::sleep_for(500ms);
        writeInPlace(files.score, v4);
        std::this_thread::sleep_for(4500ms);  // v3 plays out from bar 2; the program waits for a save
        type(master, "q");
    };
    const ProgramResult result = runProgram(run);
    EXPECT_TRUE(keyMode);
    EXPECT_EQ(result.exitCode, 0);
    const std::vector<uint8_t> f1 = renderedFrames(v1);
    const std::vector<uint8_t> f2 = renderedFrames(v2);
    const std::vector<uint8_t> f3 = renderedFrames(v3);
    EXPECT_TRUE(followsSources(readBytes(files.device), {{&f1, 0},
                                                         {&f2, static_cast<std::size_t>(2 * barFrame(v2, 3))},
                                                         {&f3, static_cast<std::size_t>(2 * barFrame(v3, 2))}}));
    // Standard error is no terminal here: each save's report is one line, the error three and its note.
    EXPECT_EQ(result.standardError, files.score + ":1:15: changed from bar 3\n" + files.score +
                                        ":1:9: changed from bar 2\n" + files.score +
                                        ":1:24: error 2: V takes a voice number 1-5, found a space\n" + v4 +
                                        std::string(23, ' ') + "^\n" + files.score +
                                        ":1:24: note: a command takes its digits directly, with no space between: "
                                        "V2, not V 2\n");
}
