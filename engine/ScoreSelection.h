#pragma once
// A stretch of the playback named as a musician names it: by bar number (1
// the first, as in the map of places) or by part (Pnn, its id in hex).

#include <string>

#include "score/CompiledScore.h"
#include "score/PlaceLookup.h"
#include "synth/Renderer.h"

// The frames from the start of `from` through the end of `to`. An empty
// `from` is the start of the playback, an empty `to` its end. A bar ends where
// the next bar starts; a part where the next part starts. Pnn is the first
// place where a part with id nn starts. A bar out of range, an unknown part,
// anything else, or a stretch that holds no frame: ExitRequest{1, reason}.
FrameRange rangeOf(const CompiledScore& score, const std::string& from, const std::string& to);

// The frames that `range` holds of `score` (the range clipped to the score's length).
int64_t framesIn(const CompiledScore& score, FrameRange range);
