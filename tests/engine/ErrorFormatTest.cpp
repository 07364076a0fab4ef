// The editor-style error report, from failures raised by the real score cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/Compiler.h"
#include "engine/ErrorFormat.h"

namespace {

struct Reported {
    ScoreText score;
    CompileFailure failure;
};

// Reads `before` characters with nextChar, then asks for a hex digit, which
// fails where the text does not have one, just as a command would.
Reported failAfter(const std::string& text, int before)
{
    Reported reported{makeScoreText({text.begin(), text.end()}), {}};
    for (int i = 0; i < before; ++i) {
        nextChar(reported.score);
    }
    // Only the hex read is guarded: a CompileFailure from the skipping loop escapes and fails the
    // test instead of passing for the expected one.
    try {
        readHexDigit(reported.score);
    } catch (const CompileFailure& failure) {
        reported.failure = failure;
        return reported;
    }
    // ADD_FAILURE records the failure and carries on, as a function that returns a value needs;
    // the fatal ASSERT macros compile only in void functions.
    ADD_FAILURE() << "no error raised for " << text;
    return reported;
}

struct FormatCase {
    const char* name;
    std::string text;
    // Counts bytes, leaving out line feeds, which nextChar passes over: in the case after an empty
    // line, eight calls end with the V of VG, so the G at column 7 fails.
    int before;
    std::string expected;  // % stands for the error's message
};

void expectReports(const std::vector<FormatCase>& cases)
{
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Reported reported = failAfter(c.text, c.before);
        std::string expected = c.expected;
        // Taking the message from compileErrorMessage leaves the table to check layout alone. Each
        // expected text needs a %, since find would otherwise give npos and replace would throw
        // std::out_of_range.
        expected.replace(expected.find('%'), 1, compileErrorMessage(reported.score, reported.failure));
        EXPECT_EQ(formatCompileError("s.cdz", reported.score, reported.failure), expected);
    }
}

}  // namespace

TEST(ErrorFormat, LineColumnSourceAndCaret)
{
    // The reported column counts bytes, while the caret is placed by what is shown: after a
    // two-byte letter the G is column 6, yet only four spaces precede the caret.
    const std::vector<FormatCase> cases{
        {"first line", "V1 QX", 4, "s.cdz:1:5: error 2: %\nV1 QX\n    ^\n"},
        {"after an empty line", "V1\n\nQ1 2 VG\n", 8, "s.cdz:3:7: error 2: %\nQ1 2 VG\n      ^\n"},
        {"tabs stay tabs under the line", "\tV\tG", 3, "s.cdz:1:4: error 2: %\n\tV\tG\n\t \t^\n"},
        {"a carriage return shows as a space", "M\r VG", 4, "s.cdz:1:5: error 2: %\nM  VG\n    ^\n"},
        {"a multi-byte character is one column wide", "M\xC3\xA9 VG", 5,
         "s.cdz:1:6: error 2: %\nM\xC3\xA9 VG\n    ^\n"},
        {"the line ends at its line feed", "V1 QX 1 2\nV2 3", 4, "s.cdz:1:5: error 2: %\nV1 QX 1 2\n    ^\n"},
        {"end of a text without a final line feed", "V1 V", 4, "s.cdz:1:5: error 2: %\nV1 V\n    ^\n"},
        {"end after blank lines points at the last character", "1 2\nV1 V\n\n\n", 7,
         "s.cdz:2:5: error 2: %\nV1 V\n    ^\n"},
        {"end of a one-character score", "V", 1, "s.cdz:1:2: error 2: %\nV\n ^\n"},
        // C1 controls, which a terminal acts on as it does on C0: one space each.
        {"a C1 character in UTF-8 shows as one space", "M\xC2\x9B VG", 5, "s.cdz:1:6: error 2: %\nM  VG\n    ^\n"},
        {"a lone 0x9B shows as a space", "M\x9B VG", 4, "s.cdz:1:5: error 2: %\nM  VG\n    ^\n"},
        {"the same byte inside a character stays", "M\xE2\x80\x9C VG", 6,
         "s.cdz:1:7: error 2: %\nM\xE2\x80\x9C VG\n    ^\n"},
    };
    expectReports(cases);
}

TEST(ErrorFormat, ALongLineIsQuotedAroundTheColumnBetweenElisionMarks)
{
    std::string digits;
    while (digits.size() < 200) digits += "0123456789";
    // Away from both ends the quote is 80 bytes, starting 40 before the error. For the X at index
    // 100 it covers 60 to 139, and the caret gets 40 spaces plus 3 for the leading dots.
    std::string middle = digits;
    middle[100] = 'X';
    std::string nearStart = digits;
    nearStart[10] = 'X';
    // Here the start would be 201 - 40 = 161, the second byte of a letter, so the quote begins at
    // 162 and has 79 bytes. Before the X it shows 19 accented letters and an M, which with the
    // dots makes 23 spaces.
    std::string accented;
    for (int i = 0; i < 100; ++i) accented += "\xC3\xA9";
    accented += "MX" + std::string(100, 'M');
    const std::vector<FormatCase> cases{
        {"in the middle", middle, 100,
         "s.cdz:1:101: error 2: %\n..." + middle.substr(60, 80) + "...\n" + std::string(43, ' ') + "^\n"},
        {"near the start", nearStart, 10,
         "s.cdz:1:11: error 2: %\n" + nearStart.substr(0, 80) + "...\n" + std::string(10, ' ') + "^\n"},
        {"at the end of the text", digits + "V", 201,
         "s.cdz:1:202: error 2: %\n..." + (digits + "V").substr(121, 80) + "\n" + std::string(83, ' ') + "^\n"},
        {"cut between characters", accented, 201,
         "s.cdz:1:202: error 2: %\n..." + accented.substr(162, 79) + "...\n" + std::string(23, ' ') + "^\n"},
    };
    expectReports(cases);
}

TEST(ErrorFormat, EndOfTextIsColumnZeroForThePlayerButNotForEditors)
{
    const Reported reported = failAfter("1 2\nV1 V\n", 7);
    // What the player reports: the line after the text, column 0.
    EXPECT_EQ(reported.failure.lineNumber, 4);
    EXPECT_EQ(reported.failure.column, 0);
    const ErrorPlace place = errorPlace(reported.score, reported.failure);
    EXPECT_EQ(place.line, 2);
    EXPECT_EQ(place.column, 5);
    // A byte offset into the text: the first line with its line feed fills 0 to 3.
    EXPECT_EQ(place.lineStart, 4u);
}

TEST(ErrorFormat, NotesFollowTheErrorAndShowTheirOwnLineWhenElsewhere)
{
    const std::string text = "Q 1\nM/ the end\n";
    ScoreText score = makeScoreText({text.begin(), text.end()});
    const CompileResult result = compile(score);
    ASSERT_TRUE(result.failure) << "no error raised";
    {
        // The warnings passed last become the notes. The n of "end" has been read as the command
        // N, which refuses the d at column 10, while the note points back to column 2.
        EXPECT_EQ(formatCompileError("s.cdz", score, *result.failure, result.warnings),
                  "s.cdz:2:10: error 3: N takes H, Q, I, S or T, found 'd'\n"
                  "M/ the end\n"
                  "         ^\n"
                  "s.cdz:2:2: note: the M before it passes over its word, '/' included, so the comment after it is "
                  "read as notes and commands; leave a space between M and /\n"
                  "M/ the end\n"
                  " ^\n");
    }
}
