// The report of a score's warnings: what it costs as the score grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "compiler/Compiler.h"
#include "render/WarningReport.h"

namespace {

// The fastest of a few runs of the compile and the report, in seconds: the
// part of --check that grows with the warnings.
double reportSeconds(const std::string& line, int repeats)
{
    std::string text;
    for (int i = 0; i < repeats; ++i) {
        text += line;
    }
    double fastest = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        ScoreText score = makeScoreText({text.begin(), text.end()});
        const CompiledScore compiled = compileScore(score);
        const std::string report = formatWarnings("s.cdz", score, compiled.warnings, WarningSettings{});
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(std::count(report.begin(), report.end(), '^'), repeats);
        fastest = std::min(fastest, took.count());
    }
    return fastest;
}

}  // namespace

TEST(WarningReport, ManyWarningsOnOneLineCostTwiceAsMuchWhenTheyAreTwiceAsMany)
{
    // Each warning quotes its line around its column: finding that stretch
    // must not cost the length of the line each time.
    for (const std::string line : {"V1 Q 1 2 V2 Q 1 M ", "Q 1 M)1 "}) {
        SCOPED_TRACE(line);
        const double once = reportSeconds(line, 20000);
        const double twice = reportSeconds(line, 40000);
        EXPECT_LT(twice, 3 * once) << once << " s, then " << twice << " s";
    }
}
