#include "engine/ParallelRender.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <thread>

namespace {

// Lends consecutive buffers of one memory region, as a device would lend its own.
struct RegionSink {
    uint8_t* next;

    static uint8_t* exchange(void* context, uint8_t* buffer, int32_t frameCount)
    {
        auto& sink = *static_cast<RegionSink*>(context);
        if (frameCount < 0) {
            return nullptr;
        }
        if (buffer != nullptr) {
            sink.next = buffer + 2 * static_cast<std::size_t>(frameCount);
        }
        return sink.next;
    }
};

// Each thread renders at least this much, so that its start (a walk through
// the events before it and the scaled tables) stays small beside its work.
constexpr int64_t kLeastFramesPerThread = int64_t{kBufferFrames} * 16;

// Frames rendered ahead of the sink at a time when the sink takes them in order:
// a few large blocks, since every segment begins with a walk from the start
// (a few milliseconds for an hour of music), within a bounded memory.
constexpr int64_t kLeastBlockFramesPerThread = int64_t{kBufferFrames} * 16;
constexpr int64_t kMostBlockFrames = int64_t{1} << 24;

void renderSegment(const CompiledScore& score, const SynthTables& tables, FrameRange range, uint8_t* out,
                   VoiceMask muted)
{
    RegionSink sink{out};
    renderScore(score, tables, BufferExchange{&sink, &RegionSink::exchange}, range, muted);
}

}  // namespace

int64_t framesIn(const CompiledScore& score, FrameRange range)
{
    const int64_t end = std::min(range.end, score.totalFrames);
    return std::max<int64_t>(0, end - std::max<int64_t>(0, range.first));
}

void renderIntoMemory(const CompiledScore& score, const SynthTables& tables, FrameRange range, int threads,
                      uint8_t* out, VoiceMask muted)
{
    const int64_t first = std::max<int64_t>(0, range.first);
    const int64_t total = framesIn(score, range);
    // Segments start on buffer boundaries, so each lends whole buffers of the region.
    const int64_t buffers = (total + kBufferFrames - 1) / kBufferFrames;
    const int64_t useful = std::max<int64_t>(1, std::min<int64_t>(threads, total / kLeastFramesPerThread));
    const int64_t perSegment = (buffers + useful - 1) / useful * kBufferFrames;
    std::vector<std::future<void>> running;
    for (int64_t start = 0; start < total; start += perSegment) {
        const FrameRange segment{first + start, first + std::min(total, start + perSegment)};
        uint8_t* at = out + 2 * start;
        if (start + perSegment >= total) {
            renderSegment(score, tables, segment, at, muted);  // the last one on this thread
        } else {
            running.push_back(std::async(std::launch::async, renderSegment, std::cref(score), std::cref(tables),
                                         segment, at, muted));
        }
    }
    for (std::future<void>& segment : running) {
        segment.get();
    }
}

void renderOnThreads(const CompiledScore& score, const SynthTables& tables, BufferExchange sink, FrameRange range,
                     int threads, VoiceMask muted)
{
    const int64_t total = framesIn(score, range);
    if (threads <= 1 || total < 2 * kLeastFramesPerThread) {
        renderScore(score, tables, sink, range, muted);
        return;
    }
    const int64_t first = std::max<int64_t>(0, range.first);
    const int64_t least = kLeastBlockFramesPerThread * threads;
    const int64_t block = std::clamp(total / 4, least, std::max(least, kMostBlockFrames));
    // Left uninitialised: every byte handed over is rendered first.
    const std::size_t blockBytes = 2 * static_cast<std::size_t>(block + kBufferFrames);
    std::unique_ptr<uint8_t[]> ready(new uint8_t[blockBytes]);
    std::unique_ptr<uint8_t[]> ahead(new uint8_t[blockBytes]);
    auto renderBlock = [&](int64_t start, uint8_t* into) {
        const FrameRange blockRange{first + start, first + std::min(total, start + block)};
        renderIntoMemory(score, tables, blockRange, threads, into, muted);
    };

    uint8_t* buffer = sink.exchange(sink.context, nullptr, 0);
    if (buffer == nullptr) {
        return;
    }
    renderBlock(0, ready.get());
    int32_t filled = 0;
    for (int64_t start = 0; start < total; start += block) {
        // The next block renders while this one goes to the sink.
        std::future<void> next;
        if (start + block < total) {
            next = std::async(std::launch::async, renderBlock, start + block, ahead.get());
        }
        const int64_t frames = std::min(block, total - start);
        for (int64_t done = 0; done < frames;) {
            const auto take = static_cast<int32_t>(std::min<int64_t>(kBufferFrames - filled, frames - done));
            std::memcpy(buffer + 2 * filled, ready.get() + 2 * done, 2 * static_cast<std::size_t>(take));
            filled += take;
            done += take;
            if (filled == kBufferFrames) {
                buffer = sink.exchange(sink.context, buffer, kBufferFrames);
                filled = 0;
                if (buffer == nullptr) {
                    if (next.valid()) {
                        next.wait();
                    }
                    return;
                }
            }
        }
        if (next.valid()) {
            next.get();
        }
        std::swap(ready, ahead);
    }
    uint8_t* last = sink.exchange(sink.context, buffer, filled);
    if (last != nullptr) {
        sink.exchange(sink.context, last, -1);
    }
}
