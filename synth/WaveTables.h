#pragma once
// One period of each instrument's waveform: 256 signed 8-bit samples, made
// from its definition by harmonic sums or by a shift register.

#include <array>
#include <cstdint>

#include "score/InstrumentDef.h"

using WaveTable = std::array<int8_t, 256>;

// Fills `table` from a harmonic definition, using `scratch` for the 256 sums;
// the arithmetic is IEEE double in the fixed order that stored tables depend on.
void buildHarmonicTable(const InstrumentDef& def, double* scratch, WaveTable& table);

// Fills `table` from a noise definition: 3 × level where the register's bit 15
// is set, else 0.
void buildNoiseTable(const InstrumentDef& def, WaveTable& table);

// Builds the five tables A to E from `instruments`. Ends the run with exit
// code 2 if the scratch storage cannot be had.
void buildWaveTables(const InstrumentDefs& instruments, std::array<WaveTable, kInstruments>& tables);
