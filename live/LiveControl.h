#pragma once
// The editors' way in and out: --positions writes where the sound stands as
// JSON lines, --control reads commands as JSON lines, neither ever holding up
// the sound (both descriptors are non-blocking; what the reader of the
// positions has not taken yet waits here).

#include <string>
#include <vector>

struct LivePlayback;

struct PositionsOutput {
    int fd = -1;
    bool owned = false;  // opened here, so closed here
    std::string waiting;  // lines not yet taken by the reader
    double lastAt = -1;   // when the last position line was written
    int64_t lastFrame = -1;
    int32_t lastBar = 0;
};

struct ControlInput {
    int fd = -1;
    bool owned = false;
    std::string partial;  // a line not yet ended
    bool ended = false;   // end of file: stop
};

// DEST or SRC: a file path, "-" (standard output or input) or "fd:N". A path
// that cannot be opened, or a descriptor that is not open, ends the run with
// exit code 1 and the reason.
void openPositions(PositionsOutput& positions, const std::string& destination);
void openControl(ControlInput& control, const std::string& source);

// Adds a line (ending in a line feed) and writes what the reader takes.
void writePositionLine(PositionsOutput& positions, const std::string& line);

// The whole lines that have arrived.
std::vector<std::string> readControlLines(ControlInput& control);

// Carries out one command line; gives the error for a malformed one, else empty.
std::string applyControlLine(LivePlayback& playback, const std::string& line);

void closePositions(PositionsOutput& positions);
void closeControl(ControlInput& control);
