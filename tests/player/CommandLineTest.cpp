/*
 * Runs the argument parser over a table of argument lists and compares exit code, option and file
 * name. A refused list arrives as a thrown ExitRequest, which a helper turns into a code, so
 * accepted and refused cases share one loop.
 */
#include <gtest/gtest.h>

#include <vector>

#include "player/CommandLine.h"
#include "player/FailureReport.h"

namespace {

struct CommandLineCase {
    std::vector<const char*> arguments;  // after the program name
    int exitCode;                        // 0: accepted
    StartOption option;
    const char* fileName;
};

// When the parser throws, parsed keeps its old value, so read it only after a 0.
int exitCodeOf(const std::vector<const char*>& arguments, CommandLine& parsed)
{
    // No null pointer follows the last argument, so the parser must stop at argc; an empty case
    // passes argc 1.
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
    // With two arguments the first needs a dash or slash and then a known letter in either case.
    // Text after that letter is ignored: -pq counts as piano.
    const std::vector<CommandLineCase> cases{
        {{}, 1, StartOption::none, ""},
        {{"song.cdz"}, 0, StartOption::none, "song.cdz"},
        {{"-p"}, 0, StartOption::none, "-p"},  // a lone option is a file name
        {{"-p", "song.cdz"}, 0, StartOption::piano, "song.cdz"},
        {{"-P", "song.cdz"}, 0, StartOption::piano, "song.cdz"},
        {{"/o", "song.cdz"}, 0, StartOption::organ, "song.cdz"},
        {{"/O", "song.cdz"}, 0, StartOption::organ, "song.cdz"},
        {{"-pq", "song.cdz"}, 0, StartOption::piano, "song.cdz"},
        {{"-x", "song.cdz"}, 1, StartOption::none, ""},
        {{"p", "song.cdz"}, 1, StartOption::none, ""},
        {{"-", "song.cdz"}, 1, StartOption::none, ""},
        {{"/", "song.cdz"}, 1, StartOption::none, ""},
        {{"-p", "-o", "song.cdz"}, 1, StartOption::none, ""},
        {{"a", "b", "c", "d"}, 1, StartOption::none, ""},
    };
    for (const CommandLineCase& c : cases) {
        CommandLine parsed;
        const int code = exitCodeOf(c.arguments, parsed);
        // front() on an empty vector is undefined, hence the fallback label.
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        EXPECT_EQ(code, c.exitCode);
        if (code == 0) {
            EXPECT_EQ(parsed.option, c.option);
            EXPECT_EQ(parsed.fileName, c.fileName);
        }
    }
}

TEST(CommandLine, KeepsAFileNameOfAnyLength)
{
    // Comparing the whole string makes a name cut at a shorter length fail.
    const std::string longName(5000, 'n');
    const char* argv[] = {"cadenzor", "-o", longName.c_str()};
    EXPECT_EQ(parseCommandLine(3, argv).fileName, longName);
}
