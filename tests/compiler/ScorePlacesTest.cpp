// The map of places: where each part and bar line stands in the text and in
// the playback, as bar numbers and frames.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/Timing.h"
#include "tests/compiler/CompileRun.h"

namespace {

// A quarter note at the default tempo (row 96) and tick multiplier (2).
constexpr int64_t kQuarter = 48 * 2 * 161;

// A place cut down to the fields a table row can state from the text alone; the event offset and
// the replay flag stay out.
struct ExpectedPlace {
    PlaceKind kind;
    int64_t line, column;
    std::size_t part;
    int32_t bar;
    int64_t firstFrame;
};

// Keeps the map's own order, so comparing the result with a table checks the order of the places
// as well as their values.
std::vector<ExpectedPlace> placesOf(const CompiledScore& score)
{
    std::vector<ExpectedPlace> places;
    for (const ScorePlace& p : score.places) {
        places.push_back({p.kind, p.line, p.column, p.part, p.bar, p.firstFrame});
    }
    return places;
}

bool operator==(const ExpectedPlace& a, const ExpectedPlace& b)
{
    return a.kind == b.kind && a.line == b.line && a.column == b.column && a.part == b.part && a.bar == b.bar &&
           a.firstFrame == b.firstFrame;
}

std::ostream& operator<<(std::ostream& out, const ExpectedPlace& p)
{
    return out << (p.kind == PlaceKind::part ? "part" : "bar line") << ' ' << p.line << ':' << p.column << " part "
               << p.part << " bar " << p.bar << " frame " << p.firstFrame;
}

constexpr PlaceKind kPart = PlaceKind::part;
constexpr PlaceKind kBarLine = PlaceKind::barLine;

}  // namespace

