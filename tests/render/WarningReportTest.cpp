// The report of a score's warnings: what it costs as the score grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "compiler/Compiler.h"
#include "render/WarningReport.h"

namespace {

std::string repeated(const std::string& line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += line;
    }
    return text;
}

// The compile and the report of `text`, in seconds: the part of --check that
// grows with the warnings.
double reportSeconds(const std::string& text, int warnings)
{
    const auto start = std::chrono::steady_clock::now();
    ScoreText score = makeScoreText({text.begin(), text.end()});
    const CompiledScore compiled = compileScore(score);
    const std::string report = formatWarnings("s.cdz", score, compiled.warnings, WarningSettings{});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(std::count(report.begin(), report.end(), '^'), warnings);
    return took.count();
}

}  // namespace

TEST(WarningReport, ManyWarningsOnOneLineCostTwiceAsMuchWhenTheyAreTwiceAsMany)
{
    // Each warning quotes its line around its column: finding that stretch
    // must not cost the length of the line each time.
    for (const std::string line : {"V1 Q 1 2 V2 Q 1 M ", "Q 1 M)1 "}) {
        SCOPED_TRACE(line);
        const std::string single = repeated(line, 20000);
        const std::string twice = repeated(line, 40000);
        // The fastest of runs taken in turn, so that a busy machine weighs on both alike.
        double singleSeconds = 1e9;
        double twiceSeconds = 1e9;
        for (int run = 0; run < 7; ++run) {
            singleSeconds = std::min(singleSeconds, reportSeconds(single, 20000));
            twiceSeconds = std::min(twiceSeconds, reportSeconds(twice, 40000));
        }
        EXPECT_LT(twiceSeconds, 3 * singleSeconds) << singleSeconds << " s, then " << twiceSeconds << " s";
    }
}
