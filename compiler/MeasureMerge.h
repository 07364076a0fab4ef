#pragma once
// The measure merge: the five VoiceBuffers become EventRecords at the end of
// the ScoreArena, each note resolved to a pitch index and each voice placed
// on its synthesis channel.

#include <array>
#include <cstdint>

#include "compiler/CompilerState.h"
#include "score/ScoreArena.h"

constexpr int kScalePositions = 42;
constexpr int kBasePosition = 21;

// Semitone number (pitch index) of each scale position: six octaves of the
// major scale, position 0 the C three octaves below middle C (37).
constexpr std::array<int, kScalePositions> kScaleTable = [] {
    constexpr int steps[kScaleSteps] = {1, 3, 5, 6, 8, 10, 12};
    std::array<int, kScalePositions> table{};
    for (int x = 0; x < kScalePositions; ++x) {
        table[x] = 12 * (x / 7) + steps[x % 7];
    }
    return table;
}();

// Turns every voice's pending notes into EventRecords at `eventWrite`, one per
// stretch in which no voice starts a new note, with an attack only where a
// voice's pitch changes; empties the buffers and selects voice 1 again.
void mergeMeasure(CompilerState& state, ScoreArena& arena);

// The pitch index of NoteCode `code` in score voice `voice` under the shifts
// and accidentals in force: 0 silence, 1..71 scale notes, 73..88 fixed rates.
// A note with an accidental records it for its scale step for the measure.
uint8_t resolvePitch(CompilerState& state, uint8_t code, int voice);
