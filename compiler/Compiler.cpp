#include "compiler/Compiler.h"

void compileScore(ScoreText&, CompilerState&, ScoreArena&, InstrumentDefs&)
{
    // NOT BUILT YET: the score compiler.
}
