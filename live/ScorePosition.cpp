/*
 * Answers playback's position questions from the place lookups, turning an absent bar into -1.
 */
#include "live/ScorePosition.h"

#include <algorithm>

#include "score/PlaceLookup.h"

int64_t barStart(const CompiledScore& score, int32_t bar)
{
    return barStartFrame(score, bar).value_or(-1);
}

ScorePlace placeAt(const CompiledScore& score, int64_t frame)
{
    return *placeAtFrame(score, frame);
}
