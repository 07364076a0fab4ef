#include "score/PlaceLookup.h"

#include <algorithm>

std::optional<ScorePlace> firstPlaceOfBar(const CompiledScore& score, int64_t bar)
{
    // Bar numbers never fall along the playback.
    const auto place = std::partition_point(score.places.begin(), score.places.end(),
                                            [bar](const ScorePlace& p) { return p.bar < bar; });
    if (place == score.places.end() || (*place).bar != bar) {
        return std::nullopt;
    }
    return *place;
}

std::optional<int64_t> barStartFrame(const CompiledScore& score, int64_t bar)
{
    const std::optional<ScorePlace> place = firstPlaceOfBar(score, bar);
    if (!place || place->firstFrame >= score.totalFrames) {
        return std::nullopt;
    }
    return place->firstFrame;
}

std::optional<ScorePlace> placeAtFrame(const CompiledScore& score, int64_t frame)
{
    if (score.places.empty()) {
        return std::nullopt;
    }
    const auto after = std::partition_point(score.places.begin(), score.places.end(),
                                            [frame](const ScorePlace& p) { return p.firstFrame <= frame; });
    return after == score.places.begin() ? score.places.front() : *(after - 1);
}

const ScorePlace* placeAtText(const CompiledScore& score, PlaceKind kind, int64_t line, int64_t column)
{
    const std::vector<ScorePlace>& written = score.places.written();
    const auto found = std::find_if(written.begin(), written.end(), [&](const ScorePlace& place) {
        return place.kind == kind && place.line == line && place.column == column;
    });
    return found == written.end() ? nullptr : &*found;
}

int64_t firstFrameOfText(const CompiledScore& score, int64_t line, int64_t column)
{
    const ScorePlace* best = nullptr;
    for (const ScorePlace& place : score.places.written()) {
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
