#pragma once
// The one road from a score to its frames, as every front end takes it:
// load the text, compile it with a start option (compileScore), then render the compiled
// score (or a stretch of it) into a sink. The programs, the tests, the fuzzer
// and the benchmarks all come through here.

#include <string>

#include "compiler/Compiler.h"
#include "engine/ScoreLoader.h"
#include "score/CompiledScore.h"
#include "synth/BufferExchange.h"
#include "synth/Renderer.h"

// A score file, or standard input for "-" when `dashIsStandardInput` (the
// player takes "-" as a file name like any other).
ScoreText loadScoreFrom(const std::string& path, bool dashIsStandardInput);

// Builds the synthesiser's tables from the score's instruments, then renders
// `range` of the playback into `sink`, on `threads` threads for a long score
// (the sink is still called from this thread only, buffer for buffer as with
// one), leaving out the voices in `muted`.
void renderCompiled(const CompiledScore& score, BufferExchange sink, FrameRange range = {}, int threads = 1,
                    VoiceMask muted = {});
