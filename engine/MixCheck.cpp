/*
 * Counts the frames whose 8-bit mix sum leaves -128..127 and turns them into warnings. A measuring
 * or rendering pass hands its overshoot bytes to a meter, which adds them to that pass's own
 * tally, place by place. Once the passes have ended, their tallies are merged into bars, and the
 * bars into runs. The entry points differ in the pass they use: stretches on several threads, the
 * render itself, or one pass with a time limit.
 */
#include "engine/MixCheck.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "compiler/Warnings.h"
#include "engine/ParallelRender.h"
#include "engine/ScoreSelection.h"
#include "synth/SynthTables.h"

namespace {

// The place of frame `at`: a pass's frames only move on, so the search does too.
std::size_t placeAt(MixWrapTally& tally, int64_t at)
{
    // Where several places start at one frame, `<=` takes the last of them; an empty map gives 0.
    // The index never goes back, so a tally must be fed its frames in rising order.
    const auto& places = tally.score->places;
    while (tally.place + 1 < places.size() && places[tally.place + 1].firstFrame <= at) {
        ++tally.place;
    }
    return tally.place;
}

// `over` holds two bytes a frame, one for each side, 0 where that side's sum fits. The result
// tells whether any byte was not 0. Frames in range cost no search for their place.
bool takeMeasure(void* context, int64_t first, const uint8_t* over, uint32_t frames)
{
    auto& tally = *static_cast<MixWrapTally*>(context);
    bool wrapped = false;
    for (uint32_t f = 0; f < frames; ++f) {
        // Nearly every frame is in range: pass over four at a time while they are.
        uint64_t four = 0;
        // Four frames are eight bytes, the size of `four`. The bound is tested first, so the copy
        // stays within the buffer; a remainder of up to three frames is looked at singly.
        while (f + 4 <= frames && (std::memcpy(&four, over + 2 * f, sizeof four), four == 0)) {
            f += 4;
        }
        if (f >= frames) {
            break;
        }
        for (int side = 0; side < 2; ++side) {
            const uint8_t byte = over[2 * f + side];
            if (byte == 0) {
                continue;
            }
            wrapped = true;
            const int64_t frame = first + f;
            const std::size_t place = placeAt(tally, frame);
            // Both sides share one entry for a place, made by whichever wraps first, so
            // `firstFrame` belongs to the place and not to a side.
            if (tally.found.empty() || tally.found.back().place != place) {
                tally.found.push_back({place, frame, {}});
            }
            SideWrap& wrap = tally.found.back().sides[side];
            // The byte tells how far the sum lies outside, with 128 added on the low side: 3 gives
            // 130, and 133 gives -133.
            const int sum = byte < 128 ? 127 + byte : -128 - (byte - 128);
            ++wrap.frames;
            if (std::abs(sum) > std::abs(wrap.peak)) {
                wrap.peak = sum;
            }
        }
    }
    return wrapped;
}

// The place at which bar `bar` begins: the first one that carries its number.
TextMark barPlace(const CompiledScore& score, int32_t bar)
{
    const std::optional<ScorePlace> place = firstPlaceOfBar(score, bar);
    return !place ? TextMark{1, 1} : TextMark{place->line, place->column};
}

int32_t barOfPlace(const CompiledScore& score, std::size_t place)
{
    // With no map, placeAt gives 0 for each frame, so all wraps count as bar 1.
    return score.places.empty() ? 1 : score.places[place].bar;
}

}  // namespace

MixMeter meterInto(MixWrapTally& tally)
{
    // The meter keeps only a pointer: the tally must stay where it is until the pass ends, so a
    // vector of tallies needs its full size first.
    return MixMeter{&tally, &takeMeasure};
}

std::vector<ScoreWarning> wrapWarnings(const CompiledScore& score, const std::vector<MixWrapTally>& tallies)
{
    // The passes' places in the order of their frames; a bar cut between
    // passes, or met again in the next place of the map, is one bar again.
    std::vector<PlaceWraps> all;
    for (const MixWrapTally& tally : tallies) {
        all.insert(all.end(), tally.found.begin(), tally.found.end());
    }
    // The passes of a threaded render take turns at blocks, so tallies joined end to end are not
    // yet in playing order.
    std::sort(all.begin(), all.end(),
              [](const PlaceWraps& a, const PlaceWraps& b) { return a.firstFrame < b.firstFrame; });
    std::vector<std::pair<int32_t, std::array<SideWrap, 2>>> bars;  // bars that wrap, in order
    for (const PlaceWraps& wraps : all) {
        const int32_t bar = barOfPlace(score, wraps.place);
        // Only neighbours merge: a bar that comes again after another one gets a new entry.
        if (bars.empty() || bars.back().first != bar) {
            bars.push_back({bar, wraps.sides});
            continue;
        }
        for (int side = 0; side < 2; ++side) {
            SideWrap& into = bars.back().second[side];
            into.frames += wraps.sides[side].frames;
            if (std::abs(wraps.sides[side].peak) > std::abs(into.peak)) {
                into.peak = wraps.sides[side].peak;
            }
        }
    }

    // Consecutive bars in which a side wraps make one warning.
    std::vector<ScoreWarning> warnings;
    for (int side = 0; side < 2; ++side) {
        // An index, since push_back may move the warnings; reset here so that one side's run never
        // continues the other's.
        std::size_t open = SIZE_MAX;  // the warning of the run in progress
        for (const auto& [bar, sides] : bars) {
            const SideWrap& wrap = sides[side];
            if (wrap.frames == 0) {
                continue;
            }
            // Bars without wraps were skipped above, so a gap in the numbers ends the run: wraps
            // in bars 3, 4 and 6 give one warning for 3 to 4 and one for 6.
            if (open != SIZE_MAX && std::get<MixWrap>(warnings[open].facts).lastBar + 1 == bar) {
                auto& run = std::get<MixWrap>(warnings[open].facts);
                run.lastBar = bar;
                run.wrappedFrames += wrap.frames;
                if (std::abs(wrap.peak) > std::abs(run.peakSum)) {
                    run.peakSum = wrap.peak;
                }
                continue;
            }
            open = warnings.size();
            warnings.push_back({barPlace(score, bar), MixWrap{bar, bar, static_cast<MixSide>(side), wrap.peak, wrap.frames}, {}});
        }
    }
    return warnings;
}

