// Which note of the text each voice sounds at a frame, on compiled scores.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "compiler/Compiler.h"
#include "score/SoundingNotes.h"

namespace {

// A quarter note at the default tempo (row 96) and tick multiplier (2).
constexpr int64_t kQuarter = 48 * 2 * 161;

struct Sounding {
    int voice;  // 1..5
    int line;
    int column;
    bool operator==(const Sounding&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sounding& s)
{
    return out << 'V' << s.voice << '@' << s.line << ':' << s.column;
}

CompiledScore compiled(const std::string& text)
{
    ScoreText score = makeScoreText({text.begin(), text.end()});
    return compileScore(score);
}

std::vector<Sounding> soundingAt(const CompiledScore& score, int64_t frame)
{
    std::vector<Sounding> seen;
    for (const SoundingNote& note : soundingNotesAt(score, frame)) {
        seen.push_back({note.voice + 1, note.line, note.column});
    }
    return seen;
}

TEST(SoundingNotes, EachVoiceNamesTheNoteCurrentAtTheFrame)
{
    const struct {
        const char* text;
        int64_t frame;
        std::vector<Sounding> notes;
    } cases[] = {
        // One voice through two bars, to the last frame of each note.
        {"Q 1 2 3 4 M 5 6 7 1 M\n", 0, {{1, 1, 3}}},
        {"Q 1 2 3 4 M 5 6 7 1 M\n", kQuarter - 1, {{1, 1, 3}}},
        {"Q 1 2 3 4 M 5 6 7 1 M\n", kQuarter, {{1, 1, 5}}},
        {"Q 1 2 3 4 M 5 6 7 1 M\n", 4 * kQuarter, {{1, 1, 13}}},
        {"Q 1 2 3 4 M 5 6 7 1 M\n", 8 * kQuarter - 1, {{1, 1, 19}}},
        // V1's half note spans both of V2's events: it is named in each.
        {"V1 H 1 V2 Q 3 4\n", kQuarter - 1, {{1, 1, 6}, {2, 1, 13}}},
        {"V1 H 1 V2 Q 3 4\n", kQuarter, {{1, 1, 6}, {2, 1, 15}}},
        // The same pitch again sounds on as one note, but the text moves on.
        {"Q 1 1\n", kQuarter, {{1, 1, 5}}},
        // A rest, an articulation's rest, and a prefixed note named by its sign.
        {"Q 1 $ -2\n", kQuarter, {}},
        {"Q 1 $ -2\n", 2 * kQuarter, {{1, 1, 7}}},
        {"Q 1' 2\n", kQuarter - 1, {}},
        {"Q 1' 2\n", kQuarter, {{1, 1, 6}}},
        // A voice that ends early in the bar rests while the others play on.
        {"V1 Q 1 V3 H 5\n", kQuarter, {{3, 1, 13}}},
        // Lines count from 1 and a tab is one column, as score errors count them.
        {"Q 1 M\n\tV2 Q 5\n", kQuarter, {{2, 2, 7}}},
        // A replay names the text of the part it plays, on every line of it.
        {"P01 Q 1\nV2 Q 5 M\nR01\n", 0, {{1, 1, 7}, {2, 2, 6}}},
        {"P01 Q 1\nV2 Q 5 M\nR01\n", kQuarter, {{1, 1, 7}, {2, 2, 6}}},
        // Each pass of a repeat reads the same text again.
        {"( Q 1 2 M )1 Q 3\n", 2 * kQuarter, {{1, 1, 5}}},
        {"( Q 1 2 M )1 Q 3\n", 3 * kQuarter, {{1, 1, 7}}},
        {"( Q 1 2 M )1 Q 3\n", 4 * kQuarter, {{1, 1, 16}}},
        // Before the start and from the end on, nothing sounds.
        {"Q 1 2\n", -1, {}},
        {"Q 1 2\n", 2 * kQuarter, {}},
        {"Q 1 2\n", 99 * kQuarter, {}},
        {"", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at " << c.frame);
        EXPECT_EQ(soundingAt(compiled(c.text), c.frame), c.notes);
    }
}

TEST(SoundingNotes, APartIsWalkedAtItsOwnUnitLength)
{
    // The second part plays two quarters at another tempo: its second note
    // begins half way through what remains after the first part's quarter.
    const CompiledScore score = compiled("Q 1 M P =40 Q 2 3\n");
    const int64_t secondQuarter = (score.totalFrames - kQuarter) / 2;
    ASSERT_NE(secondQuarter, kQuarter);
    EXPECT_EQ(soundingAt(score, kQuarter + secondQuarter - 1), (std::vector<Sounding>{{1, 1, 15}}));
    EXPECT_EQ(soundingAt(score, kQuarter + secondQuarter), (std::vector<Sounding>{{1, 1, 17}}));
    EXPECT_EQ(soundingAt(score, score.totalFrames - 1), (std::vector<Sounding>{{1, 1, 17}}));
    EXPECT_EQ(soundingAt(score, score.totalFrames), std::vector<Sounding>{});
}

}  // namespace
