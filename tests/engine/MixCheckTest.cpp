// Where the mix wraps, against the sums of the one-frame-at-a-time reference.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "engine/Engine.h"
#include "compiler/Warnings.h"
#include "engine/MixCheck.h"
#include "synth/SynthTables.h"
#include "testkit/CaptureSink.h"
#include "tests/synth/ReferenceRender.h"

namespace {

CompiledScore compiled(const std::string& text)
{
    ScoreText score = makeScoreText({text.begin(), text.end()});
    return compileScore(score);
}

struct Measured {
    int64_t frames = 0;
    int peak = 0;
};

// Per bar and side, the frames whose sum leaves -128..127, from the reference.
std::map<std::pair<int64_t, int>, Measured> referenceWraps(const CompiledScore& score)
{
    SynthTables tables;
    buildTables(score.instruments, tables);
    Envelope envelope = score.startEnvelope;
    std::map<std::pair<int64_t, int>, Measured> wraps;
    int64_t frame = 0;
    referenceRender(score.arena, tables, envelope, [&](int left, int right) {
        int32_t bar = 1;
        for (const ScorePlace& place : score.places) {
            if (place.firstFrame <= frame) bar = place.bar;
        }
        for (int side = 0; side < 2; ++side) {
            const int sum = side == 0 ? left : right;
            if (sum < -128 || sum > 127) {
                Measured& m = wraps[{bar, side}];
                ++m.frames;
                if (std::abs(sum) > std::abs(m.peak)) m.peak = sum;
            }
        }
        ++frame;
    });
    return wraps;
}

// The runs of consecutive bars that the reference finds, side by side.
std::vector<ScoreWarning> runsOf(const std::map<std::pair<int64_t, int>, Measured>& reference)
{
    std::vector<ScoreWarning> expected;
    for (int side = 0; side < 2; ++side) {
        for (const auto& [where, measured] : reference) {
            if (where.second != side) continue;
            MixWrap* run = expected.empty() ? nullptr : &std::get<MixWrap>(expected.back().facts);
            if (run != nullptr && run->side == static_cast<MixSide>(side) && run->lastBar + 1 == where.first) {
                run->lastBar = where.first;
                run->wrappedFrames += measured.frames;
                if (std::abs(measured.peak) > std::abs(run->peakSum)) run->peakSum = measured.peak;
            } else {
                expected.push_back({{}, MixWrap{where.first, where.first, static_cast<MixSide>(side), measured.peak, measured.frames}, {}});
            }
        }
    }
    return expected;
}

}  // namespace

TEST(MixCheck, EachRunOfWrappingBarsIsMeasuredFromTheFrames)
{
    // Noise at full level sits on one side of the zero line, so three such
    // voices on the right wrap; two harmonic voices on the left cannot. In
    // bar 3 the right side rests at a quieter level and stays in range.
    const std::string right = "V3 YE Q 1 V4 YE Q 3 V5 YE Q 5 ";
    const CompiledScore score = compiled("JERACE1B400F V1 YB Q 1 V2 YB Q 1 " + right + "M " + right +
                                         "M V1 W 2 V3 L0 W $ V4 L0 W $ V5 L0 W $ M V3 LF V4 LF V5 LF " + right + "M");
    const auto reference = referenceWraps(score);
    ASSERT_FALSE(reference.empty());

    const std::vector<ScoreWarning> expected = runsOf(reference);
    const std::vector<ScoreWarning> found = findMixWraps(prepareScore(score));
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].facts, expected[i].facts) << "warning " << i;
    }
    // Bars 1-2 and 4 on the right, each run placed where its first bar begins.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(std::get<MixWrap>(found[0].facts).firstBar, 1);
    EXPECT_EQ(std::get<MixWrap>(found[0].facts).lastBar, 2);
    EXPECT_EQ(found[0].at, (TextMark{1, 1}));
    EXPECT_EQ(std::get<MixWrap>(found[1].facts).firstBar, 4);
    EXPECT_EQ(std::get<MixWrap>(found[1].facts).side, MixSide::right);
}

TEST(MixCheck, ScoresThatStayInRangeHaveNone)
{
    for (const char* text : {"V1 Q 1 2 3 V3 1 2 3 V4 3 4 5 V5 5 6 7 M",  // three default voices on the right
                             "V1 YB LF W 1 V2 YB LF W 1 M", ""}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(findMixWraps(prepareScore(compiled(text))).empty());
    }
}

TEST(MixCheck, ALongScoreMeasuredInStretchesOnManyThreadsGivesTheSameRuns)
{
    // Long enough to be cut into stretches, with wrapping runs across their edges.
    const std::string right = "V3 YE W 1 V4 YE W 3 V5 YE W 5 ";
    const CompiledScore score = compiled("JERACE1B400F =FF NS (" + right + "M " + right + "M V3 L0 W $ V4 L0 W $ M V3 LF V4 LF )F");
    ASSERT_GT(score.totalFrames, 4 * 64 * int64_t{kBufferFrames});
    const std::vector<ScoreWarning> expected = runsOf(referenceWraps(score));
    const std::vector<ScoreWarning> found = findMixWraps(prepareScore(score));
    ASSERT_EQ(found.size(), expected.size());
    ASSERT_GT(found.size(), 10u);
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].facts, expected[i].facts) << "warning " << i;
    }
}

