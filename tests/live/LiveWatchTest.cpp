// cadenzor-live --watch on fake ports: each save compiles again off the loop
// and plays from the first bar that changed against the score that plays,
// whether it is written in place, by rename, in two steps, through a link or
// into a directory made again; what cannot be played (an error, an empty
// save, a FIFO, a device, a deleted file) is said and the music goes on.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/live/FakeLive.h"

using namespace live;

namespace {

// Z1 puts voice 1 on both sides, so that no save has a warning to show.
const std::string v1 = "Z1\nV1 Q1 2 M 3 4 M 5 6 M 1 3 M\n";
const std::string v2 = "Z1\nV1 Q1 2 M 3 4 M 5 7 M 1 3 M\n";  // bar 3
const std::string v3 = "Z1\nV1 Q1 2 M 3 5 M 5 7 M 1 3 M\n";  // bar 2 against v2
const std::string brokenLine = "V1 Q1 2 M 3 5 M 5 7 M V 3 M\n";  // an error on line 2, column 24
const std::string broken = "Z1\n" + brokenLine;

std::vector<uint8_t> framesOf(const std::string& text)
{
    return renderedFrames(text);
}

std::size_t byteOfBar(const std::string& text, int32_t bar)
{
    return static_cast<std::size_t>(2 * barFrameOf(text, bar));
}

// The recording is `first` from its start, then `then` from `offset` on to its end, switched at
// some byte; gives that byte, or npos.
std::size_t switchByte(const std::vector<uint8_t>& recording, const std::vector<uint8_t>& first,
                       const std::vector<uint8_t>& then, std::size_t offset)
{
    const std::size_t departs = static_cast<std::size_t>(
        std::mismatch(recording.begin(), recording.end(), first.begin(), first.end()).first - recording.begin());
    for (std::size_t start = departs + 1; start-- > 0;) {
        if (recording.size() - start == then.size() - offset &&
            std::equal(recording.begin() + static_cast<std::ptrdiff_t>(start), recording.end(),
                       then.begin() + static_cast<std::ptrdiff_t>(offset))) {
            return start;
        }
    }
    return std::string::npos;
}

}  // namespace

TEST(LiveWatch, SavesInPlaceAndByRenamePlayFromTheChangedBarAndAnErrorKeepsTheMusic)
{
    ScoreDirectory files(v1);
    FakeRun run;
    run.at(0.3, [&] { writeInPlace(files.score, v2); });
    run.at(0.8, [&] { writeByRename(files.score, v3); });
    run.at(1.3, [&] { writeInPlace(files.score, broken); });
    run.run(optionsFor(files.score, {"--watch"}), 8.0);
    EXPECT_EQ(run.exitCode, 0) << run.failure;
    const std::vector<uint8_t> f1 = framesOf(v1);
    const std::vector<uint8_t> f2 = framesOf(v2);
    const std::vector<uint8_t> f3 = framesOf(v3);
    // v1, then v2 from bar 3, then v3 from bar 2 to its end.
    EXPECT_TRUE(playsPieces(run.device.played, {{&f1, 0}, {&f2, byteOfBar(v2, 3)}, {&f3, byteOfBar(v3, 2)}}));
    EXPECT_EQ(run.reports, files.score + ":2:15: changed from bar 3\n" + files.score + ":2:9: changed from bar 2\n" +
                               files.score + ":2:24: error 2: V takes a voice number 1-5, found a space\n" +
                               brokenLine + std::string(23, ' ') + "^\n" + files.score +
                               ":2:24: note: a command takes its digits directly, with no space between: V2, not V 2\n");
}

TEST(LiveWatch, ASaveInTwoStepsResumesAtTheChangedBarAndAnEmptySaveIsNotPlayed)
{
    ScoreDirectory files(v1);
    FakeRun run;
    run.at(0.3, [&] { writeInPlace(files.score, ""); });
    run.at(0.5, [&] { writeInPlace(files.score, v2); });
    run.run(optionsFor(files.score, {"--watch"}), 7.0);
    const std::vector<uint8_t> f1 = framesOf(v1);
    const std::vector<uint8_t> f2 = framesOf(v2);
    const std::size_t at = switchByte(run.device.played, f1, f2, byteOfBar(v2, 3));
    ASSERT_NE(at, std::string::npos);
    EXPECT_GE(at, static_cast<std::size_t>(0.5 * kBytesPerSecond));  // nothing changed at the empty save
    EXPECT_EQ(run.reports, files.score + ": the score is empty; the music goes on\n" + files.score +
                               ":2:15: changed from bar 3\n");
}

