#include "synth/Renderer.h"

void renderScore(const ScoreArena&, const SynthTables&, std::array<uint8_t, 5>&, BufferExchange)
{
    // NOT BUILT YET: the renderer.
}
