#include "live/ScorePosition.h"

#include <algorithm>

#include "engine/ScoreSelection.h"

int64_t barStart(const CompiledScore& score, int32_t bar)
{
    const ScorePlace* place = firstPlaceOfBar(score, bar);
    return place == nullptr || place->firstFrame >= score.totalFrames ? -1 : place->firstFrame;
}

const ScorePlace& placeAt(const CompiledScore& score, int64_t frame)
{
    const auto after = std::upper_bound(score.places.begin(), score.places.end(), frame,
                                        [](int64_t f, const ScorePlace& p) { return f < p.firstFrame; });
    return after == score.places.begin() ? score.places.front() : *(after - 1);
}
