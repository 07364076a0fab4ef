// The part list: the list head, the implicit part, P and R, headers filled at
// the close, the JSON dump, and an arena that grows.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "compiler/Parts.h"
#include "score/ScoreDump.h"
#include "tests/compiler/CompileRun.h"

namespace {

std::vector<int> idsOf(const Compiled& compiled)
{
    std::vector<int> ids;
    for (const Part& part : compiled.parts) ids.push_back(part.id);
    return ids;
}

std::string dumpOf(const std::string& text)
{
    return dumpScore(compile(text).arena);
}

}  // namespace

TEST(Parts, TheDumpListsEveryPartWithItsSettingsAndEvents)
{
    EXPECT_EQ(dumpOf("Q1"),
              "{\"parts\":[{\"id\":0,\"instrument\":[3,3,3,3,3],\"decay\":0,\"tickMultiplier\":2,\"tempo\":96,"
              "\"events\":[]},"
              "{\"id\":0,\"instrument\":[3,3,3,3,3],\"decay\":0,\"tickMultiplier\":2,\"tempo\":96,"
              "\"events\":[[48,[39,0,0,0,0],[2,0,0,0,0]]]}]}");
    EXPECT_EQ(dumpOf(""),
              "{\"parts\":[{\"id\":0,\"instrument\":[3,3,3,3,3],\"decay\":0,\"tickMultiplier\":2,\"tempo\":96,"
              "\"events\":[]},"
              "{\"id\":0,\"instrument\":[3,3,3,3,3],\"decay\":0,\"tickMultiplier\":2,\"tempo\":96,\"events\":[]}]}");
    // a replay lists the events it plays, under its own settings
    EXPECT_EQ(dumpOf("P01 Q1 V2 YA R01 =40 Z1 JBT7"),
              "{\"parts\":[{\"id\":0,\"instrument\":[3,3,3,3,3],\"decay\":0,\"tickMultiplier\":2,\"tempo\":96,"
              "\"events\":[]},"
              "{\"id\":0,\"instrument\":[3,3,3,3,3],\"decay\":0,\"tickMultiplier\":2,\"tempo\":96,\"events\":[]},"
              "{\"id\":1,\"instrument\":[3,0,3,3,3],\"decay\":0,\"tickMultiplier\":2,\"tempo\":96,"
              "\"events\":[[48,[39,0,0,0,0],[2,0,0,0,0]]]},"
              "{\"id\":1,\"instrument\":[3,3,0,3,3],\"decay\":7,\"tickMultiplier\":2,\"tempo\":32,"
              "\"events\":[[48,[39,0,0,0,0],[2,0,0,0,0]]]}]}");
}

TEST(Parts, TheArenaLayoutStartsWithTheListHeadAndTheImplicitPart)
{
    const Compiled compiled = compile("Q1 P02 2");
    const std::vector<uint8_t>& a = compiled.arena.bytes;
    EXPECT_EQ(loadLink(compiled.arena, 0), 31u);  // list head -> implicit part
    EXPECT_EQ(loadLink(compiled.arena, 4), 20u);
    EXPECT_EQ(a[20], 0);                          // the list head's terminator
    EXPECT_EQ(loadLink(compiled.arena, 31 + 4), 51u);
    EXPECT_EQ(a[51], 48);                         // the implicit part's one event, then its terminator
    EXPECT_EQ(a[62], 0);
    EXPECT_EQ(loadLink(compiled.arena, 31), 73u);  // then the slot reserved for part 02
    EXPECT_EQ(a[73 + 8], 2);
    EXPECT_EQ(loadLink(compiled.arena, 73 + 4), 93u);
    EXPECT_EQ(loadLink(compiled.arena, 73), 0u);
    EXPECT_EQ(compiled.arena.eventWrite, 93u + 11 + 11 + 20);
}

