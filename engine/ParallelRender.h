#pragma once
// Long renders on every core. The state at any frame follows from the events
// before it by arithmetic, so a stretch of the playback splits into segments
// that threads render at once, each exactly as the whole render has them.

#include <cstdint>
#include <vector>

#include "engine/MixCheck.h"
#include "engine/ScoreSelection.h"
#include "score/CompiledScore.h"
#include "synth/BufferExchange.h"
#include "synth/Renderer.h"
#include "synth/SynthTables.h"

// Renders `range` into `out`, which holds 2 bytes a frame for framesIn(score,
// range) frames plus one buffer's worth of room, on `threads` threads at once,
// leaving out the voices in `muted`.
void renderIntoMemory(const CompiledScore& score, const SynthTables& tables, FrameRange range, int threads,
                      uint8_t* out, VoiceMask muted = {});

// The same hand-over to `sink` as renderScore gives, buffer for buffer, with
// the frames rendered ahead on `threads` threads (1: renderScore itself).
// With `wraps`, each pass measures the mix it renders into a tally of its
// own there (wrapWarnings gathers them).
void renderOnThreads(const CompiledScore& score, const SynthTables& tables, BufferExchange sink, FrameRange range,
                     int threads, VoiceMask muted = {}, std::vector<MixWrapTally>* wraps = nullptr);
