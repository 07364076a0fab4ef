#pragma once
// The run of cadenzor-live: command line, load, compile, then play on the
// audio device with the keys, the status line and, with --watch, the saves.

// Returns 0 when the range has played out or a key quit. Every other end is
// thrown through exitWith with the message for standard error: 1 command
// line or unreadable score, 2 out of memory, 3 score error, 4 audio device.
// A signal that ends the program restores the terminal and ends it by that signal.
int runLive(int argc, const char* const* argv);
