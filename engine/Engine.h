#pragma once
// The one road from a score to its frames, as every front end takes it:
// load the text, compile it with a start option (compileScore), prepare the
// compiled score (prepareScore), then render it or a stretch of it into a sink
// (renderPrepared). The programs, the tests, the fuzzer and the benchmarks all
// come through here.

#include <string>

#include "compiler/Compiler.h"
#include "engine/PreparedScore.h"
#include "engine/ScoreLoader.h"
#include "score/CompiledScore.h"

// A score file, or standard input for "-" when `dashIsStandardInput` (the
// player takes "-" as a file name like any other).
ScoreText loadScoreFrom(const std::string& path, bool dashIsStandardInput);
