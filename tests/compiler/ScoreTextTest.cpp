/*
 * Tests the reader that takes a score apart one character at a time, and the line and column its
 * errors report. The readers share one ScoreText, whose cursor, line number and line start have to
 * move together: an error's column is the cursor, already past the offending character, minus the
 * line start. The tests build a score from a string, step through it and look at what was read or
 * where it stopped; the last one also sets the counters by hand to get near the 32-bit limits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "compiler/ScoreText.h"
#include "failure/Failure.h"

namespace {

ScoreText scoreOf(const std::string& file)
{
    return makeScoreText({file.begin(), file.end()});
}

// Counts characters as nextChar returns them, so line feeds on the way are free: in the case of AB
// and CD on two lines, 4 steps go past the D.
void skip(ScoreText& score, int characters)
{
    for (int i = 0; i < characters; ++i) nextChar(score);
}

}  // namespace

TEST(ScoreText, ErrorsReportTheLineAndColumnOfTheCursor)
{
    const struct {
        const char* name;
        std::string file;
        std::function<void(ScoreText&)> read;
        int number, line, column;
    } cases[] = {
        {"fifth character of line 1", "ABCDX", [](ScoreText& s) { skip(s, 4); readHexDigit(s); }, 2, 1, 5},
        {"after an empty line", "A\n\nX", [](ScoreText& s) { skip(s, 1); readHexDigit(s); }, 2, 3, 1},
        {"a tab is one column", "\tX", [](ScoreText& s) { skip(s, 1); readHexDigit(s); }, 2, 1, 2},
        {"end of text: column 0, line after the last", "AB\nCD",
         [](ScoreText& s) { skip(s, 4); readHexDigit(s); }, 2, 3, 0},
        {"push-back at the end counts the last line feed again", "AB",
         [](ScoreText& s) { skip(s, 3); ungetChar(s); readHexDigit(s); }, 2, 3, 0},
        {"second digit of a hex byte", "P0\nZ", [](ScoreText& s) { skip(s, 1); readHexByte(s); }, 2, 2, 1},
        {"instrument letter out of range", "JF", [](ScoreText& s) { skip(s, 1); readInstrumentLetter(s); }, 3, 1, 2},
        {"instrument letter at the end", "J", [](ScoreText& s) { skip(s, 1); readInstrumentLetter(s); }, 3, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScoreText score = scoreOf(c.file);
        try {
            c.read(score);
            // Without this, a reader that accepted the character would pass unnoticed.
            ADD_FAILURE() << "no error raised";
        } catch (const CompileFailure& failure) {
            EXPECT_EQ(failure.number, c.number);
            EXPECT_EQ(failure.lineNumber, c.line);
            EXPECT_EQ(failure.column, c.column);
        }
    }
}

TEST(ScoreText, NextCharUpperCasesAndPassesOverLineFeeds)
{
    ScoreText score = scoreOf("a\n\n\nb\xE9");
    EXPECT_EQ(nextChar(score), 'A');
    EXPECT_EQ(peekChar(score), '\n');
    EXPECT_EQ(nextChar(score), 'B');  // four line feeds in one call
    EXPECT_EQ(score.lineNumber, 4);
    EXPECT_EQ(score.lineStart, 4u);
    EXPECT_EQ(nextChar(score), 0xE9);  // bytes above 0x7F are not folded
    EXPECT_EQ(nextChar(score), kEndMarker);
    EXPECT_EQ(nextChar(score), kEndMarker);
    // Reading at the end gives the marker again and leaves the cursor where it is.
    EXPECT_EQ(score.cursor, score.end);
}

TEST(ScoreText, AnFFByteInsideTheTextReadsAsTheEnd)
{
    // The literal is split because \xFF2 would be read as a single escape.
    ScoreText score = scoreOf("1\xFF" "2");
    EXPECT_EQ(nextChar(score), '1');
    EXPECT_EQ(nextChar(score), kEndMarker);
    // Unlike the real end, the byte is stepped over, so the text behind it can still be read.
    EXPECT_EQ(peekChar(score), '2');
}

TEST(ScoreText, UngetCharStepsBackOneByteAndNeverBeforeTheStart)
{
    ScoreText score = scoreOf("XY");
    ungetChar(score);
    EXPECT_EQ(score.cursor, 0u);
    EXPECT_EQ(nextChar(score), 'X');
    ungetChar(score);
    EXPECT_EQ(nextChar(score), 'X');
    EXPECT_EQ(nextChar(score), 'Y');
}

TEST(ScoreText, HexReadersAndInstrumentLetters)
{
    ScoreText score = scoreOf("af0\n1 9e");
    EXPECT_EQ(readHexByte(score), 0xAF);
    EXPECT_EQ(readHexByte(score), 0x01);  // split by a line break
    EXPECT_EQ(nextChar(score), ' ');
    EXPECT_EQ(readHexDigit(score), 9);
    // Letters count from A = 0, and the small e is folded to a capital.
    EXPECT_EQ(readInstrumentLetter(score), 4);
}

TEST(ScoreText, ReturnToPositionRestoresCursorLineAndLineStart)
{
    ScoreText score = scoreOf("(\n\n12)");
    nextChar(score);
    const TextPosition mark = markPosition(score);
    skip(score, 3);
    EXPECT_EQ(score.lineNumber, 3);
    returnToPosition(score, mark);
    EXPECT_EQ(score.cursor, 1u);
    EXPECT_EQ(score.lineStart, 0u);
    EXPECT_EQ(score.lineNumber, 1);
    EXPECT_EQ(nextChar(score), '1');
    EXPECT_EQ(score.lineNumber, 3);
}

// Texts of more than 2^31 lines or a line of more than 2^31 bytes: the counters
// go on past 32 bits. The counters start near the limit; what they count is real.
TEST(ScoreText, LinesAndColumnsCountPast32Bits)
{
    constexpr int64_t kLimit = INT32_MAX;
    ScoreText score = scoreOf("A\n\nX");
    score.lineNumber = kLimit;
    nextChar(score);
    try {
        readHexDigit(score);
        ADD_FAILURE() << "no error raised";
    } catch (const CompileFailure& failure) {
        EXPECT_EQ(failure.lineNumber, kLimit + 2);
        EXPECT_EQ(failure.column, 1);
    }
    EXPECT_EQ(markPosition(score).lineNumber, kLimit + 2);

    // An error at the end of a line of 2^31 + 4 bytes; only the cursor is looked at.
    ScoreText longLine;
    // A line start other than 0 shows that the column is a difference: the 7 cancels out and
    // 2147483652 remains.
    longLine.lineStart = 7;
    longLine.cursor = longLine.lineStart + (std::size_t{1} << 31) + 4;
    try {
        compileError(longLine, 3, ScoreRead::voice);
        ADD_FAILURE() << "no error raised";
    } catch (const CompileFailure& failure) {
        EXPECT_EQ(failure.number, 3);
        EXPECT_EQ(failure.column, (int64_t{1} << 31) + 4);
        EXPECT_EQ(failure.cursor, longLine.cursor);
    }
}
