#pragma once
// The sound output: three buffers lent to the renderer in turn and queued on
// the audio device. Everything here runs on the program's one thread; the
// device's own thread plays what was queued and touches nothing of this.

#include <array>
#include <cstdint>
#include <memory>

#include "output/OutputPorts.h"
#include "synth/BufferExchange.h"

// The state of one buffer. Lent to the renderer or played: done. Queued on
// the device and not yet played: not done.
struct BufferHeader {
    uint32_t length = 0;     // bytes in the last submission
    bool done = true;        // free to be lent again
    uint64_t deviceEnd = 0;  // the device has played this buffer once it has taken this many bytes
};

struct WaveOutQueue {
    bool opened = false;  // set by the first call, never cleared
    bool shut = false;    // closed down after a key or the finish: no more sound in this run
    std::array<std::unique_ptr<uint8_t[]>, 3> data;
    std::array<BufferHeader, 3> header{};
    uint64_t submitted = 0;  // bytes written to the device since opening
    OutputPorts ports;

    // The queue plays through `ports` alone: the real platform's (systemPorts)
    // or a test's.
    explicit WaveOutQueue(OutputPorts ports);
    // Stops and closes a device that is still open, so that the terminal is
    // restored however the run ends (an exitWith while playing included).
    ~WaveOutQueue();
    WaveOutQueue(const WaveOutQueue&) = delete;
    WaveOutQueue& operator=(const WaveOutQueue&) = delete;
};

// The renderer's hand-over. First call: opens the device and returns buffer 0.
// frameCount > 0: queues that many frames of `buffer` and returns the
// lowest-numbered free buffer, waiting while none is free; frameCount 0: marks
// `buffer` free and does the same. frameCount < 0: lets the queue play out,
// closes the device and returns none. A key pressed while it waits stops the
// sound, closes the device and returns none. Device failures, a device lost
// during a wait included, end the run through exitWith(4) (a lost device is
// closed first), memory failures through exitWith(2).
uint8_t* exchangeBuffer(WaveOutQueue& queue, uint8_t* buffer, int32_t frameCount);

// The seam through which the renderer plays on the device.
BufferExchange deviceExchange(WaveOutQueue& queue);
