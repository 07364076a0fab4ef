// Rendering on several threads hands the sink exactly what one thread does.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/ParallelRender.h"
#include "testkit/CaptureSink.h"

namespace {

// About three minutes: decays, replays, repeats and a noise voice, so that
// segments start inside envelopes, parts and replays.
CompiledScore longScore()
{
    const std::string text = "JAT3 JER1234B400A =A0 P01 V1 YA L2 (Q1 3 5 I8 7' M )7 V2 YB U7 H1 -3 M V5 YE _ I (1 $ 3 $)3 *"
                             " M\nP02 NI JBT2 V1 YB (Q. 5 I4 H3, M)5 V3 YC W1 M\n(R01 R02 )4 P03 Z3 V4 L8 H 1 5 M R01\n";
    ScoreText score = makeScoreText({text.begin(), text.end()});
    return compileScore(score);
}

}  // namespace

TEST(ParallelRender, EveryThreadCountHandsOverTheSameBuffers)
{
    const CompiledScore score = longScore();
    SynthTables tables;
    buildTables(score.instruments, tables);
    ASSERT_GT(score.totalFrames, 100 * int64_t{kBufferFrames});

    for (const int threads : {2, 3, 8}) {
        for (const FrameRange range : {FrameRange{}, FrameRange{777777, score.totalFrames - 12345}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads from " + std::to_string(range.first));
            CaptureSink reference;
            renderScore(score, tables, reference.exchange(), range);
            CaptureSink parallel;
            renderOnThreads(score, tables, parallel.exchange(), range, threads);
            EXPECT_FALSE(parallel.misused);
            EXPECT_EQ(parallel.frameCounts(), reference.frameCounts());
            ASSERT_EQ(parallel.frames(), reference.frames());
        }
    }

    // Into memory the threads take chunks as they come free, several each, in any order.
    for (const int threads : {2, 5, 8}) {
        for (const FrameRange range : {FrameRange{}, FrameRange{777777, score.totalFrames - 12345}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads into memory from " + std::to_string(range.first));
            CaptureSink reference;
            renderScore(score, tables, reference.exchange(), range);
            const std::size_t bytes = reference.frames().size();
            std::vector<uint8_t> memory(bytes + 2 * std::size_t{kBufferFrames});
            renderIntoMemory(score, tables, range, threads, memory.data());
            memory.resize(bytes);
            ASSERT_EQ(memory, reference.frames());
        }
    }
}

TEST(ParallelRender, AStopFromTheSinkEndsTheRenderAtOnce)
{
    const CompiledScore score = longScore();
    SynthTables tables;
    buildTables(score.instruments, tables);
    CaptureSink sink;
    sink.stopAtCall = 40;
    renderOnThreads(score, tables, sink.exchange(), FrameRange{}, 4);
    EXPECT_FALSE(sink.misused);
    EXPECT_EQ(sink.calls.size(), 40u);
}

namespace {

struct SinkFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Lends buffers like the capture, but throws at one chosen call, as a file
// sink does when its write fails in a way it cannot answer with a stop.
struct ThrowingSink {
    CaptureSink capture;
    int throwAtCall = 0;
    int calls = 0;

    static uint8_t* onExchange(void* context, uint8_t* buffer, int32_t frameCount)
    {
        auto& sink = *static_cast<ThrowingSink*>(context);
        if (++sink.calls == sink.throwAtCall) {
            throw SinkFault("sink failed at call " + std::to_string(sink.calls));
        }
        return CaptureSink::onExchange(&sink.capture, buffer, frameCount);
    }
};

}  // namespace

TEST(ParallelRender, ASinkThatThrowsEndsTheRenderWithItsExceptionOnEveryThreadCount)
{
    const CompiledScore score = longScore();
    SynthTables tables;
    buildTables(score.instruments, tables);
    CaptureSink whole;
    renderScore(score, tables, whole.exchange());
    const int lastCall = static_cast<int>(whole.calls.size());

    // The opening call, one in the middle, and the finishing one.
    for (const int threads : {1, 2, 8}) {
        for (const int call : {1, 30, lastCall}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, throwing at call " + std::to_string(call));
            ThrowingSink sink;
            sink.throwAtCall = call;
            EXPECT_THROW(renderOnThreads(score, tables, BufferExchange{&sink, &ThrowingSink::onExchange}, FrameRange{},
                                         threads),
                         SinkFault);
            EXPECT_EQ(sink.calls, call);
            EXPECT_FALSE(sink.capture.misused);
        }
    }
}
