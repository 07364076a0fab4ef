#pragma once
// What a score error says to the user and where it points: shared by every
// front end that reports one (the tool's editor-style lines, the language
// server's diagnostics).

#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/ScoreText.h"
#include "failure/Failure.h"

// What the score should have had at that point, in the user's words.
std::string compileErrorMessage(int number);

// Where the report points, 1-based. An error found at the end of the text
// (column 0) points just after the score's last character instead of at the
// line after the text, which no editor could show.
struct ErrorPlace {
    int64_t line;
    int64_t column;
    std::size_t lineStart;  // offset of that line in the text
};
ErrorPlace errorPlace(const ScoreText& score, const CompileFailure& failure);
