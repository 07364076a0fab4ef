// The typed views of the arena and the place lookups, on compiled scores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/Compiler.h"
#include "score/PlaceLookup.h"
#include "score/ScoreView.h"

namespace {

// A quarter note at the default tempo (row 96) and tick multiplier (2).
constexpr int64_t kQuarter = 48 * 2 * 161;

CompiledScore compiled(const std::string& text)
{
    ScoreText score = makeScoreText({text.begin(), text.end()});
    return compileScore(score);
}

TEST(ScoreView, PartsAndEventsByName)
{
    const CompiledScore score = compiled("V2 YB Q 1 M P0A =40 NI V3 H 3' M R0A");
    struct Seen {
        uint8_t id;
        uint8_t tempo;
        uint8_t tickMultiplier;
        std::vector<uint8_t> durations;
    };
    std::vector<Seen> seen;
    std::vector<PartView> parts;
    for (const PartView part : partsOf(score.arena)) {
        parts.push_back(part);
        seen.push_back({part.id(), part.tempo(), part.tickMultiplier(), {}});
        for (const EventView event : part.events()) {
            seen.back().durations.push_back(event.duration());
        }
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].id, 0);
    EXPECT_EQ(seen[0].tempo, 0x60);
    EXPECT_EQ(seen[0].durations, std::vector<uint8_t>{48});
    EXPECT_EQ(parts[0].instrument(1), 1);  // YB on voice 2, which row 0 puts on channel 1
    EXPECT_EQ(seen[1].id, 0x0A);
    EXPECT_EQ(seen[1].tempo, 0x20);
    EXPECT_EQ(seen[1].tickMultiplier, 4);
    EXPECT_EQ(seen[1].durations, (std::vector<uint8_t>{95, 1}));  // H 3' is 95 units and a 1-unit rest
    // The replay plays its part's events, by the same offsets.
    EXPECT_EQ(seen[2].id, 0x0A);
    EXPECT_EQ(parts[2].eventsOffset(), parts[1].eventsOffset());
    EXPECT_TRUE(parts[2].soundsAs(parts[1]));
    EXPECT_FALSE(parts[1].soundsAs(parts[0]));
    const EventView note = parts[1].firstEvent();
    EXPECT_EQ(note.pitch(2), 42);  // 3 in up mode is F4, pitch index 1 + 3 * 12 + 5, on voice 3's channel
    EXPECT_NE(note.attack(2), 0);
    EXPECT_EQ(note.pitch(0), 0);
    EXPECT_TRUE(note.next().next().endsPart());
    // The implicit part's header and events stand where stored scores keep them.
    EXPECT_EQ(parts[0].header, ScoreLayout::kFirstPartHeader);
    EXPECT_EQ(parts[0].eventsOffset(), ScoreLayout::kFirstPartEvents);
}

TEST(PlaceLookup, EachAnswersAMissingBarFrameOrTextOneWay)
{
    // Bars 1 and 2 in the implicit part, part 01 holds bars 3 and 4 (a half
    // note), its replay bars 5 and 6; the replay's last M opens bar 7, which
    // holds no frame.
    const CompiledScore score = compiled("Q1 M Q2 M P01 Q3 M H4 M R01\n");
    ASSERT_EQ(score.barCount, 6);
    EXPECT_EQ(barStartFrame(score, 1), 0);
    EXPECT_EQ(barStartFrame(score, 5), 5 * kQuarter);
    EXPECT_EQ(barStartFrame(score, 6), 6 * kQuarter);
    for (const int64_t missing : {int64_t{0}, int64_t{-1}, int64_t{7}, int64_t{1000}}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(barStartFrame(score, missing), std::nullopt);
    }
    EXPECT_FALSE(firstPlaceOfBar(score, 0));
    EXPECT_FALSE(firstPlaceOfBar(score, 8));
    EXPECT_TRUE(firstPlaceOfBar(score, 7));  // a place, but no frame: no start

    const struct {
        int64_t frame;
        int32_t bar;
        std::size_t part;
    } frames[] = {{0, 1, 1}, {kQuarter - 1, 1, 1}, {kQuarter, 2, 1}, {5 * kQuarter - 1, 4, 2},
                  {5 * kQuarter, 5, 3}, {score.totalFrames - 1, 6, 3}, {score.totalFrames, 7, 3}, {score.totalFrames + 99, 7, 3}};
    for (const auto& c : frames) {
        SCOPED_TRACE(c.frame);
        const std::optional<ScorePlace> place = placeAtFrame(score, c.frame);
        ASSERT_TRUE(place);
        EXPECT_EQ(place->bar, c.bar);
        EXPECT_EQ(place->part, c.part);
    }

    const ScorePlace* replay = placeAtText(score, PlaceKind::part, 1, 25);
    ASSERT_NE(replay, nullptr);
    EXPECT_TRUE(replay->replay);
    EXPECT_EQ(replay->firstFrame, 5 * kQuarter);
    // The M of part 01 at its first pass, not inside the replay.
    const ScorePlace* bar = placeAtText(score, PlaceKind::barLine, 1, 18);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->bar, 4);
    EXPECT_EQ(placeAtText(score, PlaceKind::part, 1, 18), nullptr);  // an M is no part
    EXPECT_EQ(placeAtText(score, PlaceKind::barLine, 1, 2), nullptr);  // a note is no place
}

}  // namespace
