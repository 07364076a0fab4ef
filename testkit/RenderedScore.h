#pragma once
// A score compiled and rendered in-process exactly as the player runs it:
// what the end-to-end tests compare the programs' bytes with.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "score/ScoreDump.h"
#include "testkit/CaptureSink.h"

struct RenderedScore {
    std::vector<uint8_t> frames;  // every frame handed over, in order
    std::string events;           // the compiled part list and its places as JSON, as --events writes them
};

inline RenderedScore renderLoadedScore(ScoreText score, StartOption option = StartOption::none, FrameRange range = {})
{
    const CompiledScore compiled = compileScore(score, option);
    CaptureSink sink;
    renderPrepared(prepareScore(compiled), sink.exchange(), range);
    return {sink.frames(), dumpScoreWithPlaces(compiled)};
}
