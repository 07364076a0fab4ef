// The report of a score's warnings: what it costs as the score grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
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

// The processor time this thread has taken, in seconds: unlike the time on
// the wall, other work on a busy machine adds little to it.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Checked {
    ScoreText score;
    CompiledScore compiled;
};

Checked compiled(const std::string& text)
{
    Checked checked{makeScoreText({text.begin(), text.end()}), {}};
    checked.compiled = compileScore(checked.score);
    return checked;
}

// The report of the compiled warnings, in seconds: the part of --check whose
// cost grew with the square of the warnings on one line.
double reportSeconds(const Checked& checked, int warnings)
{
    const double start = threadSeconds();
    const std::string report = formatWarnings("s.cdz", checked.score, checked.compiled.warnings, WarningSettings{});
    const double took = threadSeconds() - start;
    EXPECT_GE(std::count(report.begin(), report.end(), '^'), warnings);
    return took;
}

}  // namespace

TEST(WarningReport, ManyWarningsOnOneLineCostTwiceAsMuchWhenTheyAreTwiceAsMany)
{
    // Each warning quotes its line around its column: finding that stretch
    // must not cost the length of the line each time.
    for (const std::string line : {"V1 Q 1 2 V2 Q 1 M ", "Q 1 M)1 "}) {
        SCOPED_TRACE(line);
        const Checked single = compiled(repeated(line, 20000));
        const Checked twice = compiled(repeated(line, 40000));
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
