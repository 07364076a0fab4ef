#pragma once
// The --events output: the compiled score's JSON, written part by part.

#include <functional>
#include <string>

#include "score/CompiledScore.h"
#include "score/ScoreDump.h"

// Writes the dump with its map of places and a final line feed into `path` ("-" for standard
// output). A file is put in place only once complete; a failure ends the run
// with code 4 through exitWith, and a signal with its default action, both
// leaving what `path` named before as it was.
void writeEventsFile(const std::string& path, const CompiledScore& score);

// Writes `bytes` into `path` the same way: in place only once complete.
void writeWholeFile(const std::string& path, const std::string& bytes);

// Writes what `produce` hands to its writer, piece by piece, into `path` the
// same way; `produce` returns false when its writer refused a piece.
void writeFileInPieces(const std::string& path, const std::function<bool(const DumpWriter&)>& produce);