TEST(ScorePlaces, PartsAndBarLinesInPlaybackOrder)
{
    // A bar line's row carries the number of the bar it opens, so a score of two bars ends on a
    // bar line with bar 3. Parts are numbered as played: the empty text before P01 is part 1, and
    // a replay takes a new number while its bar lines keep the line and column of the original. In
    // the last case =40 stands after the notes yet sets the frame of the bar line before it, as
    // the whole part plays at it.
    const struct {
        const char* name;
        std::string text;
        std::vector<ExpectedPlace> places;
        int32_t barCount;
        int64_t totalFrames;
    } cases[] = {
        {"bar lines",
         "Q1 M Q2 3 M",
         {{kPart, 1, 1, 1, 1, 0}, {kBarLine, 1, 4, 1, 2, kQuarter}, {kBarLine, 1, 11, 1, 3, 3 * kQuarter}},
         2,
         3 * kQuarter},
        {"an empty bar takes no number",
         "K2# M\nQ1 M M Q2",
         {{kPart, 1, 1, 1, 1, 0},
          {kBarLine, 1, 5, 1, 1, 0},
          {kBarLine, 2, 4, 1, 2, kQuarter},
          {kBarLine, 2, 6, 1, 2, kQuarter}},
         2,
         2 * kQuarter},
        {"a repeated bar line comes once per pass",
         "(Q1 M )1 Q2 M",
         {{kPart, 1, 1, 1, 1, 0},
          {kBarLine, 1, 5, 1, 2, kQuarter},
          {kBarLine, 1, 5, 1, 3, 2 * kQuarter},
          {kBarLine, 1, 13, 1, 4, 3 * kQuarter}},
         3,
         3 * kQuarter},
        {"a replay plays its part's bar lines again; notes after R are never played",
         "P01 Q1 M\nP02 H2 M\nR01 Q5 M\n",
         {{kPart, 1, 1, 1, 1, 0},
          {kPart, 1, 1, 2, 1, 0},
          {kBarLine, 1, 8, 2, 2, kQuarter},
          {kPart, 2, 1, 3, 2, kQuarter},
          {kBarLine, 2, 8, 3, 3, 3 * kQuarter},
          {kPart, 3, 1, 4, 3, 3 * kQuarter},
          {kBarLine, 1, 8, 4, 4, 4 * kQuarter}},
         3,
         4 * kQuarter},
        {"each part keeps the tempo and tick multiplier in force when it closes",
         "Q1 M =40 P NI Q1 M =FF",
         {{kPart, 1, 1, 1, 1, 0},
          {kBarLine, 1, 4, 1, 2, 48 * 2 * kTickTable[0x20]},
          {kPart, 1, 10, 2, 2, 48 * 2 * kTickTable[0x20]},
          {kBarLine, 1, 18, 2, 3, 48 * 2 * kTickTable[0x20] + 48 * 4 * kTickTable[0x7F]}},
         2,
         48 * 2 * kTickTable[0x20] + 48 * 4 * kTickTable[0x7F]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Compiled compiled = compile(c.text);
        EXPECT_EQ(placesOf(compiled.compiled), c.places);
        EXPECT_EQ(compiled.compiled.barCount, c.barCount);
        EXPECT_EQ(compiled.compiled.totalFrames, c.totalFrames);
    }
}

TEST(ScorePlaces, EachPlaceStandsAtTheSumOfTheEventsPlayedBeforeIt)
{
    // Parts, replays, repeats, articulations and tempo changes together.
    const Compiled compiled =
        compile("=A0 P01 V1 (Q1' I2 3 M)2 V2 H. 4, M\nP02 NI =70 V1 S1 2 3 4 M\nR01 P03 V3 W1; M R02 R01\n");
    // Every event in playback order (each part's terminator too) with the frame it starts at, read
    // from the part list as the renderer walks it.
    std::vector<std::pair<std::size_t, int64_t>> events;
    int64_t frame = 0;
    // Offset 0 is the first part's header, but as a next link it means the end of the list, so the
    // test comes only after the link is loaded.
    for (std::size_t header = 0;;) {
        for (std::size_t at = loadLink(compiled.arena, header + PartHeader::kEvents);; at += kEventRecordBytes) {
            // Recorded before the check for the terminator, because a bar line after a part's last
            // note stands at the terminator. The frame goes with the offset since a replay can
            // play the same stored events again later.
            events.emplace_back(at, frame);
            if (compiled.arena.bytes[at] == 0) {
                break;
            }
            // Each part has its own frames per unit. At the default settings a unit is 2 * 161 =
            // 322 frames, so the 48 units of a quarter add 15456.
            frame += int64_t{compiled.arena.bytes[at]} * framesPerUnit(compiled.arena, header);
        }
        header = loadLink(compiled.arena, header + PartHeader::kNext);
        if (header == 0) {
            break;
        }
    }
    EXPECT_EQ(compiled.compiled.totalFrames, frame);
    // Guards the loop below, which would pass over an empty map without checking anything.
    ASSERT_GT(compiled.compiled.places.size(), 10u);
    std::size_t next = 0;
    for (const ScorePlace& place : compiled.compiled.places) {
        // Places follow the playback: the event each names is found at or after the previous one's.
        SCOPED_TRACE(std::to_string(place.line) + ":" + std::to_string(place.column));
        // The search stays on the event it found, so a part and a bar line at the same event both
        // match; a place out of order runs it to the end.
        while (next < events.size() && events[next] != std::pair{place.event, place.firstFrame}) {
            ++next;
        }
        ASSERT_LT(next, events.size());
    }
}

TEST(ScorePlaces, ReplaysReferToTheirPartsPlacesSoTheMapGrowsWithTheText)
{
    // n bars in part 01, replayed n times: n² bar lines in the playback.
    auto textOf = [](int n) {
        std::string text = "P01 X ";
        for (int i = 0; i < n; ++i) {
            text += "1' M ";
        }
        for (int i = 0; i < n; ++i) {
            text += "R01 ";
        }
        return text;
    };
    std::size_t held[2] = {};
    std::size_t arena[2] = {};
    for (const int doubling : {0, 1}) {
        const int n = 400 << doubling;
        const Compiled compiled = compile(textOf(n));
        const PlaceMap& places = compiled.compiled.places;
        // Two entries for the empty opening part and P01, n bar lines for each of the n + 1
        // passes, and one entry per R01: for n = 400, 2 + 160400 + 400 = 160802.
        ASSERT_EQ(places.size(), 2 + static_cast<std::size_t>(n) * (n + 1) + n);
        EXPECT_EQ(compiled.compiled.barCount, n * (n + 1));
        // The last replay's last bar line, placed by arithmetic as a walk would.
        const ScorePlace last = places.back();
        EXPECT_TRUE(last.replay);
        EXPECT_EQ(last.part, static_cast<std::size_t>(n) + 2);
        EXPECT_EQ(last.bar, n * (n + 1) + 1);
        EXPECT_EQ(last.firstFrame, compiled.compiled.totalFrames);
        // From n = 400 to 800 the entries grow from 160802 to 641602, almost fourfold. The bounds
        // below allow 2.25 times the bytes, so storing every replayed bar line on its own would
        // fail.
        held[doubling] = places.heldBytes();
        arena[doubling] = compiled.compiled.arena.bytes.size();
    }
    // Twice the text, at most about twice the memory (vectors grow by doubling).
    EXPECT_LE(held[1], 2 * held[0] + held[0] / 4);
    EXPECT_LE(arena[1], 2 * arena[0] + arena[0] / 4);
}

TEST(ScorePlaces, LinesPast32BitsAreKeptWhole)
{
    ScoreText score = makeScoreText({'Q', '1', ' ', 'M', '\n', 'P', '0', '1', ' ', 'Q', '1', ' ', 'M'});
    constexpr int64_t kLimit = INT32_MAX;
    score.lineNumber = kLimit;  // as if 2^31 - 2 lines came before
    const CompiledScore compiled = compileScore(score, StartOption{});
    // The opening part stands at 1:1 whatever the counter says. The line feed then takes the
    // counter to 2147483648, one more than a signed 32-bit number holds.
    EXPECT_EQ(placesOf(compiled), (std::vector<ExpectedPlace>{{kPart, 1, 1, 1, 1, 0},
                                                             {kBarLine, kLimit, 4, 1, 2, kQuarter},
                                                             {kPart, kLimit + 1, 1, 2, 2, kQuarter},
                                                             {kBarLine, kLimit + 1, 8, 2, 3, 2 * kQuarter}}));
}
