#pragma once
// Renders the compiled score into 8-bit stereo frames, handed out through the seam.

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

// The same walk with `kernel` in place of the fastest mix: for a pass whose
// bytes measure the mix rather than sound (mixOverflow).
Envelope renderScore(const CompiledScore& score, const SynthTables& tables, BufferExchange sink, FrameRange range,
                     VoiceMask muted, MixKernel kernel);
