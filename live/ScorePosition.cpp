#include "live/ScorePosition.h"

#include <algorithm>

int64_t barStart(const CompiledScore& score, int32_t bar)
{
    const auto place =
        std::find_if(score.places.begin(), score.places.end(), [bar](const ScorePlace& p) { return p.bar == bar; });
    return place == score.places.end() || place->firstFrame >= score.totalFrames ? -1 : place->firstFrame;
}

const ScorePlace& placeAt(const CompiledScore& score, int64_t frame)
{
    const auto after = std::upper_bound(score.places.begin(), score.places.end(), frame,
                                        [](int64_t f, const ScorePlace& p) { return f < p.firstFrame; });
    return after == score.places.begin() ? score.places.front() : *(after - 1);
}
