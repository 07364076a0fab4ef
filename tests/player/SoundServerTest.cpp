// The built player on a real sound server: a private PulseAudio server with a
// null sink, whose monitor is recorded while scores play, on the player's own
// stream and through SDL's driver for the server. The recording must hold
// every frame, the last ones included.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "tests/player/PlayedScore.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::string findTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= directories.size()) {
        const std::size_t to = std::min(directories.find(':', from), directories.size());
        const std::string candidate = directories.substr(from, to - from) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        from = to + 1;
    }
    return {};
}

// Starts a program with `additions` over the current environment and its standard output into `outputFile`.
pid_t spawnProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& additions,
                   const std::string& outputFile, const std::string& errorFile)
{
    std::vector<std::string> environment = additions;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string current = *entry;
        const std::string name = current.substr(0, current.find('=') + 1);
        if (std::none_of(additions.begin(), additions.end(), [&](const std::string& a) { return a.rfind(name, 0) == 0; })) {
            environment.push_back(current);
        }
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stopProgram(pid_t pid)
{
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

bool accepts(const std::string& socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// A PulseAudio server of the test's own: its own home and runtime directory,
// one null sink in the player's format, the native protocol on a private
// socket without authentication. Stopped by its process id.
struct SoundServer {
    std::filesystem::path directory;
    std::string socket;
    std::vector<std::string> clientEnvironment;
    pid_t server = -1;
    std::string failure;

    SoundServer()
    {
        const std::string pulseaudio = findTool("pulseaudio");
        if (pulseaudio.empty() || findTool("parec").empty()) {
            failure = "pulseaudio and parec must be installed (Debian: pulseaudio pulseaudio-utils)";
            return;
        }
        directory = std::filesystem::path(writeTemporaryFile("default.pa", "")).parent_path();
        std::filesystem::create_directory(directory / "run");
        std::filesystem::permissions(directory / "run", std::filesystem::perms::owner_all);
        socket = (directory / "native").string();
        std::ofstream(directory / "default.pa")
            << "load-module module-null-sink sink_name=recorder rate=22050 format=u8 channels=2 norewinds=1\n"
            << "load-module module-native-protocol-unix socket=" << socket << " auth-anonymous=1\n"
            << "set-default-sink recorder\n";
        clientEnvironment = {"HOME=" + directory.string(), "XDG_RUNTIME_DIR=" + (directory / "run").string(),
                             "PULSE_SERVER=unix:" + socket};
        // Root is the normal case in CI: --system=false keeps it a per-user server all the same.
        // Should the test die before stopping it, it quits on its own ten seconds after its last client.
        server = spawnProgram({pulseaudio, "-n", "-F", (directory / "default.pa").string(), "--daemonize=no",
                               "--system=false", "--disallow-exit", "--exit-idle-time=10", "--use-pid-file=no",
                               "--log-target=stderr"},
                              clientEnvironment, "/dev/null", (directory / "server.log").string());
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (server > 0 && !accepts(socket) && std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(server, nullptr, WNOHANG) == server) {
                server = -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        if (server <= 0 || !accepts(socket)) {
            const std::vector<uint8_t> log = readBytes((directory / "server.log").string());
            failure = "the private PulseAudio server did not start; its log:\n" + std::string(log.begin(), log.end());
        }
    }

    ~SoundServer()
    {
        stopProgram(server);
        if (!directory.empty()) std::filesystem::remove_all(directory);
    }
};

struct ServerPlay {
    ProgramResult result;
    std::vector<uint8_t> recording;
};

// The two ways to the server: the player's own stream, and SDL's driver when SDL_AUDIODRIVER names it.
struct Route {
    const char* name;
    std::vector<std::string> environment;
};
const std::vector<Route> kRoutes{{"the player's stream", {}}, {"SDL's driver", {"SDL_AUDIODRIVER=pulseaudio"}}};

std::vector<std::string> withRoute(std::vector<std::string> environment, const Route& route)
{
    environment.insert(environment.end(), route.environment.begin(), route.environment.end());
    return environment;
}

ServerPlay playRecorded(const SoundServer& server, const std::string& scoreText, const Route& route,
                        std::function<void(int master, int pid)> whileRunning = {})
{
    const std::string score = (server.directory / "score.cdz").string();
    std::ofstream(score, std::ios::binary) << scoreText;
    const std::string recordingFile = (server.directory / "recording.raw").string();
    const pid_t recorder =
        spawnProgram({findTool("parec"), "-d", "recorder.monitor", "--format=u8", "--rate=22050", "--channels=2",
                      "--raw", "--latency-msec=20"},
                     server.clientEnvironment, recordingFile, (server.directory / "parec.log").string());
    // The recorder runs once silence arrives from the monitor.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::filesystem::file_size(recordingFile) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    if (std::filesystem::file_size(recordingFile) == 0) {
        const std::vector<uint8_t> log = readBytes((server.directory / "parec.log").string());
        ADD_FAILURE() << "the recorder did not start: " << std::string(log.begin(), log.end());
    }
    ProgramRun run;
    run.arguments = {CADENZOR_BINARY, score};
    run.environment = withRoute(server.clientEnvironment, route);
    run.timeout = 60s;
    run.whileRunning = std::move(whileRunning);
    ServerPlay played{runProgram(run), {}};
    std::this_thread::sleep_for(300ms);  // what the recorder has not yet fetched from the server
    stopProgram(recorder);
    played.recording = readBytes(recordingFile);
    return played;
}

}  // namespace

TEST(SoundServer, TheRecordingHoldsEveryFrameUpToTheLast)
{
    const SoundServer server;
    ASSERT_EQ(server.failure, "");
    const std::vector<std::string> scores{
        "V1 Q1 2 3 M\n",
        "V1 I 1 3 5 8 V2 H 5 $ M V1 I 8 5 3 1 Q 5 4 V2 W 1 M V3 Q 1 2 3 4\n",
    };
    for (const Route& route : kRoutes) {
        for (const std::string& score : scores) {
            SCOPED_TRACE(std::string(route.name) + ": " + score);
            const std::vector<uint8_t> frames = renderedFrames(score);
            const ServerPlay played = playRecorded(server, score, route);
            EXPECT_EQ(played.result.exitCode, 0);
            EXPECT_EQ(played.result.standardOutput, "");
            EXPECT_EQ(played.result.standardError, "");
            EXPECT_TRUE(holdsExactlyInSilence(played.recording, frames));
        }
    }
}

// The server dies while the player plays: the stream fails, and the player
// ends with exit code 4 instead of playing on into nothing.
TEST(SoundServer, AServerThatDiesWhilePlayingEndsThePlayerWithExitCode4)
{
    for (const Route& route : kRoutes) {
        SCOPED_TRACE(route.name);
        SoundServer server;
        ASSERT_EQ(server.failure, "");
        const std::string score = (server.directory / "score.cdz").string();
        // About 12.6 seconds of sound.
        std::ofstream(score, std::ios::binary)
            << "P01 V1 Q 1 2 3 4 V2 H 5 $ M V1 I 1 3 5 8 Q 5 4 V2 W 1 M P02 V3 Q 1 2 R01\n";
        ProgramRun run;
        run.arguments = {CADENZOR_BINARY, score};
        run.environment = withRoute(server.clientEnvironment, route);
        run.timeout = 30s;
        std::chrono::steady_clock::time_point killed;
        run.whileRunning = [&](int, int) {
            std::this_thread::sleep_for(1s);
            killed = std::chrono::steady_clock::now();
            ::kill(server.server, SIGKILL);
            ::waitpid(server.server, nullptr, 0);
            server.server = -1;
        };
        const ProgramResult result = runProgram(run);
        EXPECT_LT(std::chrono::steady_clock::now() - killed, 5s);
        EXPECT_EQ(result.exitCode, 4);
        EXPECT_EQ(result.standardOutput, "\nexit(4)\n");
        EXPECT_EQ(result.standardError, "cadenzor: the sound device was lost while playing\n"
                                    "cadenzor: hint: to hear the score without a sound device, render it to a file: cadenzor-render SCORE -o song.wav\n");
    }
}

// A key stops the sound: what is heard is the score up to where the key
// stopped it, in one piece, and then silence.
TEST(SoundServer, AKeyCutsTheSoundOffInOnePiece)
{
    const SoundServer server;
    ASSERT_EQ(server.failure, "");
    // About 12.6 seconds of sound: more than three buffers.
    const std::string score = "P01 V1 Q 1 2 3 4 V2 H 5 $ M V1 I 1 3 5 8 Q 5 4 V2 W 1 M P02 V3 Q 1 2 R01\n";
    const std::vector<uint8_t> frames = renderedFrames(score);
    const ServerPlay played = playRecorded(server, score, kRoutes.front(), [](int master, int) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        termios mode{};
        while (::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) != 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(2s);
        ASSERT_EQ(::write(master, "k", 1), 1);
    });
    EXPECT_EQ(played.result.exitCode, 0);
    EXPECT_EQ(played.result.standardOutput, "");
    EXPECT_EQ(played.result.standardError, "");
    const auto silent = [](uint8_t byte) { return byte == 128; };
    const auto lead = std::find_if_not(frames.begin(), frames.end(), silent) - frames.begin();
    const auto heard = std::find_if_not(played.recording.begin(), played.recording.end(), silent);
    ASSERT_NE(heard, played.recording.end());
    ASSERT_GE(heard - played.recording.begin(), lead);
    const auto start = heard - lead;
    const auto end = std::find_if_not(played.recording.rbegin(), played.recording.rend(), silent).base();
    const auto length = end - start;
    ASSERT_LT(length, static_cast<std::ptrdiff_t>(frames.size()));  // cut off, not played out
    EXPECT_GT(length, static_cast<std::ptrdiff_t>(frames.size() / 12));  // about two seconds were heard
    EXPECT_TRUE(std::equal(start, end, frames.begin()));
}
