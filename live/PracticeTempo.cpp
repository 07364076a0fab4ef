/*
 * Makes a copy of a score whose parts run slower or faster, by choosing a new tick multiplier and
 * tempo row for each part. Since rows come in steps, parts may miss the percentage by different
 * amounts, so positions are converted part by part: spansOf lays out the parts of both versions,
 * and frames are carried over by their offset within a part.
 */
#include "live/PracticeTempo.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "score/ScoreView.h"
#include "score/Timing.h"

namespace {

struct Timing {
    uint8_t tickMultiplier;
    uint8_t tempo;
};

// The part's own ticks at another tempo row where one comes within 1 % of
// the length asked for, so that each note keeps its envelope steps; else the
// nearest length of any tick multiplier and row.
Timing practiceTiming(const PartView& part, int percent)
{
    // A lower percentage means longer units: 400 frames at 80 % become 500. percent must not be
    // zero.
    const double wanted = framesPerUnit(*part.arena, part.header) * 100.0 / percent;
    const auto nearestRow = [wanted](int multiplier) {
        int best = 0;
        for (int row = 0; row < 128; ++row) {
            if (std::abs(multiplier * kTickTable[row] - wanted) < std::abs(multiplier * kTickTable[best] - wanted)) {
                best = row;
            }
        }
        return best;
    };
    const int own = std::max<int>(1, part.tickMultiplier());
    const int row = nearestRow(own);
    if (std::abs(own * kTickTable[row] - wanted) <= 0.01 * wanted) {
        return {static_cast<uint8_t>(own), static_cast<uint8_t>(row)};
    }
    Timing best{static_cast<uint8_t>(own), static_cast<uint8_t>(row)};
    double error = std::abs(own * kTickTable[row] - wanted);
    // The search starts from the best row for the part's own multiplier, and another pair must be
    // strictly nearer to replace it.
    for (int multiplier = 1; multiplier < 256; ++multiplier) {
        const int r = nearestRow(multiplier);
        if (const double e = std::abs(multiplier * kTickTable[r] - wanted); e < error) {
            best = {static_cast<uint8_t>(multiplier), static_cast<uint8_t>(r)};
            error = e;
        }
    }
    return best;
}

// Where each part starts in playback order, in both versions, with its frames per unit in each.
struct PartSpan {
    std::size_t header;
    int64_t start;
    int64_t length;
    uint32_t unit;
};

// Lays the parts end to end in playback order. Retiming keeps that order, so the same index means
// the same part in both versions.
std::vector<PartSpan> spansOf(const CompiledScore& score)
{
    std::vector<PartSpan> spans;
    int64_t at = 0;
    for (const PartView part : partsOf(score.arena)) {
        const uint32_t unit = framesPerUnit(score.arena, part.header);
        int64_t length = 0;
        for (const EventView event : part.events()) {
            length += int64_t{event.duration()} * unit;
        }
        spans.push_back({part.header, at, length, unit});
        at += length;
    }
    return spans;
}

}  // namespace

int64_t sameMomentIn(const CompiledScore& from, const CompiledScore& to, int64_t frame)
{
    const std::vector<PartSpan> a = spansOf(from);
    const std::vector<PartSpan> b = spansOf(to);
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (frame < a[i].start + a[i].length || i + 1 == a.size()) {
            const int64_t into = std::max<int64_t>(0, frame - a[i].start);
            // Multiplying before dividing keeps positions inside a unit. With starts 1000 and 1250
            // and units 400 and 500, frame 1200 is 200 in, which becomes 250, so 1500.
            return b[i].start + into * b[i].unit / a[i].unit;
        }
    }
    return frame;
}

std::shared_ptr<const LoadedScore> atTempo(const std::shared_ptr<const LoadedScore>& original, int percent)
{
    if (!original || percent == 100) {
        return original;
    }
    CompiledScore score = original->prepared.score;
    // Walks the original while changing the copy, so each timing derives from the part's own
    // tempo; the header offsets hold in both.
    for (const PartView part : partsOf(original->prepared.score.arena)) {
        const Timing timing = practiceTiming(part, percent);
        setPartTiming(score.arena, part.header, timing.tickMultiplier, timing.tempo);
    }
    const CompiledScore& before = original->prepared.score;
    const std::vector<PartSpan> from = spansOf(before);
    const std::vector<PartSpan> to = spansOf(score);
    // A place starts a part or a bar, at an event's start: it moves with its part exactly.
    const auto spanOf = [&](std::size_t header) {
        std::size_t i = 0;
        while (i < from.size() && from[i].header != header) {
            ++i;
        }
        return i;
    };
    score.places.retime(
        [&](std::size_t header, int64_t frame) {
            const std::size_t i = spanOf(header);
            // Dividing first loses nothing here, because a place lies a whole number of units into
            // its part: 800 frames at 400 a unit are 2 units, or 1000 frames at 500.
            return i == from.size() ? frame : to[i].start + (frame - from[i].start) / from[i].unit * to[i].unit;
        },
        [&](std::size_t header) {
            const std::size_t i = spanOf(header);
            return i == from.size() ? uint32_t{1} : to[i].unit;
        });
    score.totalFrames = to.empty() ? 0 : to.back().start + to.back().length;
    auto practice = std::make_shared<LoadedScore>();
    practice->range.first = sameMomentIn(before, score, original->range.first);
    // An end at or past the old length becomes exactly the new length.
    practice->range.end = original->range.end >= before.totalFrames ? score.totalFrames
                                                                      : sameMomentIn(before, score, original->range.end);
    practice->warnings = original->warnings;
    practice->warningLines = original->warningLines;
    // score is moved away here, so the range has to be converted before this.
    practice->prepared = prepareScore(std::move(score));
    return practice;
}

int effectivePercent(const CompiledScore& original, const CompiledScore& practice)
{
    if (practice.totalFrames == 0) {
        return 100;
    }
    // Total lengths stand in for speed: 10000 frames stretched to 12500 give 80.
    return static_cast<int>(std::lround(100.0 * static_cast<double>(original.totalFrames) / practice.totalFrames));
}
