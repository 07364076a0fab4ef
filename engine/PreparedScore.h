#pragma once
// A compiled score ready to sound: the score with the synthesiser's tables
// built from its instruments once, and the render of any stretch of it. Every
// front end that plays, writes or measures frames takes this road, so the
// tables are made in one place and a second render of the same score (a
// stem, a jump, a loudness pass) reuses them.

#include "score/CompiledScore.h"
#include "synth/BufferExchange.h"
#include "synth/Renderer.h"
#include "synth/SynthTables.h"

struct PreparedScore {
    CompiledScore score;
    SynthTables tables;
};

// Takes the compiled score over and builds its tables from the instruments
// as the J commands left them.
PreparedScore prepareScore(CompiledScore score);

// Renders `range` of the playback into `sink`, on `threads` threads for a
// long score (the sink is still called from this thread only, buffer for
// buffer as with one), leaving out the voices in `muted`. The same stretch
// comes out byte for byte whatever the thread count.
void renderPrepared(const PreparedScore& prepared, BufferExchange sink, FrameRange range = {}, int threads = 1,
                    VoiceMask muted = {});
