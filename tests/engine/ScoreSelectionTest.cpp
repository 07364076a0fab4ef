// Naming a stretch of the playback by bars and parts, and leaving voices out of the mix.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ScoreSelection.h"
#include "failure/Failure.h"
#include "testkit/RenderedScore.h"

namespace {

// A quarter note at the default tempo (row 96) and tick multiplier (2).
constexpr int64_t kQuarter = 48 * 2 * 161;

CompiledScore compiled(const std::string& text)
{
    ScoreText score = makeScoreText({text.begin(), text.end()});
    return compileScore(score);
}

std::vector<uint8_t> rendered(const CompiledScore& score, FrameRange range = {}, VoiceMask muted = {}, int threads = 1)
{
    CaptureSink sink;
    renderPrepared(prepareScore(score), sink.exchange(), range, threads, muted);
    return sink.frames();
}

// Bars 1-2 in the implicit part, 3-4 in P03 (whose last M opens no bar), 5-6 its replay.
const std::string kParts = "V1 Q 1 2 M 3 4 M P03 5 6 M 7 M R03";

}  // namespace

TEST(ScoreSelection, BarsAndPartsNameTheirFrames)
{
    const CompiledScore score = compiled(kParts);
    ASSERT_EQ(score.barCount, 6);
    const struct {
        const char* from;
        const char* to;
        int64_t first, end;  // in quarters
    } cases[] = {
        {"", "", 0, 10},       {"1", "1", 0, 2},     {"2", "2", 2, 4},   {"2", "", 2, 10},
        {"", "4", 0, 7},       {"6", "6", 9, 10},    {"P03", "P03", 4, 7}, {"p3", "", 4, 10},
        {"P03", "5", 4, 9},    {"1", "P03", 0, 7},   {"004", "04", 6, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + ".." + c.to);
        const FrameRange range = rangeOf(score, c.from, c.to);
        EXPECT_EQ(range.first, c.first * kQuarter);
        EXPECT_EQ(range.end, c.end * kQuarter);
    }
}

TEST(ScoreSelection, RefusesWhatNamesNoMusic)
{
    const CompiledScore score = compiled(kParts);
    const struct {
        const char* from;
        const char* to;
        const char* reason;
    } cases[] = {
        {"0", "", "there is no bar 0: the score has bars 1 to 6"},
        {"", "7", "there is no bar 7: the score has bars 1 to 6"},
        {"P04", "", "there is no part P04 in the score: parts are named by the id after P, as in P01"},
        {"P00", "", "there is no part P00 in the score: parts are named by the id after P, as in P01"},
        {"", "x", "'x' names neither a bar nor a part: give a bar number (the score has bars 1 to 6) or a part as Pnn"},
        {"-1", "", "'-1' names neither a bar nor a part: give a bar number (the score has bars 1 to 6) or a part as Pnn"},
        {"P123", "", "'P123' names neither a bar nor a part: give a bar number (the score has bars 1 to 6) or a part as Pnn"},
        {"4", "3", "the stretch 4 to 3 holds no music"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + ".." + c.to);
        try {
            rangeOf(score, c.from, c.to);
            ADD_FAILURE() << "accepted";
        } catch (const ExitRequest& request) {
            EXPECT_EQ(request.code, 1);
            EXPECT_EQ(request.reason, c.reason);
        }
    }
    try {
        rangeOf(compiled(""), "1", "");
        ADD_FAILURE() << "accepted";
    } catch (const ExitRequest& request) {
        EXPECT_EQ(request.reason, "there is no bar 1: the score has no bars");
    }
}

// Every bar through every later bar, across repeats, a replay and decay: the
// frames of the whole render, starting with its phases and envelopes.
TEST(ScoreSelection, EveryStretchOfBarsIsTheSliceOfTheWholeRender)
{
    const CompiledScore score =
        compiled("JAT3 P01 V1 YA (Q1 3 M 5 I8 7' M)1 V2 YB H1 -3 M NI V3 Q 5 4 M R01 =50 M V1 W 1 M R01");
    const std::vector<uint8_t> whole = rendered(score);
    ASSERT_GE(score.barCount, 8);
    for (int from = 1; from <= score.barCount; ++from) {
        for (int to = from; to <= score.barCount; ++to) {
            SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
            const FrameRange range = rangeOf(score, std::to_string(from), std::to_string(to));
            ASSERT_EQ(rendered(score, range),
                      std::vector<uint8_t>(whole.begin() + 2 * range.first, whole.begin() + 2 * range.end));
        }
    }
}

// V1 sounds on the left in bar 1 (row 0), on the right in bar 2 (row 2), and
// the replay under row 5 keeps the channels its events were merged on.
TEST(VoiceMute, AVoiceIsLeftOutWhereverTheVoiceMapPutIt)
{
    const CompiledScore score = compiled("P01 V1 Q 1 3 V2 I 5 4 3 2 M Z2 V1 Q 5 8 V2 H 1 M P02 Z5 R01");
    const int64_t bar = 2 * kQuarter;
    const std::vector<uint8_t> whole = rendered(score);
    const std::vector<uint8_t> solo = rendered(score, {}, allVoicesBut(0));
    ASSERT_EQ(static_cast<int64_t>(solo.size()), 2 * score.totalFrames);
    ASSERT_EQ(score.totalFrames, 4 * bar);
    for (int64_t b = 0; b < 4; ++b) {
        const int silentSide = b % 2 == 0 ? 1 : 0;  // V1 left in bars 1 and 3, right in 2 and 4
        int sounding = 0;
        for (int64_t f = b * bar; f < (b + 1) * bar; ++f) {
            ASSERT_EQ(solo[2 * f + silentSide], 128) << "bar " << b + 1 << " frame " << f;
            sounding += solo[2 * f + 1 - silentSide] != 128;
        }
        EXPECT_GT(sounding, bar / 2) << "bar " << b + 1;
    }
    // Each voice alone, summed as the mixer sums (wrapping at 8 bits), is the whole mix.
    std::vector<int> sum(whole.size(), 0);
    for (int v = 0; v < kVoiceCount; ++v) {
        const std::vector<uint8_t> alone = rendered(score, {}, allVoicesBut(v));
        for (std::size_t i = 0; i < sum.size(); ++i) {
            sum[i] += alone[i] - 128;
        }
    }
    for (std::size_t i = 0; i < sum.size(); ++i) {
        ASSERT_EQ(static_cast<uint8_t>(sum[i] + 128), whole[i]) << "byte " << i;
    }
    // Muting nothing changes no frame; muting everything leaves the zero line.
    EXPECT_EQ(rendered(score, {}, VoiceMask{}), whole);
    EXPECT_EQ(rendered(score, {bar, 3 * bar}, kAllVoices), std::vector<uint8_t>(4 * bar, 128));
}

TEST(VoiceMute, ThreadsLeaveOutTheSameVoices)
{
    std::string text;
    for (int i = 0; i < 12; ++i) {
        text += "V1 Q 1 3 5 8 V2 I 5 4 3 2 1 2 3 4 M Z2 V1 H 5 8 V3 W 1 M Z0 ";
    }
    const CompiledScore score = compiled(text);
    ASSERT_GT(score.totalFrames, 40 * kBufferFrames);  // long enough for threads to share it
    const std::vector<uint8_t> one = rendered(score, {}, allVoicesBut(0));
    EXPECT_EQ(rendered(score, {}, allVoicesBut(0), 4), one);
    EXPECT_NE(rendered(score, {}, VoiceMask{}, 4), one);
}