TEST(Parts, PartsAndReplaysFollowInTextOrder)
{
    const struct {
        std::string text;
        std::vector<int> ids;
    } cases[] = {
        {"", {0, 0}},
        {"P01 1", {0, 0, 1}},
        {"P 1 P\t1 P\n1 P00 1", {0, 0, 0, 0, 0, 0}},
        {"p0a 1 r0A", {0, 0, 10, 10}},
        {"PFF 1 RFF", {0, 0, 255, 255}},
        {"P01 1 R01 P02 R01 R02", {0, 0, 1, 1, 2, 2, 2}},  // a replay carries the id of the last P
        {"1 P", {0, 0, 0}},                                // P at the end sees the appended line feed
        {"P0\n1V1 1", {0, 0, 1}},
        {"P01 1 (P 2 R01)1", {0, 0, 1, 0, 0, 0, 0}},  // anonymous parts and replays may repeat
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(idsOf(compile(c.text)), c.ids);
    }
}

TEST(Parts, WrongPartReferencesAreError4AndBadIdsError2)
{
    expectErrors({
        {"P01 1 P01", {4, 1, 9}}, {"R00", {4, 1, 3}},    {"R01", {4, 1, 3}},    {"P01 R02", {4, 1, 7}},
        {"P00 R00", {4, 1, 7}},   {"(P01 1)1", {4, 1, 4}}, {"PV", {2, 1, 2}},    {"P0", {2, 2, 0}},
        {"P\xFF", {2, 1, 2}},     {"P0\xFF", {2, 1, 3}}, {"R", {2, 2, 0}},      {"R1", {2, 2, 0}},
        {"P\r\n", {2, 1, 2}},
    });
    // the earlier part is closed before the duplicate is found
    try {
        compile("P01 Q1 P01");
        ADD_FAILURE() << "no error";
    } catch (const CompileFailure& failure) {
        EXPECT_EQ(failure.number, 4);
    }
}

TEST(Parts, HeadersTakeTheSettingsInForceWhenTheirPartCloses)
{
    const Compiled compiled = compile("Q1 =40 V2 YA NI JAT5 Z1 P01 2 =FF R01 V3 YB Z0 P Z6");
    ASSERT_EQ(compiled.parts.size(), 5u);
    const Part& implicit = compiled.parts[1];
    EXPECT_EQ(implicit.tempo, 32);
    EXPECT_EQ(implicit.tickMultiplier, 4);
    EXPECT_EQ(implicit.decay, 5);
    EXPECT_EQ(implicit.instrument, (std::array<int, 5>{3, 3, 0, 3, 3}));  // V2 on channel 2 under row 1
    EXPECT_EQ(implicit.events[0].pitch, (std::array<int, 5>{39, 0, 0, 0, 0}));
    EXPECT_EQ(compiled.parts[2].tempo, 127);  // a tempo in the middle of a part sets all of it
    const Part& replay = compiled.parts[3];
    EXPECT_EQ(replay.events, compiled.parts[2].events);
    EXPECT_EQ(replay.eventsPosition, compiled.parts[2].eventsPosition);  // shared, not copied
    EXPECT_EQ(replay.instrument, (std::array<int, 5>{3, 0, 1, 3, 3}));
    EXPECT_EQ(compiled.parts[4].instrument, (std::array<int, 5>{3, 3, 0, 1, 3}));  // row 6 at the end
    // the list head keeps the settings at the start
    EXPECT_EQ(compiled.parts[0].tempo, 96);
    EXPECT_EQ(compiled.parts[0].instrument, (std::array<int, 5>{3, 3, 3, 3, 3}));
}

