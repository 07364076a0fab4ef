// Where a saved score starts to sound different: the frames before the
// reported frame are the old ones, and the reported bar holds the first change.

#include <gtest/gtest.h>

#include <string>

#include "live/ScoreChanges.h"
#include "live/ScorePosition.h"
#include "testkit/RenderedScore.h"

namespace {

CompiledScore compiled(const std::string& text)
{
    ScoreText score = makeScoreText({text.begin(), text.end()});
    return compileScore(score);
}

std::vector<uint8_t> frames(const std::string& text)
{
    return renderLoadedScore(makeScoreText({text.begin(), text.end()})).frames;
}

}  // namespace

TEST(ScoreChanges, TheFirstChangedEventNamesTheBarToPlayFrom)
{
    const std::string before = "V1 Q1 2 M 3 4 M P01 V2 H5 M 6 M R01\n";
    const struct {
        const char* name;
        std::string after;
        int32_t bar;  // 0: the sound is the same
    } cases[] = {
        {"a comment and spacing", "/ the tune\nV1 Q1 2 M 3 4 M\nP01 V2 H5 M   6 M R01\n", 0},
        {"a note in bar 2", "V1 Q1 2 M 3 5 M P01 V2 H5 M 6 M R01\n", 2},
        {"a note in a part that is replayed", "V1 Q1 2 M 3 4 M P01 V2 H5 M 7 M R01\n", 4},
        {"the part's tempo, with the same events", "V1 Q1 2 M 3 4 M P01 =70 V2 H5 M 6 M R01\n", 3},
        {"a part added at the end", "V1 Q1 2 M 3 4 M P01 V2 H5 M 6 M R01 P02 Q1 M\n", 7},
        {"the replay gone: the last bar left plays", "V1 Q1 2 M 3 4 M P01 V2 H5 M 6 M\n", 4},
        {"the part's id only", "V1 Q1 2 M 3 4 M P02 V2 H5 M 6 M R02\n", 0},
    };
    const CompiledScore old = compiled(before);
    const std::vector<uint8_t> oldFrames = frames(before);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CompiledScore score = compiled(c.after);
        const ScoreChange change = compareScores(old, score);
        const std::vector<uint8_t> newFrames = frames(c.after);
        const auto differs = std::mismatch(oldFrames.begin(), oldFrames.end(), newFrames.begin(), newFrames.end());
        const auto firstDifferent = static_cast<int64_t>(differs.first - oldFrames.begin()) / 2;
        if (c.bar == 0) {
            EXPECT_EQ(change.kind, ScoreChange::none);
            EXPECT_EQ(oldFrames, newFrames);
            continue;
        }
        ASSERT_EQ(change.kind, ScoreChange::fromFrame);
        EXPECT_LE(change.frame, firstDifferent);  // nothing earlier sounds different
        const int64_t frame = std::min(change.frame, score.totalFrames - 1);
        EXPECT_EQ(placeAt(score, frame).bar, c.bar);
    }
}

TEST(ScorePosition, TheBarAndPartAFrameLiesIn)
{
    // A quarter note at the default tempo (row 96) and tick multiplier (2).
    constexpr int64_t kQuarter = 48 * 2 * 161;
    // Bars 1 and 2 in the implicit part, part 01 holds bars 3 and 4 (a half
    // note), its replay bars 5 and 6.
    const CompiledScore score = compiled("Q1 M Q2 M P01 Q3 M H4 M R01\n");
    EXPECT_EQ(barStart(score, 1), 0);
    EXPECT_EQ(barStart(score, 5), 5 * kQuarter);
    EXPECT_EQ(barStart(score, 7), -1);
    EXPECT_EQ(placeAt(score, 0).bar, 1);
    EXPECT_EQ(placeAt(score, 5 * kQuarter - 1).bar, 4);
    EXPECT_EQ(placeAt(score, 5 * kQuarter).bar, 5);
    EXPECT_EQ(placeAt(score, 5 * kQuarter).part, 3u);
    EXPECT_EQ(placeAt(score, 5 * kQuarter).partId, 1);
}

TEST(ScoreChanges, InstrumentsAndTheStartingEnvelopeChangeEveryFrame)
{
    const CompiledScore old = compiled("V1 Q1 2 M 3 4 M\n");
    EXPECT_EQ(compareScores(old, compiled("JDS10000000F V1 Q1 2 M 3 4 M\n")).kind, ScoreChange::everywhere);
    EXPECT_EQ(compareScores(old, compiled("V1 Q1 2 M 3 4 M L4\n")).kind, ScoreChange::everywhere);
    // An instrument defined as it already was is no change.
    EXPECT_EQ(compareScores(old, compiled("V1 Q1 2 M 3 4 M\n")).kind, ScoreChange::none);
}