std::vector<ScoreWarning> findMixWraps(const PreparedScore& prepared)
{
    const CompiledScore& score = prepared.score;
    const SynthTables& tables = prepared.tables;
    // Stretches measured at once on every core, each as the whole render has it.
    const int64_t stretches = std::clamp<int64_t>(score.totalFrames / (int64_t{kBufferFrames} * 64), 1,
                                                  std::max(1u, std::thread::hardware_concurrency()));
    // Rounded up, so the last stretch is the short one: 1001 frames in 4 stretches would be 251,
    // 251, 251 and 248.
    const int64_t length = (score.totalFrames + stretches - 1) / stretches;
    std::vector<MixWrapTally> tallies(static_cast<std::size_t>(stretches), MixWrapTally{&score, 0, {}});
    std::vector<std::thread> threads;
    struct Joined {
        std::vector<std::thread>& threads;
        ~Joined()
        {
            for (std::thread& thread : threads) {
                if (thread.joinable()) {
                    thread.join();
                }
            }
        }
    } joined{threads};
    // What a thread met (out of memory), thrown here once all are joined.
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(stretches));
    for (int64_t n = 0; n < stretches; ++n) {
        const FrameRange range{n * length, std::min(score.totalFrames, (n + 1) * length)};
        auto measure = [&tables, &score, range, tally = &tallies[static_cast<std::size_t>(n)],
                        failure = &failures[static_cast<std::size_t>(n)]] {
            try {
                measureMix(score, tables, range, meterInto(*tally));
            } catch (...) {
                *failure = std::current_exception();
            }
        };
        try {
            threads.emplace_back(measure);
        } catch (const std::system_error&) {
            measure();  // no thread to be had (a limit of memory or of processes): measure it here
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The first failure in order of the stretches is thrown again and the others are dropped, so a
    // partial measure never becomes warnings.
    for (const std::exception_ptr& failure : failures) {
        if (failure != nullptr) {
            std::rethrow_exception(failure);
        }
    }
    return wrapWarnings(score, tallies);
}

std::vector<ScoreWarning> warningsWithMixWraps(const PreparedScore& prepared)
{
    std::vector<ScoreWarning> warnings = prepared.score.warnings;
    const std::vector<ScoreWarning> wraps = findMixWraps(prepared);
    warnings.insert(warnings.end(), wraps.begin(), wraps.end());
    // The wraps come grouped by side and stand after the compiler's warnings, so the order of
    // place is made only here.
    return sortedWarnings(std::move(warnings));
}

std::vector<ScoreWarning> renderFindingMixWraps(const PreparedScore& prepared, BufferExchange sink, int threads)
{
    std::vector<MixWrapTally> tallies;
    renderOnThreads(prepared.score, prepared.tables, sink, FrameRange{}, threads, {}, &tallies);
    return sortedWarnings(wrapWarnings(prepared.score, tallies));
}

namespace {

BoundedMixCheck checkWithin(const CompiledScore& score, const SynthTables& tables, std::chrono::milliseconds budget)
{
    // One pass from the start, so that every replay can take an earlier pass's result.
    std::vector<MixWrapTally> tallies{MixWrapTally{&score, 0, {}}};
    const MeasuredStretch measured = measureMix(score, tables, FrameRange{}, meterInto(tallies.front()),
                                                MeasureLimit{true, std::chrono::steady_clock::now() + budget});
    BoundedMixCheck check;
    check.complete = measured.complete;
    if (!score.places.empty()) {
        // A cursor of its own from place 0: the measuring tally's stands at its last wrapped
        // frame, not where the pass stopped.
        MixWrapTally reached{&score, 0, {}};
        check.checkedToBar = check.complete ? score.barCount : barOfPlace(score, placeAt(reached, measured.reached));
        check.stoppedAt = barPlace(score, check.checkedToBar);
    }
    check.warnings = sortedWarnings(wrapWarnings(score, tallies));
    return check;
}

}  // namespace

BoundedMixCheck findMixWrapsWithin(const PreparedScore& prepared, std::chrono::milliseconds budget)
{
    return checkWithin(prepared.score, prepared.tables, budget);
}

BoundedMixCheck findMixWrapsWithin(const CompiledScore& score, std::chrono::milliseconds budget)
{
    SynthTables tables;
    buildTables(score.instruments, tables);
    return checkWithin(score, tables, budget);
}


std::string unfinishedMixCheckNote(const BoundedMixCheck& check)
{
    // `complete` is not looked at here, so the caller must ask for this note only after a check
    // that stopped early.
    return "the mix was checked for wraps up to bar " + std::to_string(check.checkedToBar) +
           " only, as the rest takes longer than an edit waits; cadenzor-render --check checks all of it";
}
