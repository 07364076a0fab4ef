#include "output/Terminal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

namespace {

// Every signal whose default action ends the process, and the two of job
// control. Left out are those that a fault of the program itself raises on its
// own thread (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS): blocked, the
// kernel would kill at once, past any handler that reports the fault.
constexpr std::array kWatchedSignals{SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGABRT, SIGUSR1, SIGUSR2,
                                     SIGPIPE, SIGALRM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                     SIGPOLL, SIGPWR,  SIGTSTP, SIGCONT};

bool inForeground(const Terminal& terminal)
{
    return terminal.fd >= 0 && ::tcgetpgrp(terminal.fd) == ::getpgrp();
}

// Already in key mode, it is set again: a player stopped by SIGSTOP finds
// the terminal as its shell left it when it is continued.
void enterKeyModeIfForeground(Terminal& terminal)
{
    if (!inForeground(terminal) || (!terminal.inKeyMode && ::tcgetattr(terminal.fd, &terminal.saved) != 0)) {
        return;
    }
    termios mode = terminal.saved;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    terminal.inKeyMode = ::tcsetattr(terminal.fd, TCSANOW, &mode) == 0 || terminal.inKeyMode;
}

void leaveKeyMode(Terminal& terminal)
{
    if (!terminal.inKeyMode) {
        return;
    }
    // A player moved to the background still puts back the mode it found;
    // with SIGTTOU blocked the terminal lets it instead of stopping it.
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &ttou, &before);
    ::tcsetattr(terminal.fd, TCSANOW, &terminal.saved);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    terminal.inKeyMode = false;
}

// A shell hands the terminal to a job that is running (fg after bg, or a job
// started with &) without a SIGCONT, and may take it back the same way; so
// every wait asks, at the cost of two system calls.
void followForeground(Terminal& terminal)
{
    if (terminal.fd < 0) {
        return;
    }
    const bool foreground = inForeground(terminal);
    if (foreground && !terminal.inKeyMode) {
        enterKeyModeIfForeground(terminal);
    } else if (!foreground && terminal.inKeyMode) {
        leaveKeyMode(terminal);
    }
}

void forgetTerminal(Terminal& terminal)
{
    terminal.inKeyMode = false;
    ::close(terminal.fd);
    terminal.fd = -1;
}

void suspendBySignal(int signal)
{
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);  // the process stops here until it is continued
    ::pthread_sigmask(SIG_BLOCK, &one, nullptr);
}

}  // namespace

void watchSignals(Terminal& terminal)
{
    if (terminal.signals >= 0) {
        return;
    }
    sigemptyset(&terminal.watched);
    const auto watch = [&terminal](int signal) {
        struct sigaction current {};
        // A signal that whoever started us ignores (nohup, a background job) stays ignored.
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&terminal.watched, signal);
        }
    };
    for (const int signal : kWatchedSignals) {
        watch(signal);
    }
    // The real-time signals end the process by default too; their range is known only at run time.
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        watch(signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &terminal.watched, &terminal.previousMask);
    terminal.signals = ::signalfd(-1, &terminal.watched, SFD_NONBLOCK | SFD_CLOEXEC);
    if (terminal.signals < 0) {
        ::pthread_sigmask(SIG_SETMASK, &terminal.previousMask, nullptr);
    }
}

void enterKeyMode(Terminal& terminal)
{
    if (terminal.fd < 0) {
        terminal.fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    enterKeyModeIfForeground(terminal);
}

int takeEndingSignal(Terminal& terminal)
{
    if (terminal.signals < 0) {
        return 0;
    }
    signalfd_siginfo info{};
    while (::read(terminal.signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int signal = static_cast<int>(info.ssi_signo);
        if (signal == SIGTSTP) {
            leaveKeyMode(terminal);
            suspendBySignal(SIGTSTP);
            enterKeyModeIfForeground(terminal);
        } else if (signal == SIGCONT) {
            enterKeyModeIfForeground(terminal);
        } else {
            return signal;
        }
    }
    return 0;
}

bool keyPending(Terminal& terminal)
{
    followForeground(terminal);
    if (!terminal.inKeyMode) {
        return false;
    }
    pollfd key{terminal.fd, POLLIN, 0};
    if (::poll(&key, 1, 0) != 1) {
        return false;
    }
    if ((key.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        // A terminal that hung up sends no more keys; a player that survives
        // the hang-up (nohup) plays on as if it had none.
        forgetTerminal(terminal);
        return false;
    }
    return (key.revents & POLLIN) != 0;
}

std::string readKey(Terminal& terminal)
{
    // One read takes every byte that one key press sends (an arrow key's escape
    // sequence arrives in one piece), so none of it reaches the shell afterwards.
    char bytes[32];
    ssize_t got = 0;
    do {
        got = ::read(terminal.fd, bytes, sizeof bytes);
    } while (got < 0 && errno == EINTR);
    return got > 0 ? std::string(bytes, static_cast<std::size_t>(got)) : std::string();
}

void discardKey(Terminal& terminal)
{
    readKey(terminal);
}

void waitForKey(Terminal& terminal, int32_t milliseconds, int alsoReadable)
{
    waitForKeyOr(terminal, milliseconds, &alsoReadable, 1);
}

void waitForKeyOr(Terminal& terminal, int32_t milliseconds, const int* descriptors, int count)
{
    using Clock = std::chrono::steady_clock;
    const bool endless = milliseconds < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    std::vector<pollfd> sources;
    for (;;) {
        followForeground(terminal);
        sources.clear();
        for (int i = 0; i < count; ++i) {
            if (descriptors[i] >= 0) {
                sources.push_back({descriptors[i], POLLIN, 0});
            }
        }
        if (terminal.signals >= 0) {
            sources.push_back({terminal.signals, POLLIN, 0});
        }
        // In the background the terminal may hold the foreground's input; watching it would only spin.
        if (terminal.inKeyMode) {
            sources.push_back({terminal.fd, POLLIN, 0});
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (!endless && left <= 0) {
            return;
        }
        // In the background nothing tells a job that the shell gave it the terminal
        // back (fg after bg may send no SIGCONT): it looks once a second. In the
        // foreground a wait without end is one; a key or a signal ends it.
        const bool background = terminal.fd >= 0 && !terminal.inKeyMode;
        const int timeout = endless ? (background ? 1000 : -1) : static_cast<int>(left);
        const int ready = ::poll(sources.data(), sources.size(), timeout);
        if (ready > 0 || (ready < 0 && errno != EINTR) || (ready == 0 && !endless)) {
            return;
        }
    }
}

void restoreTerminal(Terminal& terminal)
{
    leaveKeyMode(terminal);
    if (terminal.fd >= 0) {
        ::close(terminal.fd);
        terminal.fd = -1;
    }
    if (terminal.signals >= 0) {
        ::close(terminal.signals);
        terminal.signals = -1;
        ::pthread_sigmask(SIG_SETMASK, &terminal.previousMask, nullptr);
    }
}

void dieBySignal(int signal)
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);
}
