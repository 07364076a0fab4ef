#include "engine/ParallelRender.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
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

// How many chunks a render into memory gives each thread on average: more
// even out unequal cores better, but each starts with a walk through the
// events before it.
constexpr int64_t kChunksPerThread = 4;

// The blocks dealt out to the threads of a streamed render: small enough that
// the ring of them stays in the caches between the threads and the sink.
constexpr int64_t kRingBlockFrames = int64_t{kBufferFrames} * 16;


void renderSegment(const CompiledScore& score, const SynthTables& tables, FrameRange range, uint8_t* out,
                   VoiceMask muted)
{
    RegionSink sink{out};
    renderScore(score, tables, BufferExchange{&sink, &RegionSink::exchange}, range, muted);
}

}  // namespace

void renderIntoMemory(const CompiledScore& score, const SynthTables& tables, FrameRange range, int threads,
                      uint8_t* out, VoiceMask muted)
{
    const int64_t first = std::max<int64_t>(0, range.first);
    const int64_t total = framesIn(score, range);
    // Chunks start on buffer boundaries, so each lends whole buffers of the region.
    const int64_t buffers = (total + kBufferFrames - 1) / kBufferFrames;
    const int64_t useful = std::max<int64_t>(1, std::min<int64_t>(threads, total / kLeastFramesPerThread));
    // The cores of one machine are not equally fast (a virtual machine's least
    // of all), so each thread takes the next chunk when it is done with one
    // rather than a fixed share: the fast ones take more.
    const int64_t chunks = std::max<int64_t>(1, std::min(buffers, useful * kChunksPerThread));
    const int64_t perChunk = std::max<int64_t>(1, (buffers + chunks - 1) / chunks) * kBufferFrames;
    std::atomic<int64_t> nextChunk{0};
    const auto renderChunks = [&] {
        for (int64_t start = nextChunk++ * perChunk; start < total; start = nextChunk++ * perChunk) {
            const FrameRange chunk{first + start, first + std::min(total, start + perChunk)};
            renderSegment(score, tables, chunk, out + 2 * start, muted);
        }
    };
    std::vector<std::future<void>> running;
    for (int64_t helper = 1; helper < useful; ++helper) {
        try {
            running.push_back(std::async(std::launch::async, renderChunks));
        } catch (const std::system_error&) {
            break;  // no more threads to be had: those running and this one share the chunks
        }
    }
    renderChunks();
    for (std::future<void>& helper : running) {
        helper.get();
    }
}

namespace {

// The blocks in flight between the threads that render them and the sink
// that takes them in order. Block j lives in slot j % slots; a thread waits
// for its slot to be free, the sink for its block to be ready.
struct BlockRing {
    int64_t blockFrames = 0;
    std::size_t slots = 0;
    std::unique_ptr<uint8_t[]> memory;
    std::vector<int64_t> holds;   // the block each slot holds, -1 none
    std::vector<int64_t> frames;  // its frames once it is ready, -1 while rendering
    int64_t consumed = 0;         // blocks the sink has taken
    bool stopped = false;
    std::exception_ptr failure;  // what a thread met while rendering (out of memory): the sink's thread throws it
    std::mutex lock;
    std::condition_variable blockReady;             // the sink waits on it
    std::vector<std::condition_variable> slotFreed;  // by thread: each waits on its own

    uint8_t* slot(int64_t block) { return memory.get() + 2 * static_cast<std::size_t>(block % static_cast<int64_t>(slots)) * static_cast<std::size_t>(blockFrames + kBufferFrames); }
};

// One thread's view of the ring: it renders blocks first, first + n, first + 2n, ...
struct DealtSink {
    BlockRing& ring;
    int64_t block;
    int64_t step;
    int64_t filled = 0;  // frames of the block handed over so far

    // Waits until the block's slot is free and takes it; nullptr once the sink stopped.
    uint8_t* claim()
    {
        std::unique_lock<std::mutex> hold(ring.lock);
        ring.slotFreed[static_cast<std::size_t>(block % step)].wait(
            hold, [&] { return ring.stopped || block - ring.consumed < static_cast<int64_t>(ring.slots); });
        if (ring.stopped) {
            return nullptr;
        }
        const auto index = static_cast<std::size_t>(block % static_cast<int64_t>(ring.slots));
        ring.holds[index] = block;
        ring.frames[index] = -1;
        return ring.slot(block);
    }

    void publish()
    {
        {
            std::lock_guard<std::mutex> hold(ring.lock);
            ring.frames[static_cast<std::size_t>(block % static_cast<int64_t>(ring.slots))] = filled;
        }
        ring.blockReady.notify_one();
        block += step;
        filled = 0;
    }

    static uint8_t* exchange(void* context, uint8_t* buffer, int32_t frameCount)
    {
        auto& sink = *static_cast<DealtSink*>(context);
        if (buffer == nullptr) {
            return sink.claim();
        }
        if (frameCount < 0) {
            return nullptr;
        }
        sink.filled += frameCount;
        if (frameCount < kBufferFrames) {
            sink.publish();  // the render's last frames
            return buffer;
        }
        if (sink.filled == sink.ring.blockFrames) {
            sink.publish();
            return sink.claim();
        }
        return buffer + 2 * static_cast<std::size_t>(frameCount);
    }
};

// Tells the workers of a ring to stop and waits for them, once.
struct WorkerStop {
    BlockRing& ring;
    std::vector<std::thread>& workers;

