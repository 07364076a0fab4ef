// The built cadenzor-live on its own terminal and SDL's disk driver, in real
// time: the device takes exactly the full render's frames, the status line
// is drawn in place and left saying how the run ended, the terminal comes
// back as it was after every way out, and each failure is its message and
// exit code. (Keys, saves and the protocol are tested on fake ports.)

#include <gtest/gtest.h>

#include <csignal>

#include "tests/live/LivePlayed.h"

using namespace live;

TEST(LiveProgram, ARangeIsTheSameFramesAsTheFullRender)
{
    const std::vector<uint8_t> frames = renderedFrames(kThreeBars);
    const auto bar2 = static_cast<std::size_t>(2 * barFrame(kThreeBars, 2));
    const auto bar3 = static_cast<std::size_t>(2 * barFrame(kThreeBars, 3));
    const std::vector<uint8_t> secondBar(frames.begin() + bar2, frames.begin() + bar3);
    for (const auto& [arguments, expected] :
         {std::pair{std::vector<std::string>{}, &frames}, {std::vector<std::string>{"--from", "2", "--to", "2"}, &secondBar}}) {
        LiveFiles files(kThreeBars);
        std::vector<std::string> all{files.score};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const ProgramResult result = runProgram(liveRun(all, files.device));
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, "");  // not a terminal: no status line
        EXPECT_TRUE(followsSources(readBytes(files.device), {{expected, 0}}));
    }
}

TEST(LiveProgram, TheStatusLineShowsThePositionBarAndLevels)
{
    LiveFiles files(kThreeBars);
    // Standard error on the terminal, where the status line is drawn.
    ProgramRun run = liveRun({files.score}, files.device, "exec \"$0\" \"$@\" 2>/dev/tty");
    run.whileRunning = [&](int master, int) {
        waitForKeyMode(master);
        std::this_thread::sleep_for(300ms);
        type(master, " ");
        std::this_thread::sleep_for(100ms);
        type(master, "\x1b[C");  // paused at bar 2's first frame
        std::this_thread::sleep_for(400ms);
        type(master, "q");
    };
    const ProgramResult result = runProgram(run);
    EXPECT_EQ(result.exitCode, 0);
    const std::string& shown = result.terminal;
    // Redrawn in place: each state after a carriage return, the last one left standing.
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.back(), '\n');
    const std::size_t last = shown.rfind('\r', shown.size() - 2);
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(shown.substr(last + 1), "quit at 0:01.4 / 0:04.2  bar 2/3\x1b[K\n");
    EXPECT_NE(shown.find("\rpaused  0:01.4 / 0:04.2  bar 2/3 at 1:9  L  -inf dB  R  -inf dB"), std::string::npos);
    EXPECT_NE(shown.find("\rplaying 0:00."), std::string::npos);
    // The level of what is heard, in decibels.
    EXPECT_NE(shown.find("playing 0:00."), std::string::npos);
    const std::size_t heard = shown.find("bar 1/3 at 1:1  L ");
    ASSERT_NE(heard, std::string::npos) << ::testing::PrintToString(shown);
    EXPECT_NE(shown.substr(heard, 30).find(" dB"), std::string::npos);
    EXPECT_EQ(shown.substr(heard, 30).find("-inf dB  R"), std::string::npos) << ::testing::PrintToString(shown);
}

TEST(LiveProgram, TheTerminalIsRestoredAfterQuitAndAfterSignals)
{
    LiveFiles files(kThreeBars);
    for (const int signal : {0, SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal == 0 ? "q" : strsignal(signal));
        ProgramRun run = liveRun({files.score, "--watch"}, files.device);
        bool keyMode = false;
        bool cookedAgain = false;
        run.whileRunning = [&](int master, int pid) {
            keyMode = waitForKeyMode(master);
            std::this_thread::sleep_for(200ms);
            if (signal == 0) {
                type(master, "q");
            } else if (signal == SIGINT) {
                type(master, "\x03");
            } else {
                ::kill(pid, signal);
            }
            cookedAgain = waitFor([&] { return cooked(master); }, 5s);
        };
        const ProgramResult result = runProgram(run);
        EXPECT_TRUE(keyMode);
        EXPECT_TRUE(cookedAgain);
        EXPECT_EQ(result.signal, signal);
        EXPECT_EQ(result.exitCode, signal == 0 ? 0 : -1);
        EXPECT_EQ(result.standardError, "");
    }
}

TEST(LiveProgram, FailuresAreOneMessageAndTheirExitCode)
{
    LiveFiles files(kThreeBars);
    const LiveFiles broken("V1 Q1 2 M\nV 3\n", "broken.cdz");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        int code;
        std::string start;  // of standard error
        int lines;
    } cases[] = {
        // With a hint at another way to hear the score.
        {"no device", {files.score}, {"SDL_AUDIODRIVER=nosuchdriver"}, 4, "cadenzor-live: the ", 2},
        {"a bar the score lacks", {files.score, "--from", "4"}, {}, 1, "cadenzor-live: there is no bar 4: the score has bars 1 to 3", 1},
        {"a score error", {broken.score}, {}, 3, broken.score + ":2:2: error 2: ", 4},  // with a note on the space
        {"no score", {}, {}, 1, "cadenzor-live: ", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = liveRun(c.arguments, files.device);
        run.environment.insert(run.environment.end(), c.environment.begin(), c.environment.end());
        const ProgramResult result = runProgram(run);
        EXPECT_EQ(result.exitCode, c.code);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError.rfind(c.start, 0), 0u) << result.standardError;
        EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), c.lines)
            << result.standardError;
    }
}
