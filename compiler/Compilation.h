#pragma once
// What one compilation works on: the text it reads, the settings it keeps,
// the compiled score it appends to and the instrument definitions J replaces.
// Every command handler receives it first.

#include "compiler/CompilerState.h"
#include "score/ScoreArena.h"
#include "compiler/ScoreText.h"
#include "score/InstrumentDef.h"

struct Compilation {
    ScoreText& score;
    CompilerState& state;
    ScoreArena& arena;
    InstrumentDefs& instruments;
};
