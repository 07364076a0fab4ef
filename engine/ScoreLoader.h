#pragma once
// Loading a score: the bytes as the player's text-mode read delivers them,
// made into the text the compiler reads.

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/ScoreText.h"

// The most that a score without a length (a pipe, a FIFO, a device) may hold,
// and the largest save that the live player loads: far beyond any score a
// person writes, and short of what would exhaust a machine's memory.
constexpr std::size_t kLargestStreamedScore = std::size_t{1} << 30;

// The bytes as a text-mode read delivers them: the first Ctrl-Z ends the data,
// and a CR right before an LF is dropped (a lone CR stays). Folded in place:
// the buffer, and the room it has, are the ones given.
std::vector<uint8_t> applyTextMode(std::vector<uint8_t> raw);

// Loads the whole file into a ScoreText, in one buffer of the file's length
// and the two bytes that every loaded text gets. A file that cannot be opened or read
// (a directory included) ends the run with exit code 1 and the system's reason.
// Files whose length is unknown beforehand (pipes, FIFOs, devices) are read
// to their end, but no further than `streamLimit` bytes: a device such as
// /dev/zero never ends, and exit 1 says so rather than memory running out.
ScoreText loadScore(const std::string& fileName, std::size_t streamLimit = kLargestStreamedScore);

// Loads what standard input holds, to its end (within `streamLimit` when it
// has no length); `name` is what a failure calls it.
ScoreText loadStandardInput(const std::string& name = "standard input",
                            std::size_t streamLimit = kLargestStreamedScore);
