#pragma once
// A stretch of the playback named as a musician names it: by bar number (1
// the first, as in the map of places) or by part (Pnn, its id in hex).

#include <string>

#include "score/CompiledScore.h"
#include "synth/Renderer.h"

// The frames from the start of `from` through the end of `to`. An empty
// `from` is the start of the playback, an empty `to` its end. A bar ends where
// the next bar starts; a part where the next part starts. Pnn is the first
// place where a part with id nn starts. A bar out of range, an unknown part,
// anything else, or a stretch that holds no frame: ExitRequest{1, reason}.
FrameRange rangeOf(const CompiledScore& score, const std::string& from, const std::string& to);

// The frames that `range` holds of `score` (the range clipped to the score's length).
int64_t framesIn(const CompiledScore& score, FrameRange range);

// The first place that carries bar number `bar`, where that bar starts; null
// when the score has no such bar.
const ScorePlace* firstPlaceOfBar(const CompiledScore& score, int64_t bar);

// The frame at which the bar holding a place of the text first sounds: that of
// the last part or bar line written before it, or of a P or R written there
// (an M closes the bar it ends; the first pass, where a repeat or a replay
// plays it again). 0 before the first.
int64_t firstFrameOfText(const CompiledScore& score, int64_t line, int64_t column);
