#pragma once
// The map of places looked up as the front ends ask it: where a bar starts,
// which place a frame lies in, and which place a P, R or M of the text
// noted. Each answers a bar, frame or text that the score does not have in
// one way, said below, so that no caller guesses its own.

#include <cstdint>
#include <optional>
#include <vector>

#include "score/CompiledScore.h"

// The first place that carries bar number `bar`, where that bar starts; none
// when no place carries it (below 1, or past the bar that the last M opened).
std::optional<ScorePlace> firstPlaceOfBar(const CompiledScore& score, int64_t bar);

// The first frame of bar `bar` (1-based); none when the score has no such bar
// or the bar holds no frame (an M at the very end opens one). The end of the
// last bar is therefore `barStartFrame(score, barCount + 1)` or, being none,
// `totalFrames`.
std::optional<int64_t> barStartFrame(const CompiledScore& score, int64_t bar);

// The place whose stretch holds `frame`: the last place that starts at or
// before it; for a frame at or past the end, the last place. None only for a
// score without places, which no compile leaves.
std::optional<ScorePlace> placeAtFrame(const CompiledScore& score, int64_t frame);

// The place that the P or R (`kind` part) or the M (`kind` barLine) at
// `line`:`column` of the text noted at its first pass; null when that
// character noted none (a token that is no P, R or M, or that never sounds
// in the playback). The first pass is always a written place, so the
// pointer stays good as long as the score.
const ScorePlace* placeAtText(const CompiledScore& score, PlaceKind kind, int64_t line, int64_t column);

// The written places' indices ordered by kind, line and column, a first pass
// before the later passes of a repeat: built once by a tool that looks up many
// places of the text (the language server), so that each is a binary search.
using TextPlaceOrder = std::vector<std::size_t>;
TextPlaceOrder orderPlacesByText(const CompiledScore& score);

// placeAtText through an order built from the same score.
const ScorePlace* placeAtText(const CompiledScore& score, const TextPlaceOrder& order, PlaceKind kind, int64_t line,
                              int64_t column);

// The frame at which the bar holding a place of the text first sounds: that of
// the last part or bar line written before it, or of a P or R written there
// (an M closes the bar it ends; the first pass, where a repeat or a replay
// plays it again). 0 before the first.
int64_t firstFrameOfText(const CompiledScore& score, int64_t line, int64_t column);
