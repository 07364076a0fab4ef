#pragma once
// The lookup tables that the renderer reads: built once after compilation.

#include <array>
#include <cstdint>
#include <memory>

#include "score/InstrumentDef.h"
#include "synth/PitchTables.h"
#include "synth/WaveTables.h"

// Every WaveTable at every envelope position, each entry already
// floor(DecayCurve[position] × sample / 256), so that an envelope step or an
// attack only changes which table a channel reads.
using ScaledWave = std::array<int8_t, 256>;
using ScaledWaves = std::array<std::array<ScaledWave, 256>, kInstruments>;

// The least and the greatest entry of a scaled wave: while each side's sum of
// its channels' peaks stays within -128..127, that side cannot wrap, whatever
// the phases, so a pass that measures the mix need not look at those frames.
struct WavePeaks {
    int8_t least = 0;
    int8_t greatest = 0;
};
using ScaledPeaks = std::array<std::array<WavePeaks, 256>, kInstruments>;

struct SynthTables {
    std::array<WaveTable, kInstruments> waveTables{};  // by instrument A..E
    PitchTable pitchTable{};                           // phase increments by pitch index
    // The wave tables at every envelope position: a third of a megabyte,
    // shared by copies of the tables and by every render made with them.
    std::shared_ptr<const ScaledWaves> scaled;
    std::shared_ptr<const ScaledPeaks> peaks;  // of each of `scaled`, made with them
};

// Fills `tables` from the instrument definitions as compilation left them:
// the wave tables A to E, then the pitch table, then the scaled tables.
void buildTables(const InstrumentDefs& instruments, SynthTables& tables);

// Makes the scaled tables anew from `tables.waveTables`, as after a change to them.
void scaleWaveTables(SynthTables& tables);
