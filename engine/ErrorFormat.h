#pragma once
// Score errors in the form that editors and build tools read, for every
// program that reports them so:
//   SCORE:LINE:COL: error N: MESSAGE
// then the source line and a caret under the column.

#include <string>

#include "compiler/CompileErrors.h"
#include "compiler/ScoreText.h"
#include "failure/Failure.h"

// The whole report, three lines each ending in a line feed. `score` is the
// text that was being compiled when `failure` was raised.
std::string formatCompileError(const std::string& scorePath, const ScoreText& score, const CompileFailure& failure);
