/*
 * Starts a program with fork and execve, its three standard streams on pipes and, if asked, a
 * pseudo-terminal as its controlling terminal, then collects what it writes until it ends. The
 * parent runs one loop that feeds input, drains the outputs, reaps the child and enforces the
 * timeout, while an optional callback acts on the terminal from a second thread. The loop relies
 * on the parent's descriptors being non-blocking, so that a silent stream cannot hold up the
 * others. Temporary files for such runs are written below a directory shared by the whole process.
 */
#include "tests/support/ProgramRun.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// An addition displaces the inherited entry of the same name: with A=1 inherited and A=2 added,
// only A=2 is passed on. Names are compared up to the first '='.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& additions)
{
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string current = *entry;
        const std::string name = current.substr(0, current.find('='));
        bool replaced = false;
        for (const std::string& addition : additions) {
            replaced = replaced || addition.substr(0, addition.find('=')) == name;
        }
        if (!replaced) {
            merged.push_back(current);
        }
    }
    merged.insert(merged.end(), additions.begin(), additions.end());
    return merged;
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads what is there; false once the source is finished (EOF, or EIO on a
// terminal whose last user has gone).
bool drain(int fd, std::string& into)
{
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            into.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        // Nothing to read just now, but the source is still open, so the caller should ask again
        // later.
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        }
        return false;
    }
}

}  // namespace

ProgramResult runProgram(const ProgramRun& run)
{
    int inputPipe[2];
    int outputPipe[2];
    int errorPipe[2];
    if (::pipe2(inputPipe, O_CLOEXEC) != 0 || ::pipe2(outputPipe, O_CLOEXEC) != 0 ||
        ::pipe2(errorPipe, O_CLOEXEC) != 0) {
        std::abort();
    }
    int master = -1;
    int slave = -1;
    if (run.withTerminal) {
        termios raw{};
        ::cfmakeraw(&raw);
        // Raw, so that the bytes arrive exactly as the program wrote them; signals
        // stay on so that a test can type the interrupt character.
        raw.c_lflag |= ISIG;
        if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
            std::abort();
        }
    }
    // The strings and pointer arrays are built before the fork, so the child only has to make
    // system calls. `envp` points into `environment`, which must therefore outlive it.
    const std::vector<std::string> environment = mergedEnvironment(run.environment);
    std::vector<char*> argv;
    for (const std::string& argument : run.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        // setsid has just left the child without a controlling terminal; with no slave to adopt,
        // it stays that way.
        if (slave >= 0) {
            ::ioctl(slave, TIOCSCTTY, 0);
            ::close(master);
        }
        ::dup2(inputPipe[0], 0);
        ::dup2(outputPipe[1], 1);
        ::dup2(errorPipe[1], 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(inputPipe[0]);
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);
    // The parent must give up its own slave side, or the master would never report that the last
    // user has gone.
    if (slave >= 0) {
        ::close(slave);
        setNonBlocking(master);
    }
    setNonBlocking(outputPipe[0]);
    setNonBlocking(errorPipe[0]);
    setNonBlocking(inputPipe[1]);

    std::thread driver;
    if (run.whileRunning) {
        // A thread of its own lets the callback wait or sleep while the loop below keeps emptying
        // the pipes, which could otherwise fill and block the program.
        driver = std::thread([&] { run.whileRunning(master, pid); });
    }

    ProgramResult result;
    std::size_t inputSent = 0;
    int inputFd = inputPipe[1];
    if (run.standardInput.empty()) {
        ::close(inputFd);
        inputFd = -1;
    }
    bool outputOpen = true;
    bool errorOpen = true;
    bool terminalOpen = master >= 0;
    int status = 0;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + run.timeout;
    // An open terminal does not prolong the loop; what it still holds is fetched once afterwards.
    while (!exited || outputOpen || errorOpen) {
        std::vector<pollfd> fds;
        if (outputOpen) fds.push_back({outputPipe[0], POLLIN, 0});
        if (errorOpen) fds.push_back({errorPipe[0], POLLIN, 0});
        if (terminalOpen) fds.push_back({master, POLLIN, 0});
        // Polled only while input remains. The 20 ms limit on the poll lets the loop notice an
        // exit or the deadline even when no descriptor stirs.
        if (inputFd >= 0) fds.push_back({inputFd, POLLOUT, 0});
        ::poll(fds.data(), fds.size(), 20);
        if (outputOpen) outputOpen = drain(outputPipe[0], result.standardOutput);
        if (errorOpen) errorOpen = drain(errorPipe[0], result.standardError);
        if (terminalOpen) terminalOpen = drain(master, result.terminal);
        if (inputFd >= 0) {
            const ssize_t sent = ::write(inputFd, run.standardInput.data() + inputSent,
                                         run.standardInput.size() - inputSent);
            if (sent > 0) inputSent += static_cast<std::size_t>(sent);
            // A full pipe (EAGAIN) is retried on the next pass from `inputSent`. Closing after the
            // last byte is what gives the program its end of input.
            if ((sent < 0 && errno != EAGAIN) || inputSent == run.standardInput.size()) {
                ::close(inputFd);
                inputFd = -1;
            }
        }
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
        }
        // A killed child is still reaped by a later pass, so a timeout shows as signal 9 with
        // exitCode left at -1.
        if (std::chrono::steady_clock::now() > deadline) {
            if (exited) break;  // something else holds the pipes open
            ::kill(pid, SIGKILL);
        }
    }
    if (terminalOpen) drain(master, result.terminal);
    // Joined before the master is closed, since the callback may still be using it.
    if (driver.joinable()) driver.join();
    if (inputFd >= 0) ::close(inputFd);
    ::close(outputPipe[0]);
    ::close(errorPipe[0]);
    if (master >= 0) ::close(master);
    // A failed execve also arrives here, as exit code 127.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

namespace {

// Every temporary file of one test process lives below one directory, which
// goes when the process ends.
struct TemporaryRoot {
    std::string path;
    TemporaryRoot()
    {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/cadenzor-test-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        path = pattern;
    }
    ~TemporaryRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

std::string writeTemporaryFile(const std::string& name, const std::string& bytes)
{
    // Created on the first call and destroyed at normal process exit, which removes the files.
    static const TemporaryRoot root;
    // Each call gets its own subdirectory, so two files of the same name do not collide.
    std::string directory = root.path + "/XXXXXX";
    if (::mkdtemp(directory.data()) == nullptr) std::abort();
    const std::string path = directory + "/" + name;
    // The unnamed stream is closed at the end of this statement, so the bytes are flushed before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}