    void operator()()
    {
        {
            std::lock_guard<std::mutex> hold(ring.lock);
            ring.stopped = true;
        }
        for (std::condition_variable& freed : ring.slotFreed) {
            freed.notify_all();
        }
        for (std::thread& worker : workers) {
            if (worker.joinable()) {
                worker.join();
            }
        }
    }

    WorkerStop(BlockRing& stopping, std::vector<std::thread>& running) : ring(stopping), workers(running) {}
    WorkerStop(const WorkerStop&) = delete;
    WorkerStop& operator=(const WorkerStop&) = delete;
    ~WorkerStop() { (*this)(); }
};

}  // namespace

void renderOnThreads(const CompiledScore& score, const SynthTables& tables, BufferExchange sink, FrameRange range,
                     int threads, VoiceMask muted, std::vector<MixWrapTally>* wraps)
{
    // One tally a pass; a pass that renders nothing counts nothing.
    const auto meterOfPass = [&](std::size_t passes, std::size_t pass) {
        if (wraps == nullptr) {
            return MixMeter{};
        }
        wraps->resize(passes, MixWrapTally{&score, 0, {}});
        return meterInto((*wraps)[pass]);
    };
    const int64_t total = framesIn(score, range);
    if (threads <= 1 || total < 2 * kLeastFramesPerThread) {
        renderScore(score, tables, sink, range, muted, meterOfPass(1, 0));
        return;
    }
    const int64_t first = std::max<int64_t>(0, range.first);
    // Each thread renders every threads-th block in one pass through the score,
    // so no thread walks from the start more than once.
    BlockRing ring;
    ring.blockFrames = kRingBlockFrames;
    ring.slots = 2 * static_cast<std::size_t>(threads);
    ring.slotFreed = std::vector<std::condition_variable>(static_cast<std::size_t>(threads));
    ring.memory.reset(new uint8_t[ring.slots * 2 * static_cast<std::size_t>(ring.blockFrames + kBufferFrames)]);
    ring.holds.assign(ring.slots, -1);
    ring.frames.assign(ring.slots, -1);
    const int64_t blocks = (total + ring.blockFrames - 1) / ring.blockFrames;
    std::vector<DealtSink> dealt;
    dealt.reserve(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    // Stops and joins the workers on every way out, a sink that throws
    // included: a thread still joinable when its object goes would end the process.
    WorkerStop stopWorkers{ring, workers};
    const auto passes = static_cast<std::size_t>(std::min<int64_t>(threads, blocks));
    for (int t = 0; t < threads && t < blocks; ++t) {
        dealt.push_back({ring, t, threads});
        const FrameRange share{first + t * ring.blockFrames, first + total, threads * ring.blockFrames,
                               ring.blockFrames};
        const MixMeter meter = meterOfPass(passes, static_cast<std::size_t>(t));
        try {
            workers.emplace_back([&, share, t, meter] {
                try {
                    renderScore(score, tables,
                                BufferExchange{&dealt[static_cast<std::size_t>(t)], &DealtSink::exchange}, share,
                                muted, meter);
                } catch (...) {
                    {
                        std::lock_guard<std::mutex> hold(ring.lock);
                        ring.failure = std::current_exception();
                    }
                    ring.blockReady.notify_one();
                }
            });
        } catch (const std::system_error&) {
            break;  // no more threads to be had
        }
    }
    if (static_cast<int64_t>(workers.size()) < std::min<int64_t>(threads, blocks)) {
        // Every thread renders its own share: with one missing, render it all here.
        stopWorkers();
        if (wraps != nullptr) {
            wraps->clear();
        }
        renderScore(score, tables, sink, range, muted, meterOfPass(1, 0));
        return;
    }
    uint8_t* buffer = sink.exchange(sink.context, nullptr, 0);
    int32_t filled = 0;
    for (int64_t block = 0; buffer != nullptr && block < blocks; ++block) {
        const auto index = static_cast<std::size_t>(block % static_cast<int64_t>(ring.slots));
        int64_t frames = 0;
        {
            std::unique_lock<std::mutex> hold(ring.lock);
            ring.blockReady.wait(
                hold, [&] { return ring.failure != nullptr || (ring.holds[index] == block && ring.frames[index] >= 0); });
            if (ring.failure != nullptr) {
                std::rethrow_exception(ring.failure);  // the guard stops and joins the others
            }
            frames = ring.frames[index];
        }
        const uint8_t* from = ring.slot(block);
        for (int64_t done = 0; done < frames;) {
            const auto take = static_cast<int32_t>(std::min<int64_t>(kBufferFrames - filled, frames - done));
            std::memcpy(buffer + 2 * filled, from + 2 * done, 2 * static_cast<std::size_t>(take));
            filled += take;
            done += take;
            if (filled == kBufferFrames) {
                buffer = sink.exchange(sink.context, buffer, kBufferFrames);
                filled = 0;
                if (buffer == nullptr) {
                    break;
                }
            }
        }
        {
            std::lock_guard<std::mutex> hold(ring.lock);
            ring.consumed = block + 1;
        }
        // The slot now free is the one the block `slots` further on takes: its thread's.
        ring.slotFreed[static_cast<std::size_t>(block % threads)].notify_one();
    }
    stopWorkers();
    if (buffer == nullptr) {
        return;
    }
    uint8_t* last = sink.exchange(sink.context, buffer, filled);
    if (last != nullptr) {
        sink.exchange(sink.context, last, -1);
    }
}
