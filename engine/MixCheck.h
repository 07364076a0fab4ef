#pragma once
// Where the 8-bit mix wraps: measured from the sums the frame loop makes,
// never by estimate, either by the render that writes the frames or by a pass
// of its own. The frames that are played are not touched.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/PreparedScore.h"
#include "score/CompiledScore.h"
#include "score/Diagnostic.h"
#include "synth/BufferExchange.h"
#include "synth/Renderer.h"

// How one side wraps within one stretch of the playback.
struct SideWrap {
    int64_t frames = 0;
    int peak = 0;  // the sum furthest outside -128..127, the first such
};

// The wraps met within one place of the map (one bar, or the start of a part).
struct PlaceWraps {
    std::size_t place = 0;
    int64_t firstFrame = 0;  // of the first wrap met there
    std::array<SideWrap, 2> sides{};
};

// What one measuring pass found, place by place in the order of its frames.
// Each pass, one per thread, has its own.
struct MixWrapTally {
    const CompiledScore* score = nullptr;
    std::size_t place = 0;  // the place whose stretch holds the last frame taken
    std::vector<PlaceWraps> found;
};

// The meter that counts a pass's measure into `tally`.
MixMeter meterInto(MixWrapTally& tally);

// One mixWrap warning per run of bars in which a side wraps, at the place
// where the run's first bar begins, from the tallies of passes that between
// them measured the whole playback (each frame once, in any split).
std::vector<ScoreWarning> wrapWarnings(const CompiledScore& score, const std::vector<MixWrapTally>& tallies);

// The wraps of the whole mix, measured on every core with the tables the
// score was prepared with.
std::vector<ScoreWarning> findMixWraps(const PreparedScore& prepared);

// The compiler's warnings and the wraps of the mix together, in order of place.
std::vector<ScoreWarning> warningsWithMixWraps(const PreparedScore& prepared);

// Renders the whole score into `sink` as renderPrepared does, and gives the
// wraps its mix met in order of place: those of findMixWraps, from the one pass.
std::vector<ScoreWarning> renderFindingMixWraps(const PreparedScore& prepared, BufferExchange sink, int threads);

// A check of the mix that stops when its time is up, for a person waiting on
// it. `checkedToBar` is the bar it reached (0 for a score with no bars), which
// begins at `stoppedAt`; the wraps found are all there are before that bar.
struct BoundedMixCheck {
    std::vector<ScoreWarning> warnings;  // in order of place
    bool complete = true;
    int32_t checkedToBar = 0;
    TextMark stoppedAt{1, 1};
};

// How long an editor or the playground waits for the check on each change.
constexpr std::chrono::milliseconds kMixCheckWaitBudget{250};

BoundedMixCheck findMixWrapsWithin(const PreparedScore& prepared, std::chrono::milliseconds budget);
// The same for a score that is not prepared to sound (the language server
// checks only some of the scores it reads): its tables are built here.
BoundedMixCheck findMixWrapsWithin(const CompiledScore& score, std::chrono::milliseconds budget);

// What to tell a person of a check that stopped early.
std::string unfinishedMixCheckNote(const BoundedMixCheck& check);
