#include "output/WaveOutQueue.h"

#include <algorithm>
#include <new>

#include "failure/Failure.h"

namespace {

// How often a wait looks at the buffers, unless a key or a signal ends it
// sooner. Every look wakes the player; once a second is soon enough, as a
// buffer holds 1.5 s of sound and the two others still play while a free one
// waits to be noticed, and a lost device is noticed within the second.
constexpr int32_t kPollMilliseconds = 1000;

// The device marks a buffer done once it has taken all of that buffer's bytes.
void noteTakenBuffers(WaveOutQueue& queue)
{
    const uint64_t taken = queue.ports.taken(queue.ports.context);
    for (BufferHeader& header : queue.header) {
        if (!header.done && taken >= header.deviceEnd) {
            header.done = true;
        }
    }
}

int lowestFreeBuffer(const WaveOutQueue& queue)
{
    for (int i = 0; i < 3; ++i) {
        if (queue.header[i].done) {
            return i;
        }
    }
    return -1;
}

bool allBuffersDone(const WaveOutQueue& queue)
{
    return std::all_of(queue.header.begin(), queue.header.end(), [](const BufferHeader& h) { return h.done; });
}

void closeDown(WaveOutQueue& queue)
{
    queue.ports.reset(queue.ports.context);
    for (int i = 0; i < 3; ++i) {
        queue.header[i] = BufferHeader{};
        queue.data[i].reset();
    }
    queue.ports.close(queue.ports.context);
    queue.shut = true;
}

// A device that stopped for good goes on taking bytes into nothing; playing
// on would end the run as a success with nothing heard.
void endIfLost(WaveOutQueue& queue)
{
    if (queue.ports.lost(queue.ports.context)) {
        closeDown(queue);
        exitWith(4, "the sound device was lost while playing");
    }
}

// The key test comes only after the free-buffer test, so a free buffer wins
// over a key that arrived in the same wait. False: a key stopped the wait.
template <typename Ready>
bool waitUnlessKey(WaveOutQueue& queue, Ready ready)
{
    const OutputPorts& ports = queue.ports;
    for (;;) {
        endIfLost(queue);
        noteTakenBuffers(queue);
        if (ready(queue)) {
            return true;
        }
        if (ports.keyPending(ports.context)) {
            ports.readKey(ports.context);
            return false;
        }
        ports.sleep(ports.context, kPollMilliseconds);
    }
}

// The device's queue is empty, but what it has already taken is still on its
// way to the speaker; closing now would cut off the end of the score.
void playOut(WaveOutQueue& queue)
{
    const OutputPorts& ports = queue.ports;
    int32_t left = ports.soundingMilliseconds(ports.context);
    for (;;) {
        endIfLost(queue);
        if (ports.keyPending(ports.context)) {
            ports.readKey(ports.context);
            return;
        }
        if (left <= 0) {
            return;
        }
        const int32_t slice = std::min(left, kPollMilliseconds);
        ports.sleep(ports.context, slice);
        left -= slice;
    }
}

uint8_t* openQueue(WaveOutQueue& queue)
{
    queue.ports.open(queue.ports.context);
    queue.opened = true;
    for (int i = 0; i < 3; ++i) {
        queue.data[i].reset(new (std::nothrow) uint8_t[kBufferBytes]);
        if (!queue.data[i]) {
            exitWith(2);
        }
        queue.header[i] = BufferHeader{};
    }
    return queue.data[0].get();
}

void submit(WaveOutQueue& queue, std::size_t index, int32_t frameCount)
{
    BufferHeader& header = queue.header[index];
    // More frames than a buffer holds would read past its end; the buffer is all there is to play.
    const auto frames = static_cast<uint32_t>(std::min(frameCount, kBufferFrames));
    header.length = 2 * frames;
    header.done = false;
    header.deviceEnd = queue.submitted + header.length;
    queue.ports.write(queue.ports.context, queue.data[index].get(), header.length);
    queue.submitted = header.deviceEnd;
}

uint8_t* finish(WaveOutQueue& queue)
{
    if (waitUnlessKey(queue, allBuffersDone)) {
        playOut(queue);
    }
    closeDown(queue);
    return nullptr;
}

}  // namespace

WaveOutQueue::WaveOutQueue(OutputPorts otherPorts) : ports(otherPorts) {}

WaveOutQueue::~WaveOutQueue()
{
    if (opened && !shut) {
        ports.reset(ports.context);
        ports.close(ports.context);
    }
}

uint8_t* exchangeBuffer(WaveOutQueue& queue, uint8_t* buffer, int32_t frameCount)
{
    if (!queue.opened) {
        return openQueue(queue);
    }
    if (queue.shut) {
        return nullptr;
    }
    if (frameCount < 0) {
        return finish(queue);
    }
    // A buffer that is not one of ours is not played; the one on loan is still free.
    const auto found = std::find_if(queue.data.begin(), queue.data.end(),
                                    [buffer](const std::unique_ptr<uint8_t[]>& data) { return data.get() == buffer; });
    if (buffer != nullptr && found != queue.data.end()) {
        const auto index = static_cast<std::size_t>(found - queue.data.begin());
        if (frameCount == 0) {
            queue.header[index].done = true;
        } else {
            submit(queue, index, frameCount);
        }
    }
    if (!waitUnlessKey(queue, [](const WaveOutQueue& q) { return lowestFreeBuffer(q) >= 0; })) {
        closeDown(queue);
        return nullptr;
    }
    return queue.data[static_cast<std::size_t>(lowestFreeBuffer(queue))].get();
}

BufferExchange deviceExchange(WaveOutQueue& queue)
{
    return {&queue, [](void* context, uint8_t* buffer, int32_t frameCount) {
                return exchangeBuffer(*static_cast<WaveOutQueue*>(context), buffer, frameCount);
            }};
}
