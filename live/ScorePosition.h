#pragma once
// Positions in the playback by the map of places: the bar or part a frame
// lies in, and where a bar starts.

#include <cstdint>

#include "score/CompiledScore.h"

// The first frame of bar `bar` (1-based), or -1 when the score has no such bar.
int64_t barStart(const CompiledScore& score, int32_t bar);

// The place whose stretch holds `frame`: the last place that starts at or
// before it. The score must have at least one place.
ScorePlace placeAt(const CompiledScore& score, int64_t frame);
