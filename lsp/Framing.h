#pragma once
// The base protocol's framing: a header of "Name: value" lines, each ended by
// CR LF, then an empty line, then a body of exactly Content-Length bytes.

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

// A body longer than this is refused without being read into memory.
constexpr std::size_t kMaxBodyLength = 16 * 1024 * 1024;

struct Frame {
    enum class Kind { body, malformed, end };
    Kind kind;
    std::string text;  // the body; for a malformed header, what was wrong with it
};

// Reads frames from one stream. After a malformed header what follows cannot
// be trusted to be a body, so reading skips ahead to the next Content-Length
// header, wherever it stands.
struct FrameReader {
    std::istream& in;
    bool resynchronize = false;
};

// The next frame; `end` once the stream ends, also in the middle of a frame.
Frame readFrame(FrameReader& reader);

// Writes `body` with its header and flushes, so the client sees it at once.
void writeFrame(std::ostream& out, const std::string& body);
