#pragma once
// Loading a score: the bytes as the player's text-mode read delivers them,
// made into the text the compiler reads.

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/ScoreText.h"

// The bytes as a text-mode read delivers them: the first Ctrl-Z ends the data,
// and a CR right before an LF is dropped (a lone CR stays). Folded in place:
// the buffer, and the room it has, are the ones given.
std::vector<uint8_t> applyTextMode(std::vector<uint8_t> raw);

// Loads the whole file into a ScoreText, in one buffer of the file's length
// and the two bytes that every loaded text gets. A file that cannot be opened or read
// (a directory included) ends the run with exit code 1 and the system's reason.
// Files whose length is unknown beforehand (pipes, FIFOs) are read to their end.
ScoreText loadScore(const std::string& fileName);

// Loads what standard input holds, to its end; `name` is what a failure calls it.
ScoreText loadStandardInput(const std::string& name = "standard input");
