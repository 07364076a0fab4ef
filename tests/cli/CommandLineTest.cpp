// The command line the companion programs share: how it reports a mistake,
// --help and --version, and the start options.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "failure/Failure.h"
#include "tests/support/ProgramRun.h"

namespace {

// What one parse left behind. When `ended` is set, `option`, `count` and `level` may still hold
// their defaults, because they are read only after the parse itself has succeeded.
struct Parsed {
    std::optional<ExitRequest> ended;  // empty when the arguments were taken
    StartOption option = StartOption::none;
    std::string standardOutput;
    std::string score;
    std::vector<std::string> voices;  // each --voice as given
    int64_t count = 0;                // --count, read as a whole number 1..9
    double level = 0;                 // --level, read as a decimal -6..6
};

// Parses `arguments` as a program named "demo" with a version flag and the start options.
Parsed parse(std::vector<const char*> arguments)
{
    // CLI11 takes the first argument as the program's name and parses from the second, so the
    // cases list only what a user would type after it.
    arguments.insert(arguments.begin(), "demo");
    CLI::App app{"A demonstration.", "demo"};
    app.set_version_flag("--version", "demo 9.9");
    // The flags and the strings below are bound to the app by reference and written during the
    // parse, so they must live until the last use of `app`.
    StartOptionFlags flags;
    addStartOptionFlags(app, flags);
    Parsed parsed;
    std::string from;
    std::string count;
    std::string level;
    app.add_option("SCORE", parsed.score, "the score")->required();
    app.add_option("--from", from, "start")->option_text("BAR");
    app.add_option("-c,--count", count, "how many")->option_text("N");
    app.add_option("--level", level, "how loud")->option_text("DB");
    addRepeatedOption(app, "--voice", parsed.voices, "one voice")->option_text("V");
    // Capturing starts before the parse, since --help and --version print during it. GoogleTest
    // allows one capture at a time, so a refusal is caught below and the capture ended before
    // returning.
    testing::internal::CaptureStdout();
    try {
        parseCommandLine(app, static_cast<int>(arguments.size()), arguments.data());
        parsed.option = startOptionOf(app, flags);
        // An empty string stands for an option that was not given. The conversion is inside the
        // try because a number out of range is refused with an ExitRequest too, as a bad option
        // is.
        if (!count.empty()) parsed.count = wholeNumberOption(app, "--count", count, 1, 9, "a count");
        if (!level.empty()) parsed.level = decimalOption(app, "--level", level, -6, 6, "decibels");
    } catch (const ExitRequest& request) {
        // --help and --version arrive here as well, with code 0, so a set `ended` alone does not
        // mean a mistake.
        parsed.ended = request;
    }
    parsed.standardOutput = testing::internal::GetCapturedStdout();
    return parsed;
}

}  // namespace

// The short and the long form work on either side of the score, and no flag at all is a valid
// choice. Two different start options are refused with code 1, even with the score between them.
TEST(CompanionCommandLine, OneStartOptionAtMost)
{
    const struct {
        std::vector<const char*> arguments;
        StartOption option;
    } cases[] = {{{"score"}, StartOption::none},
                 {{"score", "-p"}, StartOption::piano},
                 {{"--piano", "score"}, StartOption::piano},
                 {{"score", "--organ"}, StartOption::organ}};
    for (const auto& c : cases) {
        const Parsed parsed = parse(c.arguments);
        EXPECT_FALSE(parsed.ended.has_value());
        EXPECT_EQ(parsed.option, c.option);
    }
    const Parsed both = parse({"-p", "score", "--organ"});
    ASSERT_TRUE(both.ended.has_value());
    EXPECT_EQ(both.ended->code, 1);
    EXPECT_EQ(both.ended->reason, "give --piano or --organ, not both, as the player takes one option\n"
                                  "Try 'demo --help' for more information.");
}

// Checks only that the reason names the bad option and closes with the hint; the exact wording is
// held by the table of refusals further down.
TEST(CompanionCommandLine, AMistakeSaysWhatAndPointsToTheProgramsHelp)
{
    const Parsed parsed = parse({"score", "--bogus"});
    ASSERT_TRUE(parsed.ended.has_value());
    EXPECT_EQ(parsed.ended->code, 1);
    EXPECT_NE(parsed.ended->reason.find("--bogus"), std::string::npos) << parsed.ended->reason;
    const std::string hint = "\nTry 'demo --help' for more information.";
    EXPECT_EQ(parsed.ended->reason.substr(parsed.ended->reason.size() - hint.size()), hint);
    // The message travels in the ExitRequest, so standard output stays empty on a mistake and a
    // caller that pipes it gets no stray text.
    EXPECT_EQ(parsed.standardOutput, "");
}

// Both end through an ExitRequest like a mistake, but with code 0 and their text on standard
// output. The help is matched by pieces, as its layout comes from CLI11, and the version to the
// last byte.
TEST(CompanionCommandLine, HelpAndVersionGoToStandardOutputAndEndWithCodeZero)
{
    const Parsed help = parse({"--help"});
    ASSERT_TRUE(help.ended.has_value());
    EXPECT_EQ(help.ended->code, 0);
    EXPECT_NE(help.standardOutput.find("Usage: demo"), std::string::npos) << help.standardOutput;
    EXPECT_NE(help.standardOutput.find("--organ"), std::string::npos) << help.standardOutput;

    const Parsed version = parse({"--version"});
    ASSERT_TRUE(version.ended.has_value());
    EXPECT_EQ(version.ended->code, 0);
    EXPECT_EQ(version.standardOutput, "demo 9.9\n");
}

