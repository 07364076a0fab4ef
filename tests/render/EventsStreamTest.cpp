// The events dump handed over part by part, read back as JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "score/ScoreDump.h"
#include "tests/render/RenderFixture.h"

namespace {

// 561 bytes: a part of 16 passes over 185 notes and their rests, and 800
// replays of it, which dump as 43 MB of JSON.
std::string manyReplays()
{
    std::string text = "P01 (";
    while (text.size() < 561 - 208) text += "1' ";
    text += ")F (";
    for (int i = 0; i < 50; ++i) text += "R01 ";
    text += ")F";
    text.resize(561, ' ');
    return text;
}

CompiledScore compiled(const std::string& text)
{
    ScoreText score = makeScoreText({text.begin(), text.end()});
    return compileScore(score, StartOption::none);
}

}  // namespace

TEST(EventsStream, EachPieceAfterTheOpeningIsOnePartAndTheyMakeTheWholeDump)
{
    const CompiledScore score = compiled("P01 V1 Q 1 2 M 3' 4 P02 V2 H 5 R01 R02");
    std::vector<std::string> pieces;
    EXPECT_TRUE(dumpScore(score.arena, [&pieces](const std::string& piece) {
        pieces.push_back(piece);
        return true;
    }));
    ASSERT_EQ(pieces.size(), 2u + 6u);  // the list head, the implicit part, two parts and two replays
    EXPECT_EQ(pieces.front(), "{\"parts\":[");
    EXPECT_EQ(pieces.back(), "]}");

    std::string whole;
    std::vector<nlohmann::json> parts;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        whole += pieces[i];
        if (i == 0 || i + 1 == pieces.size()) continue;
        parts.push_back(nlohmann::json::parse(pieces[i].substr(i == 1 ? 0 : 1)));
        EXPECT_EQ(pieces[i].front(), i == 1 ? '{' : ',');
    }
    EXPECT_EQ(whole, dumpScore(score.arena));
    const nlohmann::json read = nlohmann::json::parse(whole);
    ASSERT_EQ(read["parts"].size(), 6u);
    EXPECT_EQ(read["parts"][2], parts[2]);
    EXPECT_EQ(parts[2]["id"], 1);
    EXPECT_EQ(parts[4]["id"], parts[3]["id"]);        // a replay carries the id of the last P
    EXPECT_EQ(parts[4]["events"], parts[2]["events"]);  // and lists the events it plays
    EXPECT_EQ(parts[5]["events"], parts[3]["events"]);
    EXPECT_EQ(parts[3]["events"][0][0], 96);  // H: 96 units
    EXPECT_EQ(parts[3]["events"][0][1], nlohmann::json::parse("[0,46,0,0,0]"));

    // A writer that refuses a piece gets no further one.
    int calls = 0;
    EXPECT_FALSE(dumpScore(score.arena, [&calls](const std::string&) { return ++calls < 3; }));
    EXPECT_EQ(calls, 3);
}

TEST(EventsStream, ADumpFarLargerThanItsScoreIsWrittenWithinAFewMegabytes)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under a limit of virtual memory";
#endif
    const std::string text = manyReplays();
    ASSERT_EQ(text.size(), 561u);
    const std::string path = writeTemporaryFile("replays.cdz", text);
    const std::string events = directoryOf(path) + "/events.json";
    // Less memory than the whole dump would take, with room for the program and its libraries.
    ProgramRun run;
    run.arguments = {"/bin/sh", "-c", "ulimit -v 60000; exec \"$0\" \"$@\"", CADENZOR_RENDER_BINARY, path, "--events",
                     events};
    run.withTerminal = false;
    const ProgramResult result = runProgram(run);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    const std::string written = readFile(events);
    EXPECT_GT(written.size(), 40u << 20);
    EXPECT_TRUE(written == dumpScoreWithPlaces(compiled(text)) + "\n");
    std::filesystem::remove_all(directoryOf(path));
}

TEST(EventsStream, ThePlacesTieEachPartAndBarToItsTextAndItsTime)
{
    // Bar 1 is two quarters (30912 frames), bar 2 one; the replay follows P02 and plays P01.
    const CompiledScore score = compiled("P01 Q 1 2 M\nP02 Q 3 M\nR01\n");
    const std::string whole = dumpScoreWithPlaces(score);
    const std::string parts = dumpScore(score.arena);
    // The parts keep their bytes: the places and the length follow them inside the same object.
    ASSERT_EQ(whole.compare(0, parts.size() - 1, parts, 0, parts.size() - 1), 0) << whole;
    EXPECT_EQ(whole.substr(parts.size() - 1, 11), ",\"places\":[");

    const nlohmann::json read = nlohmann::json::parse(whole);
    EXPECT_EQ(read["parts"], nlohmann::json::parse(parts)["parts"]);
    EXPECT_EQ(read["parts"][4]["id"], 2);  // the replay's header still carries the last P's id
    const nlohmann::json null;
    struct Expected {
        const char* kind;
        int bar, part, id;
        nlohmann::json replays;
        int line, column;
        int64_t frame;
        double seconds;
    };
    const std::vector<Expected> expected{
        {"part", 1, 1, 0, null, 1, 1, 0, 0.0},  // the implicit part, empty
        {"part", 1, 2, 1, null, 1, 1, 0, 0.0},
        {"bar", 2, 2, 1, null, 1, 11, 30912, 1.401905},
        {"part", 2, 3, 2, null, 2, 1, 30912, 1.401905},
        {"bar", 3, 3, 2, null, 2, 9, 46368, 2.102857},
        {"part", 3, 4, 1, 2, 3, 1, 46368, 2.102857},
        {"bar", 4, 4, 1, 2, 1, 11, 77280, 3.504762},  // the replay's M is P01's, at the end: no bar starts
    };
    const nlohmann::json& places = read["places"];
    ASSERT_EQ(places.size(), expected.size()) << places;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        const nlohmann::json want = {{"kind", e.kind}, {"bar", e.bar},   {"part", e.part},   {"id", e.id},
                                     {"replays", e.replays}, {"line", e.line}, {"column", e.column},
                                     {"frame", e.frame},    {"seconds", e.seconds}};
        EXPECT_EQ(places[i], want) << "place " << i;
    }
    EXPECT_EQ(read["frames"], 77280);
    EXPECT_EQ(read["bars"], 3);
    EXPECT_EQ(read["frames"], score.totalFrames);
}
