// The queue's algorithm on a fake device whose progress the test controls:
// which buffer comes back, when the queue waits, what it plays, and how it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "failure/Failure.h"
#include "output/WaveOutQueue.h"

namespace {

struct FakeDevice {
    bool opens = true;
    bool writes = true;
    int32_t sounding = 0;
    uint64_t taken = 0;  // bytes the device has taken: the test plays the device
    int keys = 0;        // key presses waiting
    bool lost = false;   // the device has stopped for good
    std::vector<std::string> log;
    std::vector<std::vector<uint8_t>> played;
    std::function<void(FakeDevice&)> duringSleep = [](FakeDevice&) {};
};

FakeDevice& fake(void* context)
{
    return *static_cast<FakeDevice*>(context);
}

OutputPorts fakePorts(FakeDevice& device)
{
    return {&device,
            [](void* c) {
                fake(c).log.push_back("open");
                if (!fake(c).opens) {
                    exitWith(4, "the sound device does not open: no such device");
                }
            },
            [](void* c, const uint8_t* bytes, uint32_t length) {
                fake(c).log.push_back("write " + std::to_string(length));
                fake(c).played.emplace_back(bytes, bytes + length);
                if (!fake(c).writes) {
                    exitWith(4, "the sound device refuses a buffer: no space");
                }
            },
            [](void* c) { return fake(c).taken; },
            [](void* c) { return fake(c).sounding; },
            [](void* c) { fake(c).log.push_back("reset"); },
            [](void* c) { fake(c).log.push_back("close"); },
            [](void* c) {
                fake(c).log.push_back("key?");
                return fake(c).keys > 0;
            },
            [](void* c) {
                fake(c).log.push_back("read key");
                --fake(c).keys;
                return std::string("k");
            },
            [](void* c, int32_t milliseconds) {
                fake(c).log.push_back("sleep " + std::to_string(milliseconds));
                fake(c).duringSleep(fake(c));
            },
            [](void* c) { return fake(c).lost; },
            // The queue uses none of the live player's ports.
            nullptr, nullptr, nullptr, nullptr, nullptr};
}

// Fills a buffer with a pattern of its own so that what was played can be told apart.
void fill(uint8_t* buffer, uint8_t seed)
{
    for (std::size_t i = 0; i < kBufferBytes; ++i) {
        buffer[i] = static_cast<uint8_t>(seed + i * 7);
    }
}

std::vector<uint8_t> pattern(uint8_t seed, std::size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return bytes;
}

using Log = std::vector<std::string>;

struct QueueFixture : ::testing::Test {
    FakeDevice device;
    WaveOutQueue queue{fakePorts(device)};

    // Opens the queue and queues buffers 0 and 1, leaving buffer 2 on loan.
    uint8_t* queueTwo()
    {
        uint8_t* first = exchangeBuffer(queue, nullptr, 0);
        fill(first, 1);
        uint8_t* second = exchangeBuffer(queue, first, kBufferFrames);
        fill(second, 2);
        return exchangeBuffer(queue, second, kBufferFrames);
    }
};

}  // namespace

TEST_F(QueueFixture, FirstCallOpensAndLendsBufferZeroWhateverItsArguments)
{
    uint8_t junk[4]{};
    uint8_t* first = exchangeBuffer(queue, junk, 1234);
    EXPECT_EQ(first, queue.data[0].get());
    EXPECT_TRUE(queue.opened);
    EXPECT_EQ(device.log, (Log{"open"}));
    EXPECT_TRUE(device.played.empty());
    for (const BufferHeader& header : queue.header) {
        EXPECT_TRUE(header.done);
    }
}

