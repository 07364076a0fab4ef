#pragma once
// The controlling terminal (/dev/tty) while the sound plays. Keys are read
// from it, never from standard input, in non-canonical mode without echo; the
// signals that end or suspend the player are taken through a signalfd rather
// than a handler, so that the terminal is always left as it was found and no
// state has to live where a handler could reach it.

#include <csignal>
#include <cstdint>
#include <string>
#include <termios.h>

struct Terminal {
    int fd = -1;             // the terminal, or -1: there is none, and no key is ever pending
    int signals = -1;        // signalfd of `watched`, or -1 while nothing is watched
    bool inKeyMode = false;  // the terminal is in key mode and `saved` is the mode to go back to
    termios saved{};
    sigset_t watched{};
    sigset_t previousMask{};
};

// Blocks every signal whose default action ends the process (but those of a
// fault in the program itself), SIGTSTP and SIGCONT, all that whoever started
// the player does not ignore, and watches them. Call it before any
// thread is started: threads inherit the blocked set, so none of them can be
// the one that a signal kills.
void watchSignals(Terminal& terminal);

// Opens the controlling terminal and, when the player is in its foreground,
// enters key mode (signals kept). In the background the terminal is left alone.
void enterKeyMode(Terminal& terminal);

// Acts on the watched signals that have arrived: SIGTSTP leaves key mode and
// suspends the player, SIGCONT enters key mode again if it is in the
// foreground. Returns a signal that ends the player (not yet acted on), or 0.
int takeEndingSignal(Terminal& terminal);

// Whether a key is waiting; never while there is no terminal or the player is
// in the background. Like waitForKey, it first enters or leaves key mode when
// the player has come to the foreground or left it.
bool keyPending(Terminal& terminal);
// Reads one key: all the bytes one press sends (an arrow's escape sequence in one piece).
std::string readKey(Terminal& terminal);
// Reads one key and drops it.
void discardKey(Terminal& terminal);
// Sleeps for up to `milliseconds`; wakes early when a key or a watched signal
// arrives, or when `alsoReadable` (a descriptor, or -1) has something to read.
void waitForKey(Terminal& terminal, int32_t milliseconds, int alsoReadable = -1);
// The same for any number of descriptors (-1 among them is passed over), and
// without end when `milliseconds` is negative.
void waitForKeyOr(Terminal& terminal, int32_t milliseconds, const int* descriptors, int count);

// Leaves key mode, closes the terminal and stops watching signals; a watched
// signal that is still pending then acts as if it had never been watched. May be called again.
void restoreTerminal(Terminal& terminal);

// Ends the process by `signal` with its default action, as if it had never
// been watched. Returns only if that action does not end the process.
void dieBySignal(int signal);
