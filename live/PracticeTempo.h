#pragma once
// A practice tempo: the same notes slower or faster at the same pitch. Every
// part plays its ticks at the tempo row whose frames per tick come nearest
// the part's own times 100 / percent, so each note keeps its envelope steps
// and its pitch and only lasts longer or shorter; at 100 % the score is
// itself, frame for frame.

#include <cstdint>
#include <memory>

#include "live/LivePlayback.h"

constexpr int kSlowestTempoPercent = 10;
constexpr int kFastestTempoPercent = 400;

// `original` as it sounds at `percent`: its parts' tempo rows, the map of
// places, the length and the range made to match.
std::shared_ptr<const LoadedScore> atTempo(const std::shared_ptr<const LoadedScore>& original, int percent);

// The frame of `to` that stands where `frame` stands in `from`, two versions
// of one score that differ only in their tempo rows.
int64_t sameMomentIn(const CompiledScore& from, const CompiledScore& to, int64_t frame);

// How fast `atTempo` plays against the original, in percent, as near as the tempo rows come.
int effectivePercent(const CompiledScore& original, const CompiledScore& practice);