TEST(LiveWatch, WhatCannotBeLoadedIsReportedAndTheMusicGoesOn)
{
    const std::vector<uint8_t> f1 = framesOf(v1);
    const struct {
        const char* name;
        std::function<void(const std::string& score)> save;
        std::string report;  // after the score's path
    } cases[] = {
        {"a FIFO renamed over the score",
         [](const std::string& score) {
             ASSERT_EQ(::mkfifo((score + ".fifo").c_str(), 0600), 0);
             std::rename((score + ".fifo").c_str(), score.c_str());
         },
         ": it is not a regular file"},
        {"a link to /dev/zero renamed over the score",
         [](const std::string& score) {
             std::filesystem::create_symlink("/dev/zero", score + ".link");
             std::rename((score + ".link").c_str(), score.c_str());
         },
         ": it is not a regular file"},
        {"the score deleted", [](const std::string& score) { std::filesystem::remove(score); },
         ": the score was deleted; playing on what it held"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScoreDirectory files(v1);
        FakeRun run;
        run.at(0.3, [&] { c.save(files.score); });
        run.run(optionsFor(files.score, {"--watch"}), 6.5);
        EXPECT_TRUE(run.device.played == f1);
        const std::string expected = c.report.find("deleted") != std::string::npos
                                         ? files.score + c.report + "\n"
                                         : "cannot read the score " + files.score + c.report + "\n";
        EXPECT_EQ(run.reports, expected);
    }
}

TEST(LiveWatch, ALinkedScoreAndARecreatedDirectoryAreFollowed)
{
    const std::vector<uint8_t> f1 = framesOf(v1);
    const std::vector<uint8_t> f2 = framesOf(v2);
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "a save of the link's target" : "the directory removed and made again");
        ScoreDirectory target(v1, "target.cdz");
        ScoreDirectory link("", "unused");
        const std::string score = linked ? (link.directory / "song.cdz").string() : target.score;
        if (linked) {
            std::filesystem::create_symlink(target.score, score);
        }
        FakeRun run;
        run.at(0.3, [&] {
            if (!linked) {
                std::filesystem::remove_all(target.directory);
                std::filesystem::create_directory(target.directory);
            }
        });
        run.at(0.6, [&] { writeInPlace(target.score, v2); });
        run.run(optionsFor(score, {"--watch"}), 7.0);
        const std::size_t at = switchByte(run.device.played, f1, f2, byteOfBar(v2, 3));
        EXPECT_NE(at, std::string::npos);
        EXPECT_NE(run.reports.find("changed from bar 3"), std::string::npos) << run.reports;
        if (!linked) {
            EXPECT_NE(run.reports.find("directory was removed"), std::string::npos) << run.reports;
        }
    }
}

TEST(LiveWatch, AMissingOrBrokenScoreIsWaitedForUntilASaveCompiles)
{
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing" : "broken");
        ScoreDirectory files(broken);
        if (missing) {
            std::filesystem::remove(files.score);
        }
        FakeRun run;
        run.at(0.5, [&] { writeInPlace(files.score, v1); });
        run.run(optionsFor(files.score, {"--watch"}), 8.0);
        EXPECT_EQ(run.exitCode, 0) << run.failure;
        EXPECT_TRUE(run.device.played == framesOf(v1));
        EXPECT_NE(run.reports.find("waiting for a save that compiles"), std::string::npos) << run.reports;
        EXPECT_NE(run.reports.find(files.score + ": playing"), std::string::npos) << run.reports;
        EXPECT_FALSE(run.device.sleptForever);
    }
}

TEST(LiveWatch, ALargeSaveCompilesOffTheLoopAndTheDeviceNeverWaits)
{
    // Some megabytes of score, whose compile takes far longer than the half second the device holds.
    std::string large;
    for (int bar = 0; bar < 15000; ++bar) {
        large += "V1 Q1 2 V2 Q3 4 V3 Q5 6 M\n";
    }
    ScoreDirectory files(v1);
    FakeRun run;
    run.at(0.3, [&] { writeInPlace(files.score, large); });
    run.run(optionsFor(files.score, {"--watch"}), 1.5);
    // Until the device was given the new score, it played v1 without a gap.
    const std::vector<uint8_t> f1 = framesOf(v1);
    const std::size_t departs = static_cast<std::size_t>(
        std::mismatch(run.device.played.begin(), run.device.played.end(), f1.begin(), f1.end()).first -
        run.device.played.begin());
    EXPECT_GE(departs, static_cast<std::size_t>(0.3 * kBytesPerSecond));
    EXPECT_EQ(run.device.played.size(), static_cast<std::size_t>(1.5 * kBytesPerSecond));
}

// A save whose mix wraps plays at once; the wrap is measured after it, marks
// the meters of the bars where it wraps, and is reported with the warnings.
TEST(LiveWatch, ASaveWhoseMixWrapsIsPlayedThenItsWrapsAreShown)
{
    const std::string right = "V3 YE Q 1 V4 YE Q 3 V5 YE Q 5 ";
    const std::string wraps = "JERACE1B400F V1 YB Q 1 V2 YB Q 1 " + right + "M " + right + "M V1 W 2 M\n";
    ScoreDirectory files(v1);
    FakeRun run;
    run.at(0.3, [&] { writeInPlace(files.score, wraps); });
    run.run(optionsFor(files.score, {"--watch"}), 4.0);
    ASSERT_EQ(run.playback.mixWraps.size(), 1u);
    const MixWrap& wrap = std::get<MixWrap>(run.playback.mixWraps.front().facts);
    EXPECT_EQ(wrap.firstBar, 1);
    EXPECT_EQ(wrap.lastBar, 2);
    EXPECT_NE(run.reports.find("the mix wraps in one stretch:\n" + files.score + ":1:1: warning: "), std::string::npos)
        << run.reports;
    EXPECT_NE(run.reports.find("[-Wmix-wrap]"), std::string::npos) << run.reports;
}
