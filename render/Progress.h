#pragma once
// The progress bar that a long render into a file draws on standard error
// when that is a terminal: audio time rendered, the total, and the speed.

#include <cstdint>
#include <string>

#include "score/ScoreShape.h"
#include "score/Timing.h"


struct Progress {
    bool enabled = false;  // decided once: standard error is a terminal and the frames go to a file
    int fd = 2;
    int64_t totalFrames = 0;
    double startSeconds = 0;     // monotonic clock
    double lastDrawSeconds = 0;
    bool drawn = false;
};

// Seconds on a clock that never jumps.
double monotonicSeconds();


// The width of the terminal on `fd`, or 80 where it does not say.
int terminalColumns(int fd);

// One state of the bar, without the carriage return that precedes it, fitted
// into a terminal of `columns`: the bar narrows, then the words go, and it
// never reaches the last column.
std::string progressLine(int64_t frames, int64_t totalFrames, double elapsedSeconds, int columns = 80);

// Draws the bar for `frames` rendered, when due: nothing in the first half
// second (short renders never show it), then at most ten times a second.
void updateProgress(Progress& progress, int64_t frames, double nowSeconds);

// Draws the last state and ends the bar's line, if the bar was ever shown.
void finishProgress(Progress& progress, int64_t frames, double nowSeconds);
