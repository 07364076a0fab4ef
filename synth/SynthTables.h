#pragma once
// The lookup tables that the renderer reads: built once after compilation.

#include <array>
#include <cstdint>

#include "synth/InstrumentDef.h"

using WaveTable = std::array<int8_t, 256>;

struct SynthTables {
    std::array<WaveTable, 5> waveTables{};    // by instrument A..E
    std::array<uint16_t, 89> pitchTable{};    // phase increments by pitch index
    std::array<uint8_t, 128> tickTable{};     // frames per tick by tempo
};

// Fills `tables` from the instrument definitions as compilation left them.
void buildTables(const InstrumentDefs& instruments, SynthTables& tables);
