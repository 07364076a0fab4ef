// The built player on its own terminal, with SDL's dummy driver pacing the
// sound in real time: a key stops it at once, signals leave the terminal as
// it was found, and a missing device is reported in one line.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "player/Banner.h"
#include "tests/player/PlayedScore.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// About 12.6 seconds of sound: more than three buffers.
const std::string kLongScore = "P01 V1 Q 1 2 3 4 V2 H 5 $ M V1 I 1 3 5 8 Q 5 4 V2 W 1 M P02 V3 Q 1 2 R01\n";
// About 2.1 seconds: a full buffer and a partial one, so the finish has long to wait.
const std::string kShortScore = "V1 Q1 2 3 M\n";

// Whoever starts the player leaves its terminal in canonical mode with echo and
// the usual interrupt and suspend characters, as a shell does; the player
// itself is exec'd, so signals and exit are its own.
ProgramRun onCookedTerminal(const std::string& scorePath, const std::vector<std::string>& environment)
{
    ProgramRun run;
    run.arguments = {"/bin/sh", "-c", "ulimit -c 0 && stty -F /dev/tty icanon echo intr ^C susp ^Z && exec \"$0\" \"$@\"",
                     CADENZOR_BINARY, scorePath};
    run.environment = environment;
    run.timeout = 30s;
    return run;
}

const std::vector<std::string> kRealTimeDevice{"SDL_AUDIODRIVER=dummy"};

bool cooked(int master)
{
    termios mode{};
    return ::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
}

// Key mode as the player sets it: no line editing, no echo, signals still typed.
bool inKeyMode(int master)
{
    termios mode{};
    return ::tcgetattr(master, &mode) == 0 && (mode.c_lflag & (ICANON | ECHO)) == 0 && (mode.c_lflag & ISIG) != 0;
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The terminal starts raw; the shell in front of the player makes it cooked,
// then the player enters key mode once its device is open.
bool waitForKeyMode(int master)
{
    return waitFor([&] { return cooked(master); }, 10s) && waitFor([&] { return inKeyMode(master); }, 10s);
}

// The process state letter from /proc: 'Z' once it has ended, 0 once it has been reaped.
char processState(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// The first child of a process: the player under a shell.
int childOf(int pid)
{
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    int child = 0;
    children >> child;
    return child;
}

bool ended(int pid)
{
    const char state = processState(pid);
    return state == 0 || state == 'Z';
}

// What the thread that plays the user saw.
struct Observed {
    bool keyModeEntered = false;
    bool cookedAgain = false;
    std::chrono::milliseconds untilEnd{-1};  // from the key or signal to the end of the process
};

}  // namespace

// The disk driver without a delay of its own also plays in real time, and its
// file shows when the sound stopped: the bytes written after the key are silence.
TEST(KeyStop, AKeyStopsTheSoundAtOnceWhetherBuffersAreQueuedOrTheFinishIsWaiting)
{
    struct Case {
        const char* name;
        const std::string* score;
        std::chrono::milliseconds afterKeyMode;  // time for the renderer to fill all three buffers, or to finish
    };
    for (const Case& c : {Case{"all three buffers queued", &kLongScore, 1000ms},
                          Case{"during the finish", &kShortScore, 700ms}}) {
        SCOPED_TRACE(c.name);
        const std::string score = writeTemporaryFile("score.cdz", *c.score);
        const std::string deviceFile = std::filesystem::path(score).parent_path() / "device.raw";
        ProgramRun run = onCookedTerminal(score, diskDriverEnvironment(deviceFile, -1));
        Observed seen;
        std::uintmax_t playedAtKey = 0;
        run.whileRunning = [&](int master, int pid) {
            seen.keyModeEntered = waitForKeyMode(master);
            std::this_thread::sleep_for(c.afterKeyMode);
            const auto pressed = Clock::now();
            playedAtKey = std::filesystem::file_size(deviceFile);
            ASSERT_EQ(::write(master, "k", 1), 1);
            if (waitFor([&] { return ended(pid); }, 5s)) {
                seen.untilEnd = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressed);
            }
            seen.cookedAgain = cooked(master);
        };
        const ProgramResult result = runProgram(run);
        const std::vector<uint8_t> device = readBytes(deviceFile);
        const auto lastSound = std::find_if(device.rbegin(), device.rend(), [](uint8_t b) { return b != 128; });
        const auto soundEnd = static_cast<std::uintmax_t>(device.rend() - lastSound);
        const auto soundAfterKey = std::chrono::milliseconds(
            soundEnd > playedAtKey ? (soundEnd - playedAtKey) * 1000 / (2 * 22050) : 0);
        EXPECT_TRUE(seen.keyModeEntered);
        EXPECT_GT(playedAtKey, 0u);
        EXPECT_LT(soundAfterKey, 300ms);
        EXPECT_LT(soundEnd, renderedFrames(*c.score).size());  // cut off, not played out
        EXPECT_GE(seen.untilEnd.count(), 0);
        EXPECT_LT(seen.untilEnd.count(), 1000);
        EXPECT_TRUE(seen.cookedAgain);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardOutput, "");  // a key stop is a normal end: no exit line
        EXPECT_EQ(result.standardError, "");
        EXPECT_EQ(result.terminal.find('k'), std::string::npos);  // read without echo
        std::filesystem::remove_all(std::filesystem::path(score).parent_path());
    }
}