TEST_F(QueueFixture, BuffersRotateAndEachHandOverAfterTheSecondWaitsForTheOldest)
{
    uint8_t* lent = exchangeBuffer(queue, nullptr, 0);
    const std::array<uint8_t*, 3> data{queue.data[0].get(), queue.data[1].get(), queue.data[2].get()};
    // Round by round: the buffer expected back, and the bytes the device takes while the queue sleeps.
    const std::vector<std::pair<int, uint64_t>> rounds{
        {1, 0}, {2, 0}, {0, kBufferBytes}, {1, 2 * kBufferBytes}, {2, 3 * kBufferBytes}, {0, 4 * kBufferBytes}};
    for (std::size_t round = 0; round < rounds.size(); ++round) {
        SCOPED_TRACE(round);
        const auto [expected, takenWhileAsleep] = rounds[round];
        fill(lent, static_cast<uint8_t>(round));
        device.log.clear();
        device.duringSleep = [takenWhileAsleep](FakeDevice& d) { d.taken = takenWhileAsleep; };
        lent = exchangeBuffer(queue, lent, kBufferFrames);
        EXPECT_EQ(lent, data[static_cast<std::size_t>(expected)]);
        if (round < 2) {
            // A free buffer is at hand: no wait, and the keyboard is not looked at.
            EXPECT_EQ(device.log, (Log{"write 65536"}));
        } else {
            EXPECT_EQ(device.log, (Log{"write 65536", "key?", "sleep 1000"}));
        }
        EXPECT_EQ(device.played.back(), pattern(static_cast<uint8_t>(round), kBufferBytes));
        EXPECT_TRUE(queue.header[static_cast<std::size_t>(expected)].done);
    }
    EXPECT_EQ(device.played.size(), rounds.size());
}

TEST_F(QueueFixture, WaitsAsLongAsTheDeviceHasNotTakenAllOfTheOldestBuffer)
{
    uint8_t* third = queueTwo();
    int sleeps = 0;
    device.duringSleep = [&sleeps](FakeDevice& d) {
        // One byte short of buffer 0 for three polls, then the rest of it.
        d.taken = ++sleeps < 4 ? kBufferBytes - 1 : kBufferBytes;
    };
    device.log.clear();
    EXPECT_EQ(exchangeBuffer(queue, third, kBufferFrames), queue.data[0].get());
    EXPECT_EQ(sleeps, 4);
    EXPECT_EQ(std::count(device.log.begin(), device.log.end(), "key?"), 4);
}

TEST_F(QueueFixture, ZeroFramesPlayNothingAndTheSameBufferCanComeBackAtOnce)
{
    uint8_t* first = exchangeBuffer(queue, nullptr, 0);
    EXPECT_EQ(exchangeBuffer(queue, first, 0), first);
    uint8_t* third = queueTwo();  // the queue is open already: buffer 0 and then 1 are queued
    EXPECT_EQ(third, queue.data[2].get());
    device.log.clear();
    EXPECT_EQ(exchangeBuffer(queue, third, 0), third);
    EXPECT_EQ(device.log, Log{});
    EXPECT_EQ(device.played.size(), 2u);
}

TEST_F(QueueFixture, APartialBufferIsQueuedWithTwoBytesAFrame)
{
    uint8_t* first = exchangeBuffer(queue, nullptr, 0);
    fill(first, 9);
    exchangeBuffer(queue, first, 6800);
    ASSERT_EQ(device.played.size(), 1u);
    EXPECT_EQ(device.played[0], pattern(9, 13600));
    EXPECT_EQ(queue.header[0].length, 13600u);
}

TEST_F(QueueFixture, MoreFramesThanABufferHoldsPlayOnlyTheBuffer)
{
    uint8_t* first = exchangeBuffer(queue, nullptr, 0);
    fill(first, 3);
    exchangeBuffer(queue, first, kBufferFrames + 1);
    ASSERT_EQ(device.played.size(), 1u);
    EXPECT_EQ(device.played[0], pattern(3, kBufferBytes));
}

TEST_F(QueueFixture, ABufferThatIsNotOursIsNotPlayedAndTheLentOneComesBack)
{
    uint8_t* first = exchangeBuffer(queue, nullptr, 0);
    uint8_t stranger[16]{};
    EXPECT_EQ(exchangeBuffer(queue, stranger, 8), first);
    EXPECT_TRUE(device.played.empty());
}