TEST(CompanionCommandLine, EveryRefusalIsInTheProjectsWords)
{
    // The number cases cover different ways to fail: 0 is below the range, 3x has a tail, twenty
    // nines do not fit 64 bits, nan compares false with both bounds, and ' 1' starts with a blank.
    // Each is quoted back as typed.
    const struct {
        std::vector<const char*> arguments;
        std::string reason;  // before the pointer to --help
    } cases[] = {
        {{}, "no score given: name a score file, or - to read it from standard input"},
        {{"score", "--bogus"}, "unknown option --bogus"},
        {{"score", "other"}, "one score at a time: other is one too many"},
        {{"score", "--from"}, "--from needs a value: --from BAR"},
        {{"score", "--from", "1", "--from", "2"}, "--from may be given once"},
        {{"score", "--from=1", "--from", "2"}, "--from may be given once"},
        {{"score", "--from", ""}, "--from needs a value, not an empty one"},
        {{"score", "--count", "0"}, "--count takes a count from 1 to 9, not '0'"},
        {{"score", "-c", "abc"}, "--count takes a count from 1 to 9, not 'abc'"},
        {{"score", "-c", "3x"}, "--count takes a count from 1 to 9, not '3x'"},
        {{"score", "--count", "99999999999999999999"}, "--count takes a count from 1 to 9, not '99999999999999999999'"},
        {{"score", "--level", "nan"}, "--level takes decibels from -6 to 6, not 'nan'"},
        {{"score", "--level", "-inf"}, "--level takes decibels from -6 to 6, not '-inf'"},
        {{"score", "--level", "6.5"}, "--level takes decibels from -6 to 6, not '6.5'"},
        {{"score", "--level", " 1"}, "--level takes decibels from -6 to 6, not ' 1'"},
        {{"score", "--voice"}, "--voice needs a value: --voice V"},
        {{"score", "--organ=abc"}, "--organ takes no value"},
    };
    for (const auto& c : cases) {
        // The cases have no names, so a failure is labelled with the arguments joined by blanks.
        std::string shown;
        for (const char* argument : c.arguments) shown += std::string(argument) + " ";
        SCOPED_TRACE(shown);
        const Parsed parsed = parse(c.arguments);
        // Fatal, because the lines below read through `ended`; the cases after an accepted one are
        // then not run.
        ASSERT_TRUE(parsed.ended.has_value());
        EXPECT_EQ(parsed.ended->code, 1);
        EXPECT_EQ(parsed.ended->reason, c.reason + "\nTry 'demo --help' for more information.");
    }
}

// A CLI11 option bound to a vector goes on taking the words after it by default, which would
// swallow the score in the first case here.
TEST(CompanionCommandLine, ARepeatedOptionTakesOneValueEachTimeAndNeverTheScore)
{
    const Parsed before = parse({"--voice", "2", "score"});
    ASSERT_FALSE(before.ended.has_value()) << before.ended->reason;
    EXPECT_EQ(before.score, "score");
    EXPECT_EQ(before.voices, (std::vector<std::string>{"2"}));

    const Parsed twice = parse({"--voice", "1,3", "score", "--voice=5", "-c", "4", "--level", "-1.5"});
    // Shows that 1,3 arrives as one value, not split at the comma, that --voice=5 adds to the same
    // list, and that -1.5 is read as a value although it starts with a dash.
    ASSERT_FALSE(twice.ended.has_value()) << twice.ended->reason;
    EXPECT_EQ(twice.score, "score");
    EXPECT_EQ(twice.voices, (std::vector<std::string>{"1,3", "5"}));
    EXPECT_EQ(twice.count, 4);
    EXPECT_EQ(twice.level, -1.5);
}

// Both programs share the command line, so both report a standard output
// that cannot take their --help or --version.
TEST(CompanionCommandLine, HelpAndVersionIntoAFullDiskFail)
{
    for (const std::string program : {CADENZOR_RENDER_BINARY, CADENZOR_LIVE_BINARY}) {
        // The messages start with the bare file name. For a path without a slash, rfind gives
        // npos, and npos + 1 wraps to 0, which keeps the whole string.
        const std::string name = program.substr(program.rfind('/') + 1);
        for (const std::string& option : {std::string("--help"), std::string("--version")}) {
            SCOPED_TRACE(name + " " + option);
            ProgramRun run;
            // The shell only sets up the redirection: the program is its $0 and the option its $1,
            // and exec puts the program in its place, so exit code and standard error are the
            // program's own. Linux fails writes to /dev/full with ENOSPC.
            run.arguments = {"/bin/sh", "-c", "exec \"$0\" \"$1\" > /dev/full", program, option};
            run.withTerminal = false;
            const ProgramResult result = runProgram(run);
            // substr(2) drops the dashes, so the message names the help or the version as a plain
            // word.
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.standardError, name + ": cannot write the " + option.substr(2) +
                                                " to standard output: No space left on device\n");
        }
    }
}
