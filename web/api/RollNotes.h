#pragma once
// The notes of a compiled score as the piano roll draws them: per synthesis
// channel, where each sounding note starts, how long it lasts, its pitch index.

#include <cstdint>
#include <vector>

#include "score/CompiledScore.h"

struct RollNote {
    uint8_t channel;
    int64_t firstFrame;
    int64_t frames;
    uint8_t pitch;  // never 0, which sounds no note
};

// Walks the parts as the renderer plays them. A note begins at an attack or a
// change of pitch and runs on through the events that hold it.
std::vector<RollNote> rollNotes(const CompiledScore& score);
