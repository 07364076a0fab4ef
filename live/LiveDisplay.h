#pragma once
// What cadenzor-live shows on standard error. On a terminal: one status line
// redrawn in place, with the last save's report (an error, or the bar played
// from) standing above it until the next save. Elsewhere: the reports only,
// as lines, and no status.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct StatusView {
    bool paused = false;
    bool ended = false;  // the range has played out and the program waits for a save
    bool looping = false;
    int64_t frame = 0;   // where the sound heard now stands
    int64_t totalFrames = 0;
    int32_t bar = 0;
    int32_t barCount = 0;
    std::size_t part = 0;
    uint8_t partId = 0;
    std::array<uint8_t, 2> peak{};  // left and right, 0 to 128 away from the zero line
};

// "playing 0:02.8 / 0:06.3  bar 2/3  part 1  L[#####     ] R[###       ]"
std::string statusLine(const StatusView& view);

struct LiveDisplay {
    bool terminal = false;  // decided once: standard error is a terminal
    int fd = 2;
    std::string report;     // the report standing above the status line
    int reportRows = 0;     // terminal rows that it takes
    std::string status;     // as last drawn
    double lastDraw = -1;   // monotonic seconds
};

// Seconds on a clock that never jumps.
double liveSeconds();

// Draws `status` in place when it changed and the last draw is at least a
// tenth of a second old.
void drawStatus(LiveDisplay& display, const std::string& status, double nowSeconds);

// Replaces the report (whole lines, each ending in a line feed; empty for
// none) and draws the status under it at once.
void showReport(LiveDisplay& display, const std::string& report, const std::string& status, double nowSeconds);

// Leaves the status line as it stands and moves below it.
void endDisplay(LiveDisplay& display);
