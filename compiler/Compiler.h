#pragma once
// The score compiler's entry: the whole score text into the ScoreArena.

#include "compiler/CompilerState.h"
#include "compiler/ScoreArena.h"
#include "compiler/ScoreText.h"
#include "synth/InstrumentDef.h"

// Compiles `score` from its cursor to the end marker into `arena`, with the
// settings of `state` (the command-line options already applied). J commands
// replace entries of `instruments`. A score error ends the run through compileError.
void compileScore(ScoreText& score, CompilerState& state, ScoreArena& arena, InstrumentDefs& instruments);
