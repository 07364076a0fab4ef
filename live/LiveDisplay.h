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
    bool ended = false;    // the range has played out and the program waits for a save
    bool waiting = false;  // no score has compiled yet
    bool looping = false;
    int64_t frame = 0;     // where the sound heard now stands
    int64_t totalFrames = 0;
    int32_t bar = 0;
    int32_t barCount = 0;
    int64_t line = 0;      // where the bar that sounds begins in the text
    int64_t column = 0;
    std::string part;      // as the score names it: "P01", "R01 (replay of P01)"; empty for none
    std::array<uint8_t, 2> peak{};    // left and right, 0 to 128 away from the zero line
    std::array<bool, 2> wraps{};      // the side's sum wraps in the bar that sounds
    uint8_t muted = 0;                // voices left out, V1 the lowest bit
    int solo = 0;                     // the voice soloed (the others are muted), or 0
    int tempoPercent = 100;           // the practice tempo as it plays
    std::string notice;
};

// "playing 0:02.8 / 0:06.3  bar 2/3 at 4:1  P01  L -6 dB  R -12 dB"
std::string statusLine(const StatusView& view);

// The line left when the run ends: how it ended, and where.
std::string finalLine(const StatusView& view, const std::string& reason);

struct LiveDisplay {
    bool terminal = false;  // decided once: standard error is a terminal
    int fd = 2;
    std::string report;     // the report standing above the status line
    int columns = 80;       // the terminal's width when the report was drawn
    std::string status;     // as last drawn
    double lastDraw = -1;   // monotonic seconds
};

// Seconds on a clock that never jumps.
double liveSeconds();

// Draws `status` in place when it changed and the last draw is at least a
// tenth of a second old, or at once with `now`.
void drawStatus(LiveDisplay& display, const std::string& status, double nowSeconds, bool now = false);

// Replaces the report (whole lines, each ending in a line feed; empty for
// none) and draws the status under it at once.
void showReport(LiveDisplay& display, const std::string& report, const std::string& status, double nowSeconds);

// Replaces the status line with `last` (on a terminal; elsewhere there is
// no status to end) and moves below it.
void endDisplay(LiveDisplay& display, const std::string& last = {});
