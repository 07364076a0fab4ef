#pragma once
// Where the 8-bit mix wraps: measured by one render pass whose frame loop
// writes how far each side's sum leaves the range, never by estimate. The
// frames that are played are not touched.

#include <vector>

#include "score/CompiledScore.h"
#include "score/Diagnostic.h"

// One mixWrap warning per run of bars in which a side wraps, at the place
// where the run's first bar begins.
std::vector<ScoreWarning> findMixWraps(const CompiledScore& score);

// The compiler's warnings and the wraps of the mix together, in order of place.
std::vector<ScoreWarning> warningsWithMixWraps(const CompiledScore& score);
