#pragma once
// Score errors in the form that editors and build tools read, for every
// program that reports them so:
//   SCORE:LINE:COL: error N: MESSAGE
// then the source line and a caret under the column, and any notes:
//   SCORE:LINE:COL: note: HINT

#include <string>
#include <vector>

#include "compiler/CompileErrors.h"
#include "compiler/ScoreText.h"
#include "failure/Failure.h"
#include "score/Diagnostic.h"

// The line of `place` as it stands and a caret under its column, each ending
// in a line feed: what follows every error, warning and note that has a place.
std::string sourceLineAndCaret(const ScoreText& score, const ErrorPlace& place);

// The whole report, each line ending in a line feed. `score` is the text that
// was being compiled when `failure` was raised; `warnings` those found before
// it, which some notes draw on.
std::string formatCompileError(const std::string& scorePath, const ScoreText& score, const CompileFailure& failure,
                               const std::vector<ScoreWarning>& warnings = {});
