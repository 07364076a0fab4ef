#include "engine/Engine.h"

#include "synth/SynthTables.h"

ScoreText loadScoreFrom(const std::string& path, bool dashIsStandardInput)
{
    return dashIsStandardInput && path == "-" ? loadStandardInput() : loadScore(path);
}

void renderCompiled(const CompiledScore& score, BufferExchange sink, FrameRange range)
{
    SynthTables tables;
    buildTables(score.instruments, tables);
    renderScore(score, tables, sink, range);
}
