#pragma once
// Loading the score file and echoing its head on the console.

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/ScoreText.h"
#include "driver/Console.h"

// The bytes as a text-mode read delivers them: the first Ctrl-Z ends the data,
// and a CR right before an LF is dropped (a lone CR stays).
std::vector<uint8_t> applyTextMode(std::vector<uint8_t> raw);

// Loads the whole file into a ScoreText. A file that cannot be opened or read
// (a directory included) ends the run with exit code 1; no memory, with 2.
// Files whose length is unknown beforehand (pipes, FIFOs) are read to their end.
ScoreText loadScore(const std::string& fileName);

// The echo's bytes: the text up to its eighth line feed, each LF as CR LF, then CR LF.
std::string echoBytes(const ScoreText& score);
void echoScore(const ScoreText& score, const Console& console);
