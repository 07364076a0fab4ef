#pragma once
// Renders the compiled score into 8-bit stereo frames, handed out through the seam.

#include <chrono>
#include <cstdint>
#include <limits>

#include "score/CompiledScore.h"
#include "synth/BufferExchange.h"
#include "synth/FrameMix.h"
#include "synth/SynthTables.h"

// A stretch of the playback in frames from the start: [first, end). With
// `every` set, only the first `take` frames of each `every` from `first` are
// handed over, so that one render can deal out every n-th block to a thread.
struct FrameRange {
    int64_t first = 0;
    int64_t end = std::numeric_limits<int64_t>::max();
    int64_t every = 0;
    int64_t take = 0;
};

// Plays every part of `score` from the list head through `sink`, stopping at
// once when the sink answers no buffer. Only the frames of `range` are handed
// over; those before it are passed over by arithmetic (phases advance by their
// increments, envelopes by their steps), so a stretch comes out exactly as the
// same frames of the whole render. The first frame handed over starts a buffer.
// The channels of the voices in `muted` add 0 to their side's sum, event by
// event wherever the voice map placed those voices; their phases and envelopes
// go on as in the whole render.
// Gives the envelope positions as the playback left them.
// No index is checked: the arena must be as the compiler leaves it
// (instruments 0..4, pitches 0..88, tempos 0..127), and `tables` as
// buildTables leaves them (or rescaled by scaleWaveTables after a change).
Envelope renderScore(const CompiledScore& score, const SynthTables& tables, BufferExchange sink, FrameRange range = {},
                     VoiceMask muted = {});

// Where a pass that measures the mix hands what it found: for each run of
// frames from frame `first` of the playback, the bytes mixOverflow writes for
// them. Runs whose tables' peaks keep both sides in range are not handed over
// (every byte would be 0). `take` answers whether any byte was not 0.
struct MixMeter {
    void* context = nullptr;
    bool (*take)(void* context, int64_t first, const uint8_t* over, uint32_t frames) = nullptr;
};

// The same render, also handing the measure of every frame it mixes to `meter`.
Envelope renderScore(const CompiledScore& score, const SynthTables& tables, BufferExchange sink, FrameRange range,
                     VoiceMask muted, MixMeter meter);

// How far a measuring pass went: to `reached` frames of the playback, and
// whether that is the end of its range.
struct MeasuredStretch {
    int64_t reached = 0;
    bool complete = true;
};

// When a measuring pass without a sink stops: at `deadline`, or never.
struct MeasureLimit {
    bool bounded = false;
    std::chrono::steady_clock::time_point deadline{};
};

// The walk of the render over `range` with no frames to hand over: only the
// measure of the mix, to `meter`. A part played again from the envelopes it
// started with before (and, where its tables' peaks could reach past the
// range, the same phases), after a pass that found no wrap, is passed over as
// that pass left it, so a score replayed many times costs one pass per
// distinct start. Once `limit`'s deadline has passed it stops, at the next
// part or within 64 events.
MeasuredStretch measureMix(const CompiledScore& score, const SynthTables& tables, FrameRange range, MixMeter meter,
                           MeasureLimit limit = {});