TEST(MixCheck, TheRenderThatWritesTheFramesFindsTheSameWrapsOnEveryThreadCount)
{
    const std::string right = "V3 YE W 1 V4 YE W 3 V5 YE W 5 ";
    const CompiledScore score = compiled("JERACE1B400F =FF NS (" + right + "M " + right + "M V3 L0 W $ V4 L0 W $ M V3 LF V4 LF )F");
    const PreparedScore prepared = prepareScore(score);
    CaptureSink plain;
    renderScore(score, prepared.tables, plain.exchange());
    const std::vector<ScoreWarning> expected = sortedWarnings(findMixWraps(prepared));
    ASSERT_GT(expected.size(), 10u);

    for (const int threads : {1, 2, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        CaptureSink sink;
        const std::vector<ScoreWarning> found = renderFindingMixWraps(prepared, sink.exchange(), threads);
        EXPECT_FALSE(sink.misused);
        EXPECT_EQ(sink.frameCounts(), plain.frameCounts());
        ASSERT_TRUE(sink.frames() == plain.frames());
        ASSERT_EQ(found.size(), expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].facts, expected[i].facts) << "warning " << i;
            EXPECT_EQ(found[i].at, expected[i].at) << "warning " << i;
        }
    }
}

TEST(MixCheck, PartsPlayedAgainGiveTheWrapsOfTheFrames)
{
    // Replays from the states that earlier passes of part 1 left and from
    // others (parts 2 to 4 change the levels); some replays wrap, some do not.
    const std::string text = "JERACE1B400F P01 V1 YB Q 1 3 V3 YE Q 1 $ V4 YE Q 3 5 V5 YE Q 5 $ M V3 W $ M\n"
                             "(R01)4 P02 V3 L8 YE H 1 V4 YE LF H 5 M (R01)3 P03 V3 L4 V4 L4 V5 YE LF W 1 M R01 R01 "
                             "P04 V3 LF V4 LF V5 LF W 1 M R01\n";
    const CompiledScore score = compiled(text);
    const std::vector<ScoreWarning> expected = runsOf(referenceWraps(score));
    ASSERT_GT(expected.size(), 5u);
    const std::vector<ScoreWarning> found = findMixWraps(prepareScore(score));
    const std::vector<ScoreWarning> bounded = findMixWrapsWithin(score, std::chrono::hours(1)).warnings;
    ASSERT_EQ(found.size(), expected.size());
    ASSERT_EQ(bounded.size(), expected.size());
    const std::vector<ScoreWarning> inPlaceOrder = sortedWarnings(found);
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].facts, expected[i].facts) << "warning " << i;
        EXPECT_EQ(bounded[i].facts, inPlaceOrder[i].facts) << "warning " << i;
    }
}

TEST(MixCheck, ACheckWithATimeBudgetSaysHowFarItGot)
{
    const std::string right = "V3 YE W 1 V4 YE W 3 V5 YE W 5 ";
    const CompiledScore score = compiled("JERACE1B400F =FF NS (" + right + "M " + right + "M V3 L0 W $ V4 L0 W $ M V3 LF V4 LF )F");

    const PreparedScore prepared = prepareScore(score);

    const BoundedMixCheck whole = findMixWrapsWithin(prepared, std::chrono::hours(1));
    EXPECT_TRUE(whole.complete);
    EXPECT_EQ(whole.checkedToBar, score.barCount);
    const std::vector<ScoreWarning> all = sortedWarnings(findMixWraps(prepared));
    ASSERT_EQ(whole.warnings.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(whole.warnings[i].facts, all[i].facts) << "warning " << i;
    }

    const BoundedMixCheck none = findMixWrapsWithin(prepared, std::chrono::milliseconds(0));
    EXPECT_FALSE(none.complete);
    EXPECT_EQ(none.checkedToBar, 1);
    EXPECT_TRUE(none.warnings.empty());
}

TEST(MixCheck, ReplaysOfOnePartCostOnePassEach)
{
    // n notes replayed n times: the playback grows as n², the text as n. Each
    // replay starts as the first pass did, so the check grows as n.
    auto quadratic = [](int n) {
        std::string text = "P01 =FE NH W:. ";
        for (int i = 0; i < n; ++i) text += "1'2'";
        for (int i = 0; i < n; ++i) text += "R01";
        return compiled(text);
    };
    // The least of a few runs, so that a busy machine does not decide it.
    auto seconds = [](const CompiledScore& score) {
        double least = 1e9;
        for (int run = 0; run < 5; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const BoundedMixCheck check = findMixWrapsWithin(score, std::chrono::hours(1));
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            EXPECT_TRUE(check.complete);
            least = std::min(least, took.count());
        }
        return least;
    };
    const CompiledScore small = quadratic(1000);
    const CompiledScore large = quadratic(2000);
    ASSERT_GT(large.totalFrames, 3 * small.totalFrames);
    const double once = seconds(small);
    const double twice = seconds(large);
    EXPECT_LT(twice, 2.6 * once + 0.002) << once << " s, then " << twice << " s";
}
