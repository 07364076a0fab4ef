#include "engine/Engine.h"

#include "engine/ParallelRender.h"
#include "synth/SynthTables.h"

ScoreText loadScoreFrom(const std::string& path, bool dashIsStandardInput)
{
    return dashIsStandardInput && path == "-" ? loadStandardInput() : loadScore(path);
}

void renderCompiled(const CompiledScore& score, BufferExchange sink, FrameRange range, int threads, VoiceMask muted)
{
    SynthTables tables;
    buildTables(score.instruments, tables);
    renderOnThreads(score, tables, sink, range, threads, muted);
}
