#pragma once
// A score compiled and rendered in-process exactly as the player runs it:
// what the end-to-end tests compare the programs' bytes with.

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/Compiler.h"
#include "compiler/ScoreDump.h"
#include "driver/CommandLine.h"
#include "synth/Renderer.h"
#include "synth/SynthTables.h"
#include "tests/support/CaptureSink.h"

struct RenderedScore {
    std::vector<uint8_t> frames;  // every frame handed over, in order
    std::string events;           // the compiled part list as JSON
};

// `option` is the player's: 'p', 'o' or 0.
inline RenderedScore renderLoadedScore(ScoreText score, char option = 0)
{
    CompilerState state;
    applyOption(option, state);
    ScoreArena arena;
    InstrumentDefs instruments = kBuiltinInstruments;
    compileScore(score, state, arena, instruments);
    SynthTables tables;
    buildTables(instruments, tables);
    CaptureSink sink;
    renderScore(arena, tables, state.attack, sink.exchange());
    return {sink.frames(), dumpScore(arena)};
}