// Every signal whose default action ends the process, typed or sent.
TEST(KeyStop, SignalsThatEndThePlayerRestoreTheTerminalFirstAndThenKillIt)
{
    const std::string score = writeTemporaryFile("score.cdz", kLongScore);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGSTKFLT,
                             SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGRTMIN, SIGRTMAX}) {
        SCOPED_TRACE(strsignal(signal));
        ProgramRun run = onCookedTerminal(score, kRealTimeDevice);
        Observed seen;
        run.whileRunning = [&](int master, int pid) {
            seen.keyModeEntered = waitForKeyMode(master);
            std::this_thread::sleep_for(100ms);
            const auto sent = Clock::now();
            if (signal == SIGINT) {
                ASSERT_EQ(::write(master, "\x03", 1), 1);  // typed, as the user does
            } else {
                ::kill(pid, signal);
            }
            if (waitFor([&] { return ended(pid); }, 5s)) {
                seen.untilEnd = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
            }
            seen.cookedAgain = cooked(master);
        };
        const ProgramResult result = runProgram(run);
        EXPECT_TRUE(seen.keyModeEntered);
        EXPECT_TRUE(seen.cookedAgain);
        EXPECT_GE(seen.untilEnd.count(), 0);
        EXPECT_LT(seen.untilEnd.count(), 1000);
        EXPECT_EQ(result.signal, signal);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, "");
    }
}

// A shell with job control hands the terminal to a job that is already running
// without sending it SIGCONT: a job started with & and then brought to the
// foreground, or one suspended, continued in the background and brought back.
TEST(KeyStop, AJobBroughtToTheForegroundWhileRunningTakesKeys)
{
    const struct {
        const char* name;
        const char* script;
        bool suspend;
    } cases[] = {
        {"started in the background, then fg", "\"$0\" \"$@\" & sleep 0.5; fg", false},
        {"suspended, bg, then fg", "\"$0\" \"$@\"; bg; sleep 0.5; fg", true},
    };
    const std::string score = writeTemporaryFile("score.cdz", kLongScore);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        // bash, whose fg sends no SIGCONT to a job that runs; it hands the
        // terminal over only through a descriptor that is the terminal.
        run.arguments = {"/bin/bash", "-c",
                         std::string("exec </dev/tty 2>/dev/tty; stty icanon echo intr ^C susp ^Z; set -m; ") + c.script,
                         CADENZOR_BINARY, score};
        run.environment = kRealTimeDevice;
        bool enteredAtLast = false;
        bool cookedAgain = false;
        std::chrono::milliseconds untilEnd{-1};
        run.whileRunning = [&](int master, int shell) {
            enteredAtLast = waitForKeyMode(master);
            if (c.suspend) {
                std::this_thread::sleep_for(200ms);
                ASSERT_EQ(::write(master, "\x1a", 1), 1);  // the suspend character
                enteredAtLast = waitFor([&] { return cooked(master); }, 2s) &&
                                waitFor([&] { return inKeyMode(master); }, 5s);
            }
            std::this_thread::sleep_for(100ms);
            const auto pressed = Clock::now();
            ASSERT_EQ(::write(master, "k", 1), 1);
            if (waitFor([&] { return ended(shell); }, 5s)) {
                untilEnd = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressed);
            }
            cookedAgain = cooked(master);
        };
        const ProgramResult result = runProgram(run);
        EXPECT_TRUE(enteredAtLast);
        EXPECT_GE(untilEnd.count(), 0);  // the key stopped it, long before its end
        EXPECT_LT(untilEnd.count(), 1000);
        EXPECT_TRUE(cookedAgain);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_EQ(result.terminal.find('k'), std::string::npos) << result.terminal;  // taken by the player, not echoed
    }
}

