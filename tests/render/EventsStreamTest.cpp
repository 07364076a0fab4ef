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
    EXPECT_TRUE(written == dumpScore(compiled(text).arena) + "\n");
    std::filesystem::remove_all(directoryOf(path));
}
