#include "score/PlaceLookup.h"

#include <algorithm>

const ScorePlace* firstPlaceOfBar(const CompiledScore& score, int64_t bar)
{
    const auto place =
        std::find_if(score.places.begin(), score.places.end(), [bar](const ScorePlace& p) { return p.bar == bar; });
    return place == score.places.end() ? nullptr : &*place;
}

std::optional<int64_t> barStartFrame(const CompiledScore& score, int64_t bar)
{
    const ScorePlace* place = firstPlaceOfBar(score, bar);
    if (place == nullptr || place->firstFrame >= score.totalFrames) {
        return std::nullopt;
    }
    return place->firstFrame;
}

const ScorePlace* placeAtFrame(const CompiledScore& score, int64_t frame)
{
    if (score.places.empty()) {
        return nullptr;
    }
    const auto after = std::upper_bound(score.places.begin(), score.places.end(), frame,
                                        [](int64_t f, const ScorePlace& p) { return f < p.firstFrame; });
    return after == score.places.begin() ? &score.places.front() : &*(after - 1);
}

const ScorePlace* placeAtText(const CompiledScore& score, PlaceKind kind, int64_t line, int64_t column)
{
    const auto found = std::find_if(score.places.begin(), score.places.end(), [&](const ScorePlace& place) {
        return place.kind == kind && place.line == line && place.column == column;
    });
    return found == score.places.end() ? nullptr : &*found;
}

int64_t firstFrameOfText(const CompiledScore& score, int64_t line, int64_t column)
{
    const ScorePlace* best = nullptr;
    for (const ScorePlace& place : score.places) {
        // A P or R opens the bar that holds its own place; an M closes the one before it.
        const bool before = place.line < line || (place.line == line && (place.column < column ||
                                                  (place.column == column && place.kind == PlaceKind::part)));
        const bool later = best == nullptr || place.line > best->line ||
                           (place.line == best->line && place.column > best->column);
        if (before && later) {
            best = &place;  // places come in playback order: the first pass of each is met first
        }
    }
    return best == nullptr ? 0 : best->firstFrame;
}
