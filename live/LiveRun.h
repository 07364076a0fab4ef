#pragma once
// The run of cadenzor-live: command line, load, compile, then play on the
// output ports with the keys, the status line, the saves (with --watch), and
// the editors' positions and control.

#include "live/LiveControl.h"
#include "live/LiveDisplay.h"
#include "live/LiveKeys.h"
#include "live/LivePlayback.h"
#include "live/ScoreReload.h"
#include "live/ScoreWatch.h"

// Everything the loop reads from besides the device.
struct LiveSession {
    LiveDisplay display;
    ScoreWatch watch;
    ScoreReloader reloader;
    PositionsOutput positions;
    ControlInput control;
    KeyReader keys;
    double keysDueAt = -1;   // an unfinished escape sequence ends here
    double quietUntil = -1;  // the saves have gone quiet by then: load
    double redrawAt = -1;    // a status line that changed waits to be drawn until then
    bool deleted = false;    // the score is gone, and that was said
    bool ended = false;
};

// Loads the score (with --watch, one that is missing or does not compile is
// waited for), and opens the watch, the positions and the control as the
// options ask. The ports are the caller's to set.
void openSession(LivePlayback& playback, LiveSession& session);

// The loop, on ports already in the playback: returns when the range has
// played out (not watching), a key or the control ended it. The playback's
// score may still be missing (a watch that waits for its first good save).
void runSession(LivePlayback& playback, LiveSession& session);

// Says how the run ended (the positions' end, the final status line) and
// closes the device and everything the session opened; may be called again.
void endSession(LivePlayback& playback, LiveSession& session, const std::string& reason);

// Returns 0 when the range has played out, a key quit or the control
// stopped. Every other end is thrown, its reason for standard error without
// the program's name: 1 command line or unreadable score, 2 out of memory,
// 3 score error (the report in the editors' form), 4 audio device. A signal
// that ends the program restores the terminal and ends it by that signal.
int runLive(int argc, const char* const* argv);
