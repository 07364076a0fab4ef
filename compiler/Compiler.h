#pragma once
// The score compiler's entry: the whole score text into a compiled score.

#include "compiler/CompilerState.h"
#include "compiler/ScoreText.h"
#include "compiler/StartOption.h"
#include "score/CompiledScore.h"

// Compiles `score` from its cursor to the end marker with fresh settings and
// `option` applied, and maps its places. A score error ends the run through
// compileError; an arena beyond 4 GiB through exitWith(2).
CompiledScore compileScore(ScoreText& score, StartOption option = StartOption::none);

// The same with the settings of `state`, which it leaves as the end of the
// text left them: for tests that look at the compiler's record afterwards.
CompiledScore compileScore(ScoreText& score, CompilerState& state);