TEST_F(QueueFixture, FinishWaitsForEveryBufferThenLetsTheLastSoundOutThenCloses)
{
    uint8_t* first = exchangeBuffer(queue, nullptr, 0);
    uint8_t* second = exchangeBuffer(queue, first, kBufferFrames);
    uint8_t* third = exchangeBuffer(queue, second, 6800);
    device.sounding = 600;
    device.duringSleep = [](FakeDevice& d) { d.taken += kBufferBytes; };  // one buffer a poll
    device.log.clear();
    EXPECT_EQ(exchangeBuffer(queue, third, -1), nullptr);
    // Two polls until both buffers are taken; then 600 ms for what the device holds; then the close.
    EXPECT_EQ(device.log, (Log{"key?", "sleep 1000", "key?", "sleep 1000", "key?", "sleep 600", "key?", "reset",
                               "close"}));
    EXPECT_TRUE(queue.shut);
    EXPECT_EQ(queue.data[0], nullptr);
    device.log.clear();
    EXPECT_EQ(exchangeBuffer(queue, third, kBufferFrames), nullptr);
    EXPECT_EQ(device.log, Log{});
}

TEST_F(QueueFixture, FinishWithNothingQueuedStillWaitsForTheSoundInsideTheDevice)
{
    uint8_t* first = exchangeBuffer(queue, nullptr, 0);
    uint8_t* same = exchangeBuffer(queue, first, 0);
    device.sounding = 193;
    device.log.clear();
    EXPECT_EQ(exchangeBuffer(queue, same, -1), nullptr);
    EXPECT_EQ(device.log, (Log{"key?", "sleep 193", "key?", "reset", "close"}));
}

