#pragma once
// Phase increments by pitch index.

#include <array>
#include <cstdint>

#include "score/ScoreShape.h"

using PitchTable = std::array<uint16_t, kPitchIndexes>;

// Fills index 0 (silence), the six octaves of semitones 1..72 and the sixteen
// fixed rates 73..88.
void buildPitchTable(PitchTable& table);
