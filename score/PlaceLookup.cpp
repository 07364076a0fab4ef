/*
 * Answers lookups by bar, frame and text position with searches over a score's place map. Bar and
 * frame lookups bisect the whole playback sequence, replays included, and return copies, since a
 * replay's places are computed on reading. Text lookups use only the written places, which are
 * stored, and so can return pointers into them. Bisecting by text needs the index order from
 * orderPlacesByText, because playback order need not follow the text.
 */
#include "score/PlaceLookup.h"

#include <algorithm>
#include <tuple>

std::optional<ScorePlace> firstPlaceOfBar(const CompiledScore& score, int64_t bar)
{
    // Bar numbers never fall along the playback.
    const auto place = std::partition_point(score.places.begin(), score.places.end(),
                                            [bar](const ScorePlace& p) { return p.bar < bar; });
    // The search stops at the first bar not below the one asked for, so asking for 0 stops at bar
    // 1 and must be refused here.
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
    // With places at frames 0, 100 and 250, frame 99 gives the first and 100 the second; where
    // several share a frame, the last wins. A frame before the first place falls back to that
    // place.
    return after == score.places.begin() ? score.places.front() : *(after - 1);
}

const ScorePlace* placeAtText(const CompiledScore& score, PlaceKind kind, int64_t line, int64_t column)
{
    // The order is a temporary, but the result points into the score's written places and outlives
    // it.
    return placeAtText(score, orderPlacesByText(score), kind, line, column);
}

TextPlaceOrder orderPlacesByText(const CompiledScore& score)
{
    const std::vector<ScorePlace>& written = score.places.written();
    TextPlaceOrder order(written.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Stable: of the passes of one place, the first in playback order comes first.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(written[a].kind, written[a].line, written[a].column) <
               std::tie(written[b].kind, written[b].line, written[b].column);
    });
    return order;
}

const ScorePlace* placeAtText(const CompiledScore& score, const TextPlaceOrder& order, PlaceKind kind, int64_t line,
                              int64_t column)
{
    const std::vector<ScorePlace>& written = score.places.written();
    const auto key = std::tie(kind, line, column);
    const auto found = std::lower_bound(order.begin(), order.end(), key, [&](std::size_t index, const auto& wanted) {
        return std::tie(written[index].kind, written[index].line, written[index].column) < wanted;
    });
    if (found == order.end() || std::tie(written[*found].kind, written[*found].line, written[*found].column) != key) {
        return nullptr;
    }
    return &written[*found];
}

int64_t firstFrameOfText(const CompiledScore& score, int64_t line, int64_t column)
{
    const ScorePlace* best = nullptr;
    for (const ScorePlace& place : score.places.written()) {
        // A P or R opens the bar that holds its own place; an M closes the one before it.
        const bool before = place.line < line || (place.line == line && (place.column < column ||
                                                  (place.column == column && place.kind == PlaceKind::part)));
        // Strictly later, so a repeat's second pass at the same spot does not replace the first:
        // with passes at frames 100 and 400 the answer stays 100.
        const bool later = best == nullptr || place.line > best->line ||
                           (place.line == best->line && place.column > best->column);
        if (before && later) {
            best = &place;  // places come in playback order: the first pass of each is met first
        }
    }
    return best == nullptr ? 0 : best->firstFrame;
}
