// A score error seen through the built player, as a user sees it.
#include <gtest/gtest.h>

#include "player/Banner.h"
#include "player/FailureReport.h"
#include "tests/support/ProgramRun.h"

TEST(ScoreErrorProgram, ShowsBannerAndEchoThenTheErrorAndExit3)
{
    const std::string score = writeTemporaryFile("bad.cdz", "Q1 2 3 M\r\n\tV7 1\r\n");
    ProgramRun run;
    run.arguments = {CADENZOR_BINARY, score};
    run.environment = diskDriverEnvironment("/dev/null", 0);
    const ProgramResult result = runProgram(run);
    // the loaded text ends with a line feed of its own: one more empty line
    EXPECT_EQ(result.terminal, std::string(kBanner) + "Q1 2 3 M\r\n\tV7 1\r\n\r\n\r\n");
    EXPECT_EQ(result.standardOutput, "\nerror 3 near line:2 col:3\n\n\nexit(3)\n");
    EXPECT_EQ(result.exitCode, 3);
}

// Past 2^31 lines or columns the report keeps its form and shows the numbers in full.
TEST(ScoreErrorProgram, TheReportShowsLinesAndColumnsPast32BitsInFull)
{
    const CompileFailure failure{3, (int64_t{1} << 31) + 1, (int64_t{1} << 32) + 5, 0, 0};
    EXPECT_EQ(errorReport(failure), "\nerror 3 near line:2147483649 col:4294967301\n\n");
}