TEST(KeyStop, ASignalThatWhoeverStartedThePlayerIgnoresStaysIgnored)
{
    const std::string score = writeTemporaryFile("score.cdz", kShortScore);
    ProgramRun run;
    // As nohup does: the hang-up is ignored before the player starts.
    run.arguments = {"/bin/sh", "-c", "trap '' HUP && stty -F /dev/tty icanon echo && exec \"$0\" \"$@\"",
                     CADENZOR_BINARY, score};
    run.environment = kRealTimeDevice;
    run.whileRunning = [&](int master, int pid) {
        waitForKeyMode(master);
        ::kill(pid, SIGHUP);
    };
    const auto started = Clock::now();
    const ProgramResult result = runProgram(run);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_GE(Clock::now() - started, playingTime(renderedFrames(kShortScore)));
}

TEST(KeyStop, SuspendingLeavesKeyModeAndContinuingEntersItAgain)
{
    const std::string score = writeTemporaryFile("score.cdz", kLongScore);
    ProgramRun run;
    // A shell with job control, as a user's is: the player's process group is
    // not orphaned, so the suspend character really stops it; the shell then
    // takes the terminal back and after a second brings the player to the foreground again.
    run.arguments = {"/bin/sh", "-c",
                     "stty -F /dev/tty icanon echo intr ^C susp ^Z && set -m && \"$0\" \"$@\"; sleep 1; fg",
                     CADENZOR_BINARY, score};
    run.environment = kRealTimeDevice;
    bool entered = false;
    bool stopped = false;
    bool cookedWhileStopped = false;
    bool enteredAgain = false;
    run.whileRunning = [&](int master, int shell) {
        entered = waitForKeyMode(master);
        std::this_thread::sleep_for(300ms);
        const int player = childOf(shell);
        ASSERT_EQ(::write(master, "\x1a", 1), 1);  // the suspend character
        stopped = waitFor([&] { return processState(player) == 'T'; }, 900ms);
        cookedWhileStopped = cooked(master);
        enteredAgain = waitFor([&] { return inKeyMode(master); }, 5s);
        ASSERT_EQ(::write(master, "k", 1), 1);
    };
    const auto started = Clock::now();
    const ProgramResult result = runProgram(run);
    EXPECT_TRUE(entered);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(cookedWhileStopped);
    EXPECT_TRUE(enteredAgain);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_LT(Clock::now() - started, 8s);  // stopped by the key, not played to its end
}

