// Where cadenzor-render reports the wraps of the mix: after a render of the
// whole mix, which measures them as it writes; before anything else, from a
// measure of the whole mix, as the compiler's warnings are.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/render/RenderFixture.h"

namespace {

// Three noise voices at full level on the right wrap in bars 1-2 and 4; the
// bar word at the end is a compiler warning placed after the first wrap.
const std::string kLoud = "JERACE1B400F V1 YB Q 1 V2 YB Q 1 V3 YE Q 1 V4 YE Q 3 V5 YE Q 5 M V3 YE Q 1 V4 YE Q 3 V5 YE "
                          "Q 5 M V1 W 2 V3 L0 W $ V4 L0 W $ V5 L0 W $ M V3 LF V4 LF V5 LF V3 YE Q 1 V4 YE Q 3 V5 YE "
                          "Q 5 M";

// The reports in a standard error, one string each (its line, source line and caret).
std::vector<std::string> reportsOf(const std::string& standardError, const std::string& path)
{
    std::vector<std::string> reports;
    std::size_t at = 0;
    while (at < standardError.size()) {
        const std::size_t next = standardError.find("\n" + path + ":", at);
        const std::size_t end = next == std::string::npos ? standardError.size() : next + 1;
        reports.push_back(standardError.substr(at, end - at));
        at = end;
    }
    return reports;
}

bool isWrap(const std::string& report)
{
    return report.find("[-Wmix-wrap]") != std::string::npos || report.find("[-Werror=mix-wrap]") != std::string::npos;
}

class MixWrapReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = writeTemporaryFile("loud.cdz", kLoud + ")1\n");
        directory = directoryOf(path);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }
    std::string path;
    std::string directory;
};

}  // namespace

TEST_F(MixWrapReport, ARenderOfTheWholeMixReportsItsWrapsWhenItEndsAndAnyOtherRunBeforeItStarts)
{
    // --check gives every warning in order of place: the wraps at bars 1 and 4 first.
    const ProgramResult check = runRender({path, "--check"});
    ASSERT_EQ(check.exitCode, 0);
    const std::vector<std::string> inPlaceOrder = reportsOf(check.standardError, path);
    ASSERT_EQ(inPlaceOrder.size(), 3u);
    ASSERT_TRUE(isWrap(inPlaceOrder[0]) && isWrap(inPlaceOrder[1]) && !isWrap(inPlaceOrder[2]));
    // The whole render: the compiler's warning, then the wraps the render met, in order of place.
    const std::string compilerFirst = inPlaceOrder[2] + inPlaceOrder[0] + inPlaceOrder[1];

    const std::vector<uint8_t> frames = referenceRender(path).frames;
    struct Run {
        std::vector<std::string> flags;
        std::string standardError;
        bool writesTheFrames = false;  // on standard output, exactly
    };
    const std::vector<Run> runs{
        {{"-o", "-"}, compilerFirst, true},
        {{"-o", "-", "-j", "1"}, compilerFirst, true},
        {{"-o", "-", "-j", "8"}, compilerFirst, true},
        {{"-o", directory + "/song.wav"}, compilerFirst},
        {{"-o", "-", "--normalize"}, compilerFirst},  // the wraps are of the 8-bit mix, before any level
        // Not the whole mix: the whole mix is measured first, as --check does.
        {{"-o", "-", "--from", "2"}, check.standardError},
        {{"-o", "-", "--solo", "3"}, check.standardError},
        {{"--stems", directory + "/stems"}, check.standardError},
        {{"-o", directory + "/song.mid"}, check.standardError},
        {{"-o", "-", "-Wno-mix-wrap"}, inPlaceOrder[2], true},
    };
    for (const Run& run : runs) {
        std::vector<std::string> arguments{path};
        arguments.insert(arguments.end(), run.flags.begin(), run.flags.end());
        SCOPED_TRACE(testing::PrintToString(run.flags));
        const ProgramResult result = runRender(arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardError, run.standardError);
        if (run.writesTheFrames) {
            EXPECT_TRUE(bytesOf(result.standardOutput) == frames);
        }
    }
}

TEST_F(MixWrapReport, AWrapFoundByTheRenderAsAnErrorLeavesTheTargetAsItWas)
{
    const std::string clean = writeTemporaryFile("wraps-only.cdz", kLoud + "\n");
    const std::string dir = directoryOf(clean);
    struct Run {
        std::vector<std::string> flags;
        int exitCode;  // 3: the target keeps what it held
    };
    const std::vector<Run> runs{
        {{"-Werror"}, 3},
        {{"-Werror=mix-wrap"}, 3},
        {{"-Werror=bar-word"}, 0},
        {{"-Werror", "-Wno-error=mix-wrap"}, 0},
    };
    for (const std::string name : {"song.wav", "song.flac"}) {
        for (const Run& run : runs) {
            SCOPED_TRACE(name + " " + testing::PrintToString(run.flags));
            const std::string target = dir + "/" + name;
            {
                std::ofstream old(target, std::ios::binary);
                old << "the take before";
            }
            std::vector<std::string> arguments{clean, "-o", target};
            arguments.insert(arguments.end(), run.flags.begin(), run.flags.end());
            const ProgramResult result = runRender(arguments);
            EXPECT_EQ(result.exitCode, run.exitCode);
            const std::vector<std::string> reports = reportsOf(result.standardError, clean);
            ASSERT_EQ(reports.size(), 2u);
            EXPECT_TRUE(isWrap(reports[0]) && isWrap(reports[1]));
            const bool error = run.exitCode == 3;
            EXPECT_NE(reports[0].find(error ? ": error: " : ": warning: "), std::string::npos);
            EXPECT_EQ(reports[1].find("being treated as errors") != std::string::npos, error);
            EXPECT_EQ(readFile(target) == "the take before", error);
            // No temporary file is left: only the score and the targets.
            int entries = 0;
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) {
                ++entries;
            }
            EXPECT_EQ(entries, name == "song.wav" ? 2 : 3);
        }
    }
    std::filesystem::remove_all(dir);
}
