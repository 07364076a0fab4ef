// The built cadenzor-live on its own terminal: the device takes exactly the
// full render's frames, keys move them, pause holds them, the terminal comes
// back as it was, and a missing device is one line of reason.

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

TEST(LiveProgram, AJumpStartsAtTheNewBarsFirstFrameWithTheFullRendersState)
{
    const std::vector<uint8_t> frames = renderedFrames(kThreeBars);
    const struct {
        const char* name;
        std::string keys;
        std::vector<std::size_t> offsets;  // where the device's stretches start in the full render
    } cases[] = {
        {"right arrow: bar 2", "\x1b[C", {0, static_cast<std::size_t>(2 * barFrame(kThreeBars, 2))}},
        {"right twice, then Home",
         "\x1b[C|\x1b[C|\x1b[H",
         {0, static_cast<std::size_t>(2 * barFrame(kThreeBars, 2)), static_cast<std::size_t>(2 * barFrame(kThreeBars, 3)), 0}},
        {"n: the next part, which is past the last: nothing", "n|q", {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveFiles files(kThreeBars);
        ProgramRun run = liveRun({files.score}, files.device);
        bool keyMode = false;
        run.whileRunning = [&](int master, int) {
            keyMode = waitForKeyMode(master);
            std::string keys = c.keys;
            for (std::size_t bar; (bar = keys.find('|')) != std::string::npos; keys.erase(0, bar + 1)) {
                std::this_thread::sleep_for(400ms);
                type(master, keys.substr(0, bar));
            }
            std::this_thread::sleep_for(400ms);
            type(master, keys);
        };
        const ProgramResult result = runProgram(run);
        EXPECT_TRUE(keyMode);
        EXPECT_EQ(result.exitCode, 0);
        std::vector<Source> sources;
        for (const std::size_t offset : c.offsets) {
            sources.push_back({&frames, offset});
        }
        const std::vector<uint8_t> device = readBytes(files.device);
        if (c.keys.back() == 'q') {
            // Quit cuts the sound off: the recording is a prefix of the full render.
            const auto heard = std::find_if(device.begin(), device.end(), [](uint8_t b) { return b != 128; });
            ASSERT_NE(heard, device.end());
            const auto played = std::find_if(device.rbegin(), device.rend(), [](uint8_t b) { return b != 128; });
            const std::vector<uint8_t> sound(heard, played.base());
            EXPECT_LT(sound.size(), frames.size());
            EXPECT_TRUE(std::equal(sound.begin(), sound.end(), frames.begin()));
        } else {
            EXPECT_TRUE(followsSources(device, sources));
        }
    }
}

TEST(LiveProgram, APauseHoldsTheSoundInWholePeriodsOfSilenceAndResumesWhereItStopped)
{
    const std::vector<uint8_t> frames = renderedFrames(kThreeBars);
    LiveFiles files(kThreeBars);
    ProgramRun run = liveRun({files.score}, files.device);
    run.whileRunning = [&](int master, int) {
        waitForKeyMode(master);
        std::this_thread::sleep_for(400ms);
        type(master, " ");
        std::this_thread::sleep_for(600ms);
        type(master, " ");
    };
    const ProgramResult result = runProgram(run);
    EXPECT_EQ(result.exitCode, 0);
    std::vector<uint8_t> device = readBytes(files.device);
    // Take out the silent periods inside the sound: what is left is the full render.
    const auto silent = [](uint8_t b) { return b == 128; };
    const std::size_t first = static_cast<std::size_t>(std::find_if_not(device.begin(), device.end(), silent) - device.begin());
    std::vector<uint8_t> kept(device.begin(), device.begin() + static_cast<std::ptrdiff_t>(first - first % kPeriodBytes));
    std::size_t held = 0;
    for (std::size_t at = first - first % kPeriodBytes; at < device.size(); at += kPeriodBytes) {
        const auto period = device.begin() + static_cast<std::ptrdiff_t>(at);
        const auto end = device.begin() + static_cast<std::ptrdiff_t>(std::min(at + kPeriodBytes, device.size()));
        const bool inside = kept.size() < first - first % kPeriodBytes + frames.size() - kPeriodBytes;
        if (inside && std::all_of(period, end, silent)) {
            ++held;
        } else {
            kept.insert(kept.end(), period, end);
        }
    }
    EXPECT_GE(held, 6u);  // 600 ms are about 13 periods
    EXPECT_TRUE(holdsExactlyInSilence(kept, frames));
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
    EXPECT_EQ(shown.substr(last + 1), "paused  0:01.4 / 0:04.2  bar 2/3  part 1  L[          ] R[          ]\x1b[K\n");
    EXPECT_NE(shown.find("\rplaying 0:00."), std::string::npos);
    EXPECT_NE(shown.find("bar 1/3  part 1  L[#"), std::string::npos);  // the level of what is heard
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
        {"no device", {files.score}, {"SDL_AUDIODRIVER=nosuchdriver"}, 4, "cadenzor-live: the ", 1},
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
