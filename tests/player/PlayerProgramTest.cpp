// The built player, run on a terminal of its own: what the terminal shows and
// what standard output receives are compared apart, byte for byte.
#include <gtest/gtest.h>

#include "player/Banner.h"
#include "tests/support/ProgramRun.h"

namespace {

const std::string kBannerBytes(kBanner);

// Scores play through the audio layer's file driver into /dev/null: no sound device is needed, and the
// bytes played are checked elsewhere.
ProgramResult runPlayer(std::vector<std::string> arguments, bool withTerminal = true, std::string input = "")
{
    arguments.insert(arguments.begin(), CADENZOR_BINARY);
    ProgramRun run;
    run.arguments = arguments;
    run.withTerminal = withTerminal;
    run.standardInput = input;
    run.environment = diskDriverEnvironment("/dev/null", 0);
    return runProgram(run);
}

}  // namespace

TEST(PlayerProgram, BannerIsTheFirstLineThenTheSecondThenABlankLine)
{
    EXPECT_EQ(kBannerBytes.substr(0, 22), "Cadenzor/PC v1.3 22K\r\n");
    EXPECT_EQ(kBannerBytes.back(), '\n');
    EXPECT_EQ(kBannerBytes.substr(kBannerBytes.size() - 3), "\r\n\n");
}

TEST(PlayerProgram, CommandLineFailuresShowTheBannerThenExitLine1)
{
    // Standard output and the terminal are as they always were; the reason goes to standard error.
    const std::string usage = "cadenzor: usage: cadenzor [-p | -o] SCORE\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> commandLines{
        {{}, usage},
        {{"a", "b", "c"}, usage},
        {{"-x", "score"}, "cadenzor: unknown option -x: usage: cadenzor [-p | -o] SCORE\n"},
        {{"p", "score"}, usage},
        {{"-", "score"}, "cadenzor: unknown option -: usage: cadenzor [-p | -o] SCORE\n"},
        {{"-p"}, "cadenzor: cannot read the score -p: No such file or directory\n"},
        {{"/nonexistent.cdz"}, "cadenzor: cannot read the score /nonexistent.cdz: No such file or directory\n"},
        {{"/tmp"}, "cadenzor: cannot read the score /tmp: it is a directory\n"}};
    for (const auto& [arguments, reason] : commandLines) {
        SCOPED_TRACE(arguments.empty() ? "(none)" : arguments.front());
        const ProgramResult result = runPlayer(arguments);
        EXPECT_EQ(result.terminal, kBannerBytes);
        EXPECT_EQ(result.standardOutput, "\nexit(1)\n");
        EXPECT_EQ(result.standardError, reason);
        EXPECT_EQ(result.exitCode, 1);
    }
}

TEST(PlayerProgram, WithoutATerminalTheBannerIsDroppedSilently)
{
    const ProgramResult result = runPlayer({}, false);
    EXPECT_EQ(result.standardOutput, "\nexit(1)\n");
    EXPECT_EQ(result.standardError, "cadenzor: usage: cadenzor [-p | -o] SCORE\n");
    EXPECT_EQ(result.exitCode, 1);
}

TEST(PlayerProgram, EchoesTheScoreOnTheTerminalAndEndsSilently)
{
    const std::string score = writeTemporaryFile("echo.cdz", "/ a comment\r\n/ another\r\n");
    for (const char* option : {"-P", "/o"}) {
        const ProgramResult result = runPlayer({option, score});
        EXPECT_EQ(result.terminal, kBannerBytes + "/ a comment\r\n/ another\r\n\r\n\r\n");
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.exitCode, 0);
    }
}

TEST(PlayerProgram, ReadsAScoreFromAPipe)
{
    const ProgramResult result = runPlayer({"/dev/stdin"}, true, "/ piped\r\n/ score");
    EXPECT_EQ(result.terminal, kBannerBytes + "/ piped\r\n/ score\r\n\r\n");
    EXPECT_EQ(result.exitCode, 0);
}
