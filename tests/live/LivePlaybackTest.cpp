// The live player's loop on fake ports: the device takes exactly the whole
// render's frames, keys and saves switch them at the byte where they act,
// mute and solo are the renderer's, and the loop sleeps until the device or
// the user wants something.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "tests/live/FakeLive.h"
#include "testkit/CaptureSink.h"

using namespace live;

namespace {

// Three bars of two quarter notes, 1.4 seconds each, and no silent stretch in them.
const std::string kThreeBars = "V1 Q1 2 M 3 4 M 5 6 M\n";
// Four bars on two voices.
const std::string kTwoVoices = "V1 Q1 2 V2 H5 M V1 Q3 4 V2 H3 M V1 Q5 6 V2 H1 M V1 Q1 3 V2 H5 M\n";

std::vector<uint8_t> framesOf(const std::string& text, VoiceMask muted = {})
{
    ScoreText score = makeScoreText({text.begin(), text.end()});
    CaptureSink sink;
    renderPrepared(prepareScore(compileScore(score)), sink.exchange(), {}, 1, muted);
    return sink.frames();
}

std::size_t byteOfBar(const std::string& text, int32_t bar)
{
    return static_cast<std::size_t>(2 * barFrameOf(text, bar));
}

}  // namespace

TEST(LivePlayback, PlaysExactlyTheRendersFramesAndSleepsUntilTheDeviceAsks)
{
    const std::vector<uint8_t> frames = framesOf(kThreeBars);
    const struct {
        std::vector<std::string> arguments;
        std::vector<uint8_t> expected;
        int32_t lastBar;  // where the end leaves the position: within the range
    } cases[] = {
        {{}, frames, 3},
        {{"--from", "2", "--to", "2"}, slice(frames, byteOfBar(kThreeBars, 2), byteOfBar(kThreeBars, 3)), 2},
        {{"--to", "1"}, slice(frames, 0, byteOfBar(kThreeBars, 2)), 1},
        {{"--from", "3"}, slice(frames, byteOfBar(kThreeBars, 3)), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        ScoreDirectory files(kThreeBars);
        FakeRun run;
        run.run(optionsFor(files.score, c.arguments));
        EXPECT_EQ(run.exitCode, 0) << run.failure;
        EXPECT_EQ(run.playback.endReason, "played");
        EXPECT_TRUE(run.device.played == c.expected) << run.device.played.size() << " bytes of " << c.expected.size();
        EXPECT_FALSE(run.device.sleptForever);
        EXPECT_EQ(placeAt(run.playback.loaded->prepared.score, positionFrame(run.playback)).bar, c.lastBar);
        // No timer: each wait lasts until the device asks (or, at the end, until the last sound is heard).
        const auto timed = std::count_if(run.device.waits.begin(), run.device.waits.end(),
                                         [](const auto& wait) { return wait.first >= 0; });
        EXPECT_LE(timed, 1);
        // A request of a fifth of a second per wake, give or take the first and the last.
        EXPECT_LE(run.device.waits.size(), c.expected.size() / run.device.request + 4);
    }
}

TEST(LivePlayback, AKeyPlaysTheNewBarFromTheByteWhereItCame)
{
    const std::vector<uint8_t> frames = framesOf(kThreeBars);
    const std::size_t bar2 = byteOfBar(kThreeBars, 2);
    const std::size_t bar3 = byteOfBar(kThreeBars, 3);
    struct Press {
        double at;
        std::string bytes;
    };
    const struct {
        const char* name;
        std::vector<Press> presses;
        std::vector<std::size_t> offsets;  // where each piece after the first starts in the render
        const char* reason;
    } cases[] = {
        {"right arrow", {{0.4, "\x1b[C"}}, {bar2}, "played"},
        {"right twice, then Home", {{0.4, "\x1b[C"}, {0.8, "\x1bOC"}, {1.2, "\x1b[H"}}, {bar2, bar3, 0}, "played"},
        {"an arrow split across reads", {{0.4, "\x1b"}, {0.41, "[C"}}, {bar2}, "played"},
        {"n past the last part: nothing, then Alt+n: nothing", {{0.4, "n"}, {0.6, "\x1bn"}}, {}, "played"},
        {"p back to the first part from bar 2", {{0.4, "\x1b[C"}, {0.8, "p"}}, {bar2, 0}, "played"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScoreDirectory files(kThreeBars);
        FakeRun run;
        for (const Press& press : c.presses) {
            run.key(press.at, press.bytes);
        }
        run.run(optionsFor(files.score));
        EXPECT_EQ(run.playback.endReason, c.reason);
        std::vector<std::pair<const std::vector<uint8_t>*, std::size_t>> pieces{{&frames, 0}};
        for (const std::size_t offset : c.offsets) {
            pieces.push_back({&frames, offset});
        }
        EXPECT_TRUE(playsPieces(run.device.played, pieces));
        EXPECT_EQ(run.device.replaces, static_cast<int>(c.offsets.size()) + 1);  // the start is one too
    }
}

TEST(LivePlayback, ALoneEscQuitsAfterAShortWaitAndQKeepsTheEndLine)
{
    for (const std::string quit : {"\x1b", "q"}) {
        SCOPED_TRACE(::testing::PrintToString(quit));
        ScoreDirectory files(kThreeBars);
        FakeRun run;
        run.key(0.5, quit);
        run.run(optionsFor(files.score));
        EXPECT_EQ(run.playback.endReason, "quit");
        const double heard = static_cast<double>(run.device.played.size()) / kBytesPerSecond;
        EXPECT_GE(heard, 0.5);
        EXPECT_LE(heard, quit == "q" ? 0.5 : 0.56);
    }
}

TEST(LivePlayback, APauseHoldsTheSoundWithNoWakeUpAndResumesWhereItStopped)
{
    const std::vector<uint8_t> frames = framesOf(kThreeBars);
    ScoreDirectory files(kThreeBars);
    FakeRun run;
    run.key(0.4, " ");
    run.at(2.0, [&] { EXPECT_TRUE(run.device.paused); });
    run.key(9.0, " ");
    run.run(optionsFor(files.score));
    EXPECT_TRUE(run.device.played == frames);
    ASSERT_FALSE(run.device.pausedWaitTimes.empty());
    // While paused the loop sleeps until a key (the script's next action is the fake's own clock).
    EXPECT_TRUE(std::all_of(run.device.pausedWaitTimes.begin(), run.device.pausedWaitTimes.end(),
                            [](double ms) { return ms < 0; }));
}

TEST(LivePlayback, MuteAndSoloKeysPlayTheRenderersFramesForThoseVoicesFromWhereTheyCame)
{
    const std::vector<uint8_t> all = framesOf(kTwoVoices);
    const std::vector<uint8_t> withoutTwo = framesOf(kTwoVoices, VoiceMask{2});
    const std::vector<uint8_t> voiceOneOnly = framesOf(kTwoVoices, allVoicesBut(0));
    const std::vector<uint8_t> withoutOne = framesOf(kTwoVoices, VoiceMask{1});
    const struct {
        const char* name;
        std::vector<std::pair<double, std::string>> keys;
        std::vector<const std::vector<uint8_t>*> pieces;
    } cases[] = {
        {"2 mutes voice 2, 2 again brings it back", {{0.5, "2"}, {1.5, "2"}}, {&all, &withoutTwo, &all}},
        {"s1 solos voice 1, s0 ends the solo", {{0.5, "s"}, {0.7, "1"}, {1.5, "s0"}}, {&all, &voiceOneOnly, &all}},
        {"1 mutes voice 1", {{0.5, "1"}}, {&all, &withoutOne}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScoreDirectory files(kTwoVoices);
        FakeRun run;
        for (const auto& [at, bytes] : c.keys) {
            run.key(at, bytes);
        }
        run.run(optionsFor(files.score));
        // Each switch keeps the place: the piece goes on from the byte where the last one left off.
        std::size_t at = 0;
        const std::vector<uint8_t>& played = run.device.played;
        ASSERT_EQ(played.size(), all.size());
        for (std::size_t p = 0; p < c.pieces.size(); ++p) {
            const std::vector<uint8_t>& expected = *c.pieces[p];
            const std::size_t end =
                p + 1 < c.pieces.size()
                    ? static_cast<std::size_t>(std::mismatch(played.begin() + static_cast<std::ptrdiff_t>(at), played.end(),
                                                             expected.begin() + static_cast<std::ptrdiff_t>(at))
                                                   .first -
                                               played.begin())
                    : played.size();
            EXPECT_TRUE(std::equal(played.begin() + static_cast<std::ptrdiff_t>(at),
                                   played.begin() + static_cast<std::ptrdiff_t>(end),
                                   expected.begin() + static_cast<std::ptrdiff_t>(at)))
                << "piece " << p;
            EXPECT_GT(end, at) << "piece " << p << " plays nothing";
            at = end;
        }
    }
}

// A practice tempo plays the same notes longer or shorter at the same pitch:
// with no decay a note's frames are the same frames for as long as the
// shorter of the two lasts, and the whole takes as much longer as asked, as
// near as the score's tempo rows come.
TEST(LivePlayback, APracticeTempoKeepsThePitchAndScalesTheLength)
{
    const std::vector<uint8_t> frames = framesOf(kThreeBars);
    const std::size_t firstNote = byteOfBar(kThreeBars, 2) / 2;
    for (const int percent : {50, 80, 125}) {
        SCOPED_TRACE(percent);
        ScoreDirectory files(kThreeBars);
        FakeRun run;
        run.run(optionsFor(files.score, {"--tempo", std::to_string(percent)}));
        const std::vector<uint8_t>& played = run.device.played;
        const double stretch = static_cast<double>(played.size()) / static_cast<double>(frames.size());
        EXPECT_NEAR(stretch, 100.0 / percent, 0.03 * 100.0 / percent);
        const std::size_t same = std::min<std::size_t>(firstNote, static_cast<std::size_t>(firstNote * 100.0 / percent)) & ~std::size_t{1};
        EXPECT_TRUE(std::equal(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(same), played.begin()));
        EXPECT_FALSE(std::equal(frames.begin(), frames.end(), played.begin(), played.end()));
    }
    // The keys: - twice and + once leave 90 %, from where the sound was, in the bar that played.
    ScoreDirectory files(kThreeBars);
    FakeRun run;
    int32_t barAtKey = 0;
    run.key(2.0, "--+");
    run.at(2.001, [&] { barAtKey = placeAt(run.playback.loaded->prepared.score, positionFrame(run.playback)).bar; });
    run.run(optionsFor(files.score));
    EXPECT_EQ(run.playback.tempoPercent, 90);
    EXPECT_EQ(barAtKey, 2);
    const double rest = (static_cast<double>(run.device.played.size()) - 2.0 * kBytesPerSecond) /
                        (static_cast<double>(frames.size()) - 2.0 * kBytesPerSecond);
    EXPECT_NEAR(rest, 100.0 / 90, 0.03);
}
