/*
 * Runs parseCommandLine on small argument lists and checks the option, file name or exit code that
 * results. exitCodeOf turns the parser's ExitRequest exception into a number, so accepted and
 * refused command lines go through one table. A second test calls the parser directly with a
 * 5000-character name.
 */
#include <gtest/gtest.h>

#include <vector>

#include "driver/CommandLine.h"
#include "driver/Diagnostics.h"

namespace {

struct CommandLineCase {
    std::vector<const char*> arguments;  // after the program name
    int exitCode;                        // 0: accepted
    // Lower case and without its mark: /O gives 'o', and -pq gives 'p' from its first letter. 0
    // means no option was given.
    char option;
    const char* fileName;
};

int exitCodeOf(const std::vector<const char*>& arguments, CommandLine& parsed)
{
    std::vector<const char*> argv{"cadenzor"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    try {
        parsed = parseCommandLine(static_cast<int>(argv.size()), argv.data());
        return 0;
    } catch (const ExitRequest& request) {
        return request.code;
    }
}

}  // namespace

TEST(CommandLine, AcceptsOneScoreWithAtMostOneFoldedOption)
{
    const std::vector<CommandLineCase> cases{
        {{}, 1, 0, ""},
        {{"song.cdz"}, 0, 0, "song.cdz"},
        {{"-p"}, 0, 0, "-p"},  // a lone option is a file name
        {{"-p", "song.cdz"}, 0, 'p', "song.cdz"},
        {{"-P", "song.cdz"}, 0, 'p', "song.cdz"},
        {{"/o", "song.cdz"}, 0, 'o', "song.cdz"},
        {{"/O", "song.cdz"}, 0, 'o', "song.cdz"},
        {{"-pq", "song.cdz"}, 0, 'p', "song.cdz"},
        {{"-x", "song.cdz"}, 1, 0, ""},
        {{"p", "song.cdz"}, 1, 0, ""},
        {{"-", "song.cdz"}, 1, 0, ""},
        {{"/", "song.cdz"}, 1, 0, ""},
        {{"-p", "-o", "song.cdz"}, 1, 0, ""},
        {{"a", "b", "c", "d"}, 1, 0, ""},
    };
    for (const CommandLineCase& c : cases) {
        CommandLine parsed;
        const int code = exitCodeOf(c.arguments, parsed);
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        EXPECT_EQ(code, c.exitCode);
        // The throw skips the assignment in exitCodeOf, so after a refusal parsed still holds its
        // defaults and there is nothing to compare.
        if (code == 0) {
            EXPECT_EQ(parsed.option, c.option);
            EXPECT_EQ(parsed.fileName, c.fileName);
        }
    }
}

TEST(CommandLine, KeepsAFileNameOfAnyLength)
{
    const std::string longName(5000, 'n');
    const char* argv[] = {"cadenzor", "-o", longName.c_str()};
    EXPECT_EQ(parseCommandLine(3, argv).fileName, longName);
}
