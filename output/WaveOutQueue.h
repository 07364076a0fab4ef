#pragma once
// The sound output: three buffers lent to the renderer in turn and queued on the audio device.

#include <cstdint>

#include "synth/BufferExchange.h"

struct WaveOutQueue {
    int32_t opened = 0;
};

uint8_t* exchangeBuffer(WaveOutQueue& queue, uint8_t* buffer, int32_t frameCount);

// The seam through which the renderer plays on the device.
BufferExchange deviceExchange(WaveOutQueue& queue);