TEST(KeyStop, WithoutATerminalOrInTheBackgroundNoKeyIsSeenAndTheScorePlaysToItsEnd)
{
    const std::string score = writeTemporaryFile("score.cdz", kShortScore);
    const auto length = playingTime(renderedFrames(kShortScore));
    {
        SCOPED_TRACE("no terminal");
        ProgramRun run;
        run.arguments = {CADENZOR_BINARY, score};
        run.environment = kRealTimeDevice;
        run.withTerminal = false;
        const auto started = Clock::now();
        const ProgramResult result = runProgram(run);
        EXPECT_GE(Clock::now() - started, length);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardOutput, "");
    }
    {
        SCOPED_TRACE("in the background");
        ProgramRun run;
        // With job control on, the shell puts the player in a process group of its own, not the terminal's.
        run.arguments = {"/bin/sh", "-c", "stty -F /dev/tty icanon echo && set -m && { \"$0\" \"$@\" & wait $!; }",
                         CADENZOR_BINARY, score};
        run.environment = kRealTimeDevice;
        bool untouched = true;
        run.whileRunning = [&](int master, int) {
            waitFor([&] { return cooked(master); }, 5s);
            std::this_thread::sleep_for(500ms);
            ::write(master, "k", 1);
            for (int i = 0; i < 10; ++i) {
                std::this_thread::sleep_for(100ms);
                untouched = untouched && cooked(master);
            }
        };
        const auto started = Clock::now();
        const ProgramResult result = runProgram(run);
        EXPECT_TRUE(untouched);
        EXPECT_GE(Clock::now() - started, length);
        EXPECT_EQ(result.exitCode, 0);
    }
}

TEST(NoDevice, ExitLine4AndOneLineOfReasonWithoutTheLibrariesNoise)
{
    const std::string score = writeTemporaryFile("score.cdz", kShortScore);
    // No sound server to be found, and no sound card: as on a bare CI machine.
    const std::string home = "HOME=" + std::filesystem::path(score).parent_path().string();
    const std::vector<std::vector<std::string>> environments{
        {"PULSE_SERVER=unix:/nonexistent/native", home},
        {"SDL_AUDIODRIVER=alsa", "PULSE_SERVER=unix:/nonexistent/native", home},
        {"SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=unix:/nonexistent/native", home},
        {"SDL_AUDIODRIVER=nosuchdriver", home},
    };
    for (const auto& environment : environments) {
        SCOPED_TRACE(environment.front());
        ProgramRun run = onCookedTerminal(score, environment);
        const ProgramResult result = runProgram(run);
        EXPECT_EQ(result.exitCode, 4);
        EXPECT_EQ(result.standardOutput, "\nexit(4)\n");
        const std::string& reason = result.standardError;
        EXPECT_EQ(reason.rfind("cadenzor: ", 0), 0u) << reason;
        EXPECT_GT(reason.size(), std::string("cadenzor: ").size() + 1);
        // The reason, then the line that says how to hear the score all the same.
        EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 2) << reason;
        const std::string hint = "cadenzor: hint: to hear the score without a sound device, render it to a file: cadenzor-render SCORE -o song.wav\n";
        ASSERT_GT(reason.size(), hint.size());
        EXPECT_EQ(reason.substr(reason.size() - hint.size()), hint);
        EXPECT_EQ(reason.find("ALSA lib"), std::string::npos) << reason;
        EXPECT_EQ(result.terminal, std::string(kBanner) + "V1 Q1 2 3 M\r\n\r\n\r\n");
    }
}

// SDL's disk driver gives its device up when a write fails, here at once.
TEST(NoDevice, ADeviceLostWhilePlayingEndsWithExitLine4AndTheTerminalRestored)
{
    const std::string score = writeTemporaryFile("score.cdz", kLongScore);
    ProgramRun run = onCookedTerminal(score, diskDriverEnvironment("/dev/full", -1));
    bool cookedAtTheEnd = false;
    run.whileRunning = [&](int master, int pid) {
        waitFor([&] { return ended(pid); }, 10s);
        cookedAtTheEnd = cooked(master);
    };
    const auto started = Clock::now();
    const ProgramResult result = runProgram(run);
    EXPECT_LT(Clock::now() - started, 5s);  // not played to its end
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_EQ(result.standardOutput, "\nexit(4)\n");
    EXPECT_EQ(result.standardError, "cadenzor: the sound device was lost while playing\n"
                                    "cadenzor: hint: to hear the score without a sound device, render it to a file: cadenzor-render SCORE -o song.wav\n");
    EXPECT_TRUE(cookedAtTheEnd);
}
