// A stretch of the playback comes out as exactly the same frames of the whole
// render: the state at its start is reached by arithmetic, not by listening.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testkit/RenderedScore.h"
#include "testkit/ScoreFixture.h"

namespace {

ScoreText textOf(const std::string& text)
{
    return makeScoreText({text.begin(), text.end()});
}

// Decays, replays, repeats, a noise instrument and fixed rates, and long enough for several buffers.
const std::string kScore =
    "JAT3 JER1234B400A =A0 P01 V1 YA L2 (Q1 3 5 I8 7' M)1 V2 YB U7 H1 -3 M V5 YE _ I (1 $ 3 $)3 * M\n"
    "P02 NI JBT2 V1 YB Q. 5 I4 H3, M V3 YC W1 M\nR01 R02 P03 Z3 V4 L8 H 1 5 M R01\n";

std::vector<uint8_t> slice(const std::vector<uint8_t>& frames, int64_t first, int64_t end)
{
    const auto total = static_cast<int64_t>(frames.size() / 2);
    first = std::min(first, total);
    end = std::max(first, std::min(end, total));
    return {frames.begin() + 2 * first, frames.begin() + 2 * end};
}

}  // namespace

TEST(FrameRange, AnyStretchIsTheSameFramesAsTheWholeRender)
{
    for (const StartOption option : {StartOption::none, StartOption::piano}) {
        const RenderedScore whole = renderLoadedScore(textOf(kScore), option);
        const auto total = static_cast<int64_t>(whole.frames.size() / 2);
        ASSERT_GT(total, 4 * kBufferFrames);
        std::vector<std::pair<int64_t, int64_t>> ranges{
            {0, total}, {1, 2}, {kBufferFrames - 1, kBufferFrames + 1}, {total - 1, total}, {total, total + 5},
            {5, 3}, {0, 0}, {123457, total + 99}};
        std::mt19937_64 random(7);
        for (int i = 0; i < 20; ++i) {
            const int64_t first = static_cast<int64_t>(random() % static_cast<uint64_t>(total));
            ranges.emplace_back(first, first + 1 + static_cast<int64_t>(random() % 70000));
        }
        for (const auto& [first, end] : ranges) {
            SCOPED_TRACE(std::to_string(first) + ".." + std::to_string(end));
            const RenderedScore part = renderLoadedScore(textOf(kScore), option, FrameRange{first, end});
            ASSERT_EQ(part.frames, slice(whole.frames, first, end));
        }
    }
}

TEST(FrameRange, EveryBarRendersFromItsFirstFrame)
{
    ScoreText text = textOf(kScore);
    const PreparedScore prepared = prepareScore(compileScore(text));
    const CompiledScore& compiled = prepared.score;
    const RenderedScore whole = renderLoadedScore(textOf(kScore));
    ASSERT_EQ(static_cast<int64_t>(whole.frames.size() / 2), compiled.totalFrames);
    for (const ScorePlace& place : compiled.places) {
        SCOPED_TRACE(std::to_string(place.line) + ":" + std::to_string(place.column));
        CaptureSink sink;
        renderPrepared(prepared, sink.exchange(), FrameRange{place.firstFrame, place.firstFrame + 3000});
        EXPECT_FALSE(sink.misused);
        EXPECT_EQ(sink.frames(), slice(whole.frames, place.firstFrame, place.firstFrame + 3000));
        // The stretch starts its own buffer and the hand-over ends as after a whole render.
        ASSERT_GE(sink.calls.size(), 3u);
        EXPECT_EQ(sink.calls.front().frameCount, 0);
        EXPECT_EQ(sink.calls.back().frameCount, -1);
    }
}

TEST(FrameRange, EnvelopesPassedOverByArithmeticEndWhereTheyWouldHaveStepped)
{
    // Odd positions never stop at 254 and wrap; even ones stop there. Decay 1
    // steps every tick; attacks mid-way restart some channels.
    FixturePart part;
    part.decay = 1;
    part.tempo = 10;
    for (int e = 0; e < 300; ++e) {
        const auto a = static_cast<uint8_t>(e % 7 == 0 ? 2 * (e % 40) + 1 : 0);
        part.events.push_back({static_cast<uint8_t>(1 + e % 5), {13, 25, 37, 80, 5}, {a, 0, a, 0, 0}});
    }
    FixturePart second = part;
    second.decay = 3;
    const PreparedScore score = prepareScore(fixtureScore({part, second}, {3, 251, 253, 7, 254}));
    CaptureSink whole;
    renderPrepared(score, whole.exchange());
    const std::vector<uint8_t> all = whole.frames();
    const auto total = static_cast<int64_t>(all.size() / 2);
    for (const int64_t first : {int64_t{1}, total / 3, total / 2 + 7, total - 2}) {
        SCOPED_TRACE(first);
        CaptureSink sink;
        renderPrepared(score, sink.exchange(), FrameRange{first, total});
        EXPECT_EQ(sink.frames(), slice(all, first, total));
    }
}
