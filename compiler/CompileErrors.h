#pragma once
// What a score error says to the user and where it points: shared by every
// front end that reports one (the tool's editor-style lines, the language
// server's diagnostics, the playground).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/ScoreText.h"
#include "failure/Failure.h"
#include "score/Diagnostic.h"

// What the command at the error takes, and what the score had there instead.
// `score` is the text that was being compiled when `failure` was raised.
std::string compileErrorMessage(const ScoreText& score, const CompileFailure& failure);

// A hint for a common mistake behind an error, at its own place.
struct ErrorNote {
    TextMark at;
    std::string text;
};

// The hints that fit `failure`; `warnings` are those found before it, whose
// facts name some mistakes (a bar word that swallowed a comment's /).
std::vector<ErrorNote> compileErrorNotes(const ScoreText& score, const CompileFailure& failure,
                                         const std::vector<ScoreWarning>& warnings);

// Where the report points, 1-based. An error found at the end of the text
// (column 0) points just after the score's last character instead of at the
// line after the text, which no editor could show.
struct ErrorPlace {
    int64_t line;
    int64_t column;
    std::size_t lineStart;  // offset of that line in the text
};
ErrorPlace errorPlace(const ScoreText& score, const CompileFailure& failure);

// The same for a warning's place: `lineStarts` holds the offset of each line
// of `score` (lineStartsOf), so that many places cost one pass over the text.
std::vector<std::size_t> lineStartsOf(const ScoreText& score);
ErrorPlace textPlace(const ScoreText& score, const std::vector<std::size_t>& lineStarts, TextMark mark);
