#pragma once
// The lookup tables that the renderer reads: built once after compilation.

#include <array>
#include <cstdint>

#include "score/InstrumentDef.h"
#include "synth/PitchTables.h"
#include "synth/WaveTables.h"

struct SynthTables {
    std::array<WaveTable, kInstruments> waveTables{};  // by instrument A..E
    PitchTable pitchTable{};                // phase increments by pitch index
};

// Fills `tables` from the instrument definitions as compilation left them:
// the wave tables A to E, then the pitch table.
void buildTables(const InstrumentDefs& instruments, SynthTables& tables);
