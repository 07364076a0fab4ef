#pragma once
// The map of places: every part and bar line of a compiled score in playback
// order, with its first frame and the bar number a musician would give it.

#include <vector>

#include "compiler/CompilerState.h"
#include "score/CompiledScore.h"

// Walks the part list of `score` as the renderer plays it and fills `places`,
// `totalFrames` and `barCount` from the marks the compiler noted. A bar that
// lasts no frame (an M straight after another, or at the start of a part)
// takes no number of its own: the next bar starts with the same number.
void mapPlaces(const std::vector<SourceMark>& partMarks, const std::vector<SourceMark>& barMarks,
               CompiledScore& score);
