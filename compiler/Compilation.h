#pragma once
// What one compilation works on: the text it reads, the settings it keeps,
// the compiled score it appends to and the instrument definitions J replaces.
// Every command handler receives it first. Inside the compiler only: the
// programs and tools read a CompileResult.

#include "compiler/CompilerState.h"
#include "compiler/ScoreText.h"
#include "compiler/StartOption.h"
#include "compiler/TokenTrace.h"
#include "score/CompiledScore.h"
#include "score/InstrumentDef.h"
#include "score/ScoreArena.h"

struct Compilation {
    ScoreText& score;
    CompilerState& state;
    ScoreArena& arena;
    InstrumentDefs& instruments;
};

inline void applyStartOption(StartOption option, CompilerState& state)
{
    if (option == StartOption::piano) {
        state.decay = 6;
    } else if (option == StartOption::organ) {
        state.levelLock = 1;
    }
}

// Compiles with the settings of `state`, which it leaves as the end of the
// text (or the error thrown) left them, and appends the tokens it reads to
// `trace` when given: for the compiler's own tests, which set up a state.
CompiledScore compileScore(ScoreText& score, CompilerState& state, TokenTrace* trace = nullptr);
