#pragma once
// Where a saved score starts to sound different from the one playing.

#include <cstdint>

#include "score/CompiledScore.h"

struct ScoreChange {
    enum Kind {
        none,        // every frame is the same
        fromFrame,   // the frames are the same up to `frame`
        everywhere,  // the instruments or the starting envelope changed: every frame may differ
    } kind = none;
    int64_t frame = 0;
};

// Compares the two scores' events as the renderer plays them. Frames can
// differ only from the first event (or part settings) that differs, since the
// oscillators and envelopes at any frame follow from the events before it.
ScoreChange compareScores(const CompiledScore& before, const CompiledScore& after);