TEST(Parts, NotesAfterAReplayAreNeverPlayedButPassThroughTheMerge)
{
    const Compiled compiled = compile("P01 Q1 R01 5 M 3 P 3");
    ASSERT_EQ(compiled.parts.size(), 5u);
    for (const Part& part : compiled.parts) {
        for (const Event& event : part.events) EXPECT_NE(event.pitch[0], 46);
    }
    // the unplayed 3 set lastPitch, so the last part's 3 is a held note
    EXPECT_EQ(compiled.parts[4].events, (std::vector<Event>{{48, {42, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}}));
    // they still take arena space: part 01's event and terminator, the replay's
    // header slot, the two unplayed events and their terminator, the next slot
    EXPECT_EQ(compiled.parts[3].eventsPosition, compiled.parts[2].eventsPosition);
    EXPECT_EQ(compiled.parts[4].eventsPosition, compiled.parts[2].eventsPosition + 22 + 20 + 33 + 20);
}

TEST(Parts, FindPartReturnsTheFirstClosedPartWithTheId)
{
    const Compiled compiled = compile("P01 1 P 2 R01");
    EXPECT_EQ(findPart(compiled.state, 1), 62u);  // not the replay's header, which carries id 1 too
    EXPECT_EQ(findPart(compiled.state, 0), 0u);
    EXPECT_EQ(findPart(compiled.state, 2), std::nullopt);
}

// Thousands of parts, each replayed as often: a lookup that walked the list
// would take minutes here, an index well under a second, so a generous
// deadline tells a hang from a result.
TEST(Parts, ManyReplaysOfAPartBehindManyPartsAllPlayTheFirstPartWithTheId)
{
    constexpr int kRepeats = 20000;  // each (...)F makes 16 parts
    auto text = std::make_shared<std::string>();
    for (int i = 0; i < kRepeats; ++i) *text += "(P )F ";
    *text += "P01 Q1\n";
    for (int i = 0; i < kRepeats; ++i) *text += "(R01)F ";
    std::packaged_task<Compiled()> task([text] { return compile(*text); });
    std::future<Compiled> result = task.get_future();
    std::thread(std::move(task)).detach();  // left running should it hang; the process ends it
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const Compiled compiled = result.get();
    const std::size_t anonymous = 2 + 16 * kRepeats;
    ASSERT_EQ(compiled.parts.size(), anonymous + 1 + 16 * kRepeats);
    const Part& first = compiled.parts[anonymous];
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(first.events, (std::vector<Event>{{48, {39, 0, 0, 0, 0}, {2, 0, 0, 0, 0}}}));
    for (std::size_t i = anonymous + 1; i < compiled.parts.size(); ++i) {
        ASSERT_EQ(compiled.parts[i].eventsPosition, first.eventsPosition) << "part " << i;
    }
}

TEST(Parts, TheArenaGrowsForLongScores)
{
    std::string score = "X";
    for (int i = 0; i < 6000; ++i) score += "1 2 M ";
    score += "P (1 2 P )F";
    const Compiled compiled = compile(score);
    EXPECT_GT(compiled.arena.eventWrite, kArenaInitialBytes);
    ASSERT_EQ(compiled.parts.size(), 2u + 1 + 16);
    ASSERT_EQ(compiled.parts[1].events.size(), 12000u);
    EXPECT_EQ(compiled.parts[1].events.back(), (Event{3, {41, 0, 0, 0, 0}, {2, 0, 0, 0, 0}}));
    EXPECT_EQ(compiled.parts[17].events.size(), 2u);
    EXPECT_TRUE(compiled.parts.back().events.empty());
}

TEST(Parts, AByte0xFFInsideTheTextEndsTheScoreLikeItsEnd)
{
    const Compiled compiled = compile("Q1 P01 2\xFF 3 P02 V9");
    EXPECT_EQ(idsOf(compiled), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(compiled.parts[2].events, (std::vector<Event>{{48, {41, 0, 0, 0, 0}, {2, 0, 0, 0, 0}}}));
    EXPECT_EQ(pitchesOf("Q1 / a comment\xFF\n2"), (std::vector<int>{39}));
    EXPECT_EQ(pitchesOf("Q1 M\xFF\n2"), (std::vector<int>{39}));
}
