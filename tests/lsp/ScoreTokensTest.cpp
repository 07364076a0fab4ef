// The language server's tokens against the compiler's own trace of what it
// read: the same kinds and the same spans, on every score the project holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compiler/Compiler.h"
#include "lsp/ScoreTokens.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every score file of the examples, the fuzz seeds and the tests' fixtures.
std::vector<fs::path> storedScores()
{
    const fs::path root(CADENZOR_SOURCE_DIR);
    std::vector<fs::path> scores;
    for (const fs::path& folder : {root / "examples", root / "fuzz" / "corpus"}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            scores.push_back(entry.path());
        }
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / "tests")) {
        if (entry.path().extension() == ".cdz") {
            scores.push_back(entry.path());
        }
    }
    std::sort(scores.begin(), scores.end());
    return scores;
}

// Compares the two readings of `bytes`; the trace stops at a compile error,
// the server's tokens go on past it.
void expectSpansAgree(const std::vector<uint8_t>& bytes)
{
    ScoreText score = makeScoreText(bytes);
    const std::vector<ScoreToken> tokens = scanScore(score);
    const CompileResult result = compile(score, StartOption::none, Trace::tokens);
    ASSERT_LE(result.tokens.size(), tokens.size());
    if (result.score) {
        EXPECT_EQ(result.tokens.size(), tokens.size());
    }
    int64_t line = 1;
    std::size_t lineStart = 0;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < result.tokens.size(); ++i) {
        const TracedToken& traced = result.tokens[i];
        SCOPED_TRACE("token " + std::to_string(i) + " at byte " + std::to_string(traced.start));
        EXPECT_EQ(static_cast<int>(traced.kind), static_cast<int>(tokens[i].kind));
        EXPECT_EQ(traced.start, tokens[i].start);
        EXPECT_EQ(traced.end, tokens[i].end);
        EXPECT_EQ(traced.command, static_cast<uint8_t>(tokens[i].text[0]));
        for (; counted < traced.start; ++counted) {
            if (score.text[counted] == '\n') {
                ++line;
                lineStart = counted + 1;
            }
        }
        EXPECT_EQ(traced.line, line);
        EXPECT_EQ(traced.column, static_cast<int64_t>(traced.start - lineStart) + 1);
        if (::testing::Test::HasFailure()) {
            return;  // one disagreement is enough to read
        }
    }
}

TEST(TokenSpans, TheServersTokensAreWhatTheCompilerReadsInEveryStoredScore)
{
    const std::vector<fs::path> scores = storedScores();
    ASSERT_GT(scores.size(), 10u);
    for (const fs::path& path : scores) {
        SCOPED_TRACE(path.string());
        expectSpansAgree(bytesOf(path));
    }
}

TEST(TokenSpans, AgreeWhereACommandReadsAcrossLinesRepeatsOrStops)
{
    const char* const cases[] = {
        "V\n2 Q\n1 J\nAS\n123456789 M",  // line feeds inside commands belong to them
        "Q\n1 I.\n.2",                   // a duration gives back what follows it, line feeds and all
        "(V1 Q 1 2 M)2 V2 H 3 M",        // each token once, though read three times
        "P01 Q 1 M P V2 2 M R01 P\n3",   // ids, an anonymous part before a blank
        "M12/label / comment\nQ 1",      // a bar word that runs into a comment's /
        "K3# U+2 U-1 U3 L5 YB Z4 NI =A0 O3 <2 >1 JCT4 JERACE1B400C",
        "1#' 2&&\" -3%, +G; $' @ 5 _ 7 * G",
        "Q 1 2 K9# 3 4",                 // an error: the trace stops before it
        "Q 1 \xFF 2 3",                  // a 0xFF byte ends the score for both
        "Q\t1\r\n2 W:. 3 X",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const std::string bytes(text);
        expectSpansAgree({bytes.begin(), bytes.end()});
    }
}

}  // namespace
