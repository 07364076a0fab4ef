/*
 * Moves the score into the result before building the tables, so they must read prepared.score, as
 * the parameter has been moved from by then.
 */
#include "engine/PreparedScore.h"

#include <utility>

#include "engine/ParallelRender.h"

PreparedScore prepareScore(CompiledScore score)
{
    PreparedScore prepared{std::move(score), {}};
    buildTables(prepared.score.instruments, prepared.tables);
    return prepared;
}

void renderPrepared(const PreparedScore& prepared, BufferExchange sink, FrameRange range, int threads, VoiceMask muted)
{
    renderOnThreads(prepared.score, prepared.tables, sink, range, threads, muted);
}
