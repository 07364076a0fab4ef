#pragma once
// A stand-in for the sound output that records every hand-over: the buffer
// passed, the frame count and a copy of the frames. It owns three buffers and
// lends them in turn like the device queue, and can answer "no buffer" at a
// chosen call to play a key press.

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "synth/BufferExchange.h"

struct CapturedCall {
    const uint8_t* buffer;       // as passed; nullptr on the first call
    int32_t frameCount;
    std::vector<uint8_t> bytes;  // the frameCount × 2 bytes handed over (none for 0 or -1)
    const uint8_t* returned;
};

struct CaptureSink {
    std::array<std::vector<uint8_t>, 3> buffers{std::vector<uint8_t>(kBufferBytes), std::vector<uint8_t>(kBufferBytes),
                                                std::vector<uint8_t>(kBufferBytes)};
    std::vector<CapturedCall> calls;
    int stopAtCall = 0;  // 1-based number of the call that answers no buffer; 0 never
    int nextBuffer = 0;
    bool finished = false;  // a call answered no buffer
    bool misused = false;   // a call came after that, or handed back a buffer not lent

    BufferExchange exchange() { return BufferExchange{this, &CaptureSink::onExchange}; }

    // Every frame handed over with a positive count, in order.
    std::vector<uint8_t> frames() const
    {
        std::vector<uint8_t> all;
        for (const CapturedCall& call : calls) {
            all.insert(all.end(), call.bytes.begin(), call.bytes.end());
        }
        return all;
    }

    std::vector<int32_t> frameCounts() const
    {
        std::vector<int32_t> counts;
        for (const CapturedCall& call : calls) {
            counts.push_back(call.frameCount);
        }
        return counts;
    }

    static uint8_t* onExchange(void* context, uint8_t* buffer, int32_t frameCount)
    {
        auto& sink = *static_cast<CaptureSink*>(context);
        const uint8_t* expected = sink.calls.empty() ? nullptr : sink.calls.back().returned;
        if (sink.finished || buffer != expected) {
            sink.misused = true;
        }
        CapturedCall call{buffer, frameCount, {}, nullptr};
        if (frameCount > 0 && buffer != nullptr) {
            call.bytes.assign(buffer, buffer + 2 * static_cast<std::size_t>(frameCount));
        }
        const bool stop = static_cast<int>(sink.calls.size()) + 1 == sink.stopAtCall;
        uint8_t* result = nullptr;
        if (!stop && frameCount >= 0) {
            result = sink.buffers[sink.nextBuffer].data();
            sink.nextBuffer = (sink.nextBuffer + 1) % 3;
            // Stale bytes would hide a frame the renderer failed to write.
            std::memset(result, 0xA5, kBufferBytes);
        }
        sink.finished = sink.finished || result == nullptr;
        call.returned = result;
        sink.calls.push_back(std::move(call));
        return result;
    }
};
