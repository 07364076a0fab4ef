#pragma once
// Score errors in the form that editors and build tools read:
//   SCORE:LINE:COL: error N: MESSAGE
// then the source line and a caret under the column.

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

// The whole report, three lines each ending in a line feed. `score` is the
// text that was being compiled when `failure` was raised.
std::string formatCompileError(const std::string& scorePath, const ScoreText& score, const CompileFailure& failure);
