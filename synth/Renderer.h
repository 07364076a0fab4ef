#pragma once
// Renders the compiled score into 8-bit stereo frames, handed out through the seam.

#include <array>
#include <cstdint>

#include "compiler/ScoreArena.h"
#include "synth/BufferExchange.h"
#include "synth/SynthTables.h"

// Plays every part of `arena` from the list head through `sink`, stopping at
// once when the sink answers no buffer. `envelope` holds the five channels'
// envelope positions: the compiler's attack bytes, which the renderer takes
// over and leaves as it last set them. No index is checked: the arena must be
// as the compiler leaves it (instruments 0..4, pitches 0..88, tempos 0..127).
void renderScore(const ScoreArena& arena, const SynthTables& tables, std::array<uint8_t, 5>& envelope,
                 BufferExchange sink);
