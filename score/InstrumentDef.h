#pragma once
// The five instruments A to E. The J command replaces a definition while the
// score compiles; the wave tables are built from them once compilation is over.

#include <array>
#include <cstdint>

#include "score/ScoreShape.h"

constexpr uint8_t kHarmonicInstrument = 1;  // any other kind is a noise register

struct InstrumentDef {
    uint8_t kind;                   // 1 harmonic, otherwise noise
    std::array<uint8_t, 8> values;  // harmonic amplitudes 1..8, or seed and feedback mask digits
    uint8_t level;                  // 0..15
};

using InstrumentDefs = std::array<InstrumentDef, kInstruments>;

constexpr InstrumentDefs kBuiltinInstruments{{
    {1, {14, 15, 10, 5, 4, 14, 0, 0}, 14},
    {1, {4, 8, 15, 8, 15, 2, 0, 0}, 15},
    {1, {14, 0, 5, 0, 15, 0, 0, 0}, 10},
    {1, {15, 4, 0, 8, 0, 0, 0, 0}, 11},
    {1, {4, 15, 2, 8, 1, 4, 0, 0}, 13},
}};
