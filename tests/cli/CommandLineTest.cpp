// The command line the companion programs share: how it reports a mistake,
// --help and --version, and the start options.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "failure/Failure.h"

namespace {

struct Parsed {
    std::optional<ExitRequest> ended;  // empty when the arguments were taken
    StartOption option = StartOption::none;
    std::string standardOutput;
};

// Parses `arguments` as a program named "demo" with a version flag and the start options.
Parsed parse(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "demo");
    CLI::App app{"A demonstration.", "demo"};
    app.set_version_flag("--version", "demo 9.9");
    StartOptionFlags flags;
    addStartOptionFlags(app, flags);
    Parsed parsed;
    testing::internal::CaptureStdout();
    try {
        parseCommandLine(app, static_cast<int>(arguments.size()), arguments.data());
        parsed.option = startOptionOf(app, flags);
    } catch (const ExitRequest& request) {
        parsed.ended = request;
    }
    parsed.standardOutput = testing::internal::GetCapturedStdout();
    return parsed;
}

}  // namespace

TEST(CompanionCommandLine, OneStartOptionAtMost)
{
    const struct {
        std::vector<const char*> arguments;
        StartOption option;
    } cases[] = {{{}, StartOption::none},
                 {{"-p"}, StartOption::piano},
                 {{"--piano"}, StartOption::piano},
                 {{"--organ"}, StartOption::organ}};
    for (const auto& c : cases) {
        const Parsed parsed = parse(c.arguments);
        EXPECT_FALSE(parsed.ended.has_value());
        EXPECT_EQ(parsed.option, c.option);
    }
    const Parsed both = parse({"-p", "--organ"});
    ASSERT_TRUE(both.ended.has_value());
    EXPECT_EQ(both.ended->code, 1);
    EXPECT_EQ(both.ended->reason, "demo: give --piano or --organ, not both, as the player takes one option\n"
                                  "Try 'demo --help' for more information.");
}

TEST(CompanionCommandLine, AMistakeNamesTheProgramAndItsHelp)
{
    const Parsed parsed = parse({"--bogus"});
    ASSERT_TRUE(parsed.ended.has_value());
    EXPECT_EQ(parsed.ended->code, 1);
    EXPECT_EQ(parsed.ended->reason.rfind("demo: ", 0), 0u) << parsed.ended->reason;
    EXPECT_NE(parsed.ended->reason.find("--bogus"), std::string::npos) << parsed.ended->reason;
    const std::string hint = "\nTry 'demo --help' for more information.";
    EXPECT_EQ(parsed.ended->reason.substr(parsed.ended->reason.size() - hint.size()), hint);
    EXPECT_EQ(parsed.standardOutput, "");
}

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