// A key ends every kind of wait the same way: it is read and dropped, the device is reset and closed.
TEST_F(QueueFixture, AKeyDuringAnyWaitStopsTheSoundAtOnce)
{
    struct Case {
        const char* name;
        int32_t lastFrames;       // the hand-over that waits: all three queued, or the finish
        uint64_t takenFirstSleep;  // what the device has taken after the first sleep
        int keyAtSleep;           // the sleep during which the key arrives
        Log expected;
    };
    const std::vector<Case> cases{
        {"exchange with all three queued", kBufferFrames, 0, 1,
         {"write 65536", "key?", "sleep 1000", "key?", "read key", "reset", "close"}},
        {"finish with sound queued", -1, kBufferBytes, 1, {"key?", "sleep 1000", "key?", "read key", "reset", "close"}},
        {"finish while the last sound plays out", -1, 2 * kBufferBytes, 2,
         {"key?", "sleep 1000", "key?", "sleep 1000", "key?", "read key", "reset", "close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice device;
        device.sounding = 1000;
        WaveOutQueue queue{fakePorts(device)};
        uint8_t* first = exchangeBuffer(queue, nullptr, 0);
        uint8_t* second = exchangeBuffer(queue, first, kBufferFrames);
        uint8_t* third = exchangeBuffer(queue, second, kBufferFrames);
        int sleeps = 0;
        device.duringSleep = [&sleeps, &c](FakeDevice& d) {
            ++sleeps;
            if (sleeps == 1) {
                d.taken = c.takenFirstSleep;
            }
            if (sleeps == c.keyAtSleep) {
                d.keys = 1;
            }
        };
        device.log.clear();
        EXPECT_EQ(exchangeBuffer(queue, third, c.lastFrames), nullptr);
        EXPECT_EQ(device.log, c.expected);
        EXPECT_EQ(device.keys, 0);  // read and dropped, never passed on
        EXPECT_TRUE(queue.shut);
        device.log.clear();
        EXPECT_EQ(exchangeBuffer(queue, third, 0), nullptr);  // no more sound in this run
        EXPECT_EQ(device.log, Log{});
    }
}

TEST_F(QueueFixture, AFreeBufferWinsOverAKeyThatArrivedInTheSameWait)
{
    uint8_t* third = queueTwo();
    device.duringSleep = [](FakeDevice& d) {
        d.taken = kBufferBytes;
        d.keys = 1;
    };
    device.log.clear();
    EXPECT_EQ(exchangeBuffer(queue, third, kBufferFrames), queue.data[0].get());
    EXPECT_EQ(device.log, (Log{"write 65536", "key?", "sleep 1000"}));
    EXPECT_EQ(device.keys, 1);
    EXPECT_FALSE(queue.shut);
}

TEST(QueueFailures, ADeviceThatDoesNotOpenEndsTheRunWithCode4)
{
    FakeDevice device;
    device.opens = false;
    {
        WaveOutQueue queue{fakePorts(device)};
        try {
            exchangeBuffer(queue, nullptr, 0);
            FAIL() << "the queue went on without a device";
        } catch (const ExitRequest& request) {
            EXPECT_EQ(request.code, 4);
        }
        EXPECT_EQ(queue.opened, 0);
    }
    EXPECT_EQ(device.log, (Log{"open"}));  // nothing to close
}

TEST(QueueFailures, ARefusedBufferEndsTheRunWithCode4AndTheDeviceIsStillClosedAtTheEnd)
{
    FakeDevice device;
    {
        WaveOutQueue queue{fakePorts(device)};
        uint8_t* first = exchangeBuffer(queue, nullptr, 0);
        device.writes = false;
        try {
            exchangeBuffer(queue, first, kBufferFrames);
            FAIL() << "the queue went on after the device refused a buffer";
        } catch (const ExitRequest& request) {
            EXPECT_EQ(request.code, 4);
        }
        EXPECT_EQ(device.log, (Log{"open", "write 65536"}));
    }
    EXPECT_EQ(device.log, (Log{"open", "write 65536", "reset", "close"}));
}

// A device that stopped for good still takes bytes, into nothing: every kind
// of wait ends the run with code 4 and a reason, the device reset and closed.
TEST(QueueFailures, ADeviceLostDuringAnyWaitEndsTheRunWithCode4)
{
    struct Case {
        const char* name;
        int32_t lastFrames;  // the hand-over that waits: all three queued, or the finish
        uint64_t takenFirstSleep;
        int lostAtSleep;
    };
    const std::vector<Case> cases{
        {"exchange with all three queued", kBufferFrames, 0, 1},
        {"finish with sound queued", -1, kBufferBytes, 1},
        {"finish while the last sound plays out", -1, 3 * kBufferBytes, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice device;
        device.sounding = 1000;
        {
            WaveOutQueue queue{fakePorts(device)};
            uint8_t* first = exchangeBuffer(queue, nullptr, 0);
            uint8_t* second = exchangeBuffer(queue, first, kBufferFrames);
            uint8_t* third = exchangeBuffer(queue, second, kBufferFrames);
            int sleeps = 0;
            device.duringSleep = [&sleeps, &c](FakeDevice& d) {
                ++sleeps;
                if (sleeps == 1) {
                    d.taken = c.takenFirstSleep;
                }
                // the lost device goes on taking everything
                if (sleeps == c.lostAtSleep) {
                    d.lost = true;
                    d.taken = 3 * kBufferBytes;
                }
            };
            device.log.clear();
            try {
                exchangeBuffer(queue, third, c.lastFrames);
                ADD_FAILURE() << "the queue went on after its device was lost";
            } catch (const ExitRequest& request) {
                EXPECT_EQ(request.code, 4);
                EXPECT_FALSE(request.reason.empty());
            }
            EXPECT_EQ(sleeps, c.lostAtSleep);  // noticed at the end of that very sleep
            EXPECT_EQ(std::count(device.log.begin(), device.log.end(), "close"), 1);
            EXPECT_TRUE(queue.shut);
        }
        EXPECT_EQ(device.log.back(), "close");  // and not closed a second time
    }
}
