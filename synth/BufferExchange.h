#pragma once
// The renderer's one seam to whatever takes its frames: the audio device, an
// audio file, or a test's capture. `exchange` follows the hand-over protocol:
// (none, 0) first, returning the first buffer; (buffer, 32768) for each full
// buffer; (buffer, n) with the 0..32767 frames left; (buffer, -1) to finish.
// A result of nullptr means that playback was stopped: no further call follows.

#include <cstddef>
#include <cstdint>

constexpr int32_t kBufferFrames = 32768;
constexpr std::size_t kBufferBytes = 65536;  // two bytes a frame: left, then right

struct BufferExchange {
    void* context;
    uint8_t* (*exchange)(void* context, uint8_t* buffer, int32_t frameCount);
};
