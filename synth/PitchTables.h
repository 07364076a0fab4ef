#pragma once
// Phase increments by pitch index, and frames per tick by tempo.

#include <array>
#include <cstdint>

using PitchTable = std::array<uint16_t, 89>;
using TickTable = std::array<uint8_t, 128>;

constexpr int kFirstFixedRate = 73;

// Fills index 0 (silence), the six octaves of semitones 1..72 and the sixteen
// fixed rates 73..88.
void buildPitchTable(PitchTable& table);

// Fills the 128 tempo rows; no row is 0.
void buildTickTable(TickTable& table);
