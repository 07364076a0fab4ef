#include "output/WaveOutQueue.h"

uint8_t* exchangeBuffer(WaveOutQueue&, uint8_t*, int32_t)
{
    // NOT BUILT YET: the sound output.
    return nullptr;
}

BufferExchange deviceExchange(WaveOutQueue& queue)
{
    return {&queue, [](void* context, uint8_t* buffer, int32_t frameCount) {
                return exchangeBuffer(*static_cast<WaveOutQueue*>(context), buffer, frameCount);
            }};
}
