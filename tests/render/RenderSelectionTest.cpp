// cadenzor-render asked for part of a score, some of its voices, one file per
// voice, or a changed level: each output against the frames rendered in-process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sndfile.h>

#include "engine/ScoreSelection.h"
#include "tests/render/RenderFixture.h"

namespace {

// Repeats, a replay of a part, two voices on each side under two voice map
// rows, and decay (J...T3).
const std::string kScore = "JAT3 P01 V1 YA (Q1 3 M 5 I8 7' M)1 V2 YB H1 -3 M Z2 V3 Q 5 4 V4 H 8 M\n"
                           "P02 NI V1 Q 5 4 M V5 YC W 1 M R01 =50 M V1 W 1 M R02\n";

// Goes straight from text to a compiled score with no file or program run, so the expected frames
// do not depend on the command line under test.
CompiledScore compiledScore(const std::string& text)
{
    ScoreText score = makeScoreText({text.begin(), text.end()});
    return compileScore(score);
}

// The default range covers the whole score and the default mask mutes nothing. In the mask, bit v
// - 1 set silences voice v. Frames come back as unsigned bytes, two per frame, with 128 as the
// zero line.
std::vector<uint8_t> inProcess(const CompiledScore& score, FrameRange range = {}, VoiceMask muted = {})
{
    CaptureSink sink;
    renderPrepared(prepareScore(score), sink.exchange(), range, 1, muted);
    return sink.frames();
}

// The samples of a 16-bit file, as libsndfile reads them.
std::vector<short> samplesOf(const std::string& path)
{
    // libsndfile wants the format field zero when it opens a file for reading, hence the braces.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // A fatal ASSERT cannot be used in a function that returns a value, so this records the
        // failure and returns no samples; the callers' size checks then stop before indexing.
        ADD_FAILURE() << "cannot decode " << path;
        return {};
    }
    // sf_readf_short counts frames, not samples, so the buffer needs room for frames times
    // channels.
    std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// The bytes after the 44-byte header that libsndfile writes for 8-bit WAV.
std::vector<uint8_t> wavFrames(const std::string& path)
{
    const std::string bytes = readFile(path);
    // The size check comes first because substr throws when its start lies past the end of the
    // string.
    return bytes.size() < 44 ? std::vector<uint8_t>{} : bytesOf(bytes.substr(44));
}

// Tests put their outputs under the directory that holds the score file, so removing that
// directory in TearDown clears them too. This relies on writeTemporaryFile giving the score a
// directory that holds nothing else.
class RenderSelection : public ::testing::Test {
protected:
    void SetUp() override
    {
        scorePath = writeTemporaryFile("song.cdz", kScore);
        directory = directoryOf(scorePath);
        score = compiledScore(kScore);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    std::vector<uint8_t> raw(std::vector<std::string> options)
    {
        // "-o -" sends bare frames to standard output, with no header to strip before comparing.
        options.insert(options.begin(), {scorePath, "-o", "-"});
        const ProgramResult result = runRender(options);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        return bytesOf(result.standardOutput);
    }

    std::string scorePath, directory;
    CompiledScore score;
};

}  // namespace

TEST_F(RenderSelection, FromAndToGiveThatStretchOfTheWholeRender)
{
    const std::vector<uint8_t> whole = inProcess(score);
    // Keeps the fixed bar numbers below, up to 7, inside the score.
    ASSERT_GE(score.barCount, 9);
    // An empty string stands for an option not given, so the stretch runs from the start or to the
    // end. Both ends are inclusive: 1 to 1 is the whole of bar 1. The last entry is the final bar
    // alone.
    const std::vector<std::pair<std::string, std::string>> stretches{
        {"1", "1"}, {"2", "2"}, {"3", "7"}, {"5", ""}, {"", "4"}, {"P02", "P02"}, {"P01", "3"}, {"P02", ""},
        {std::to_string(score.barCount), ""}};
    for (const auto& [from, to] : stretches) {
        SCOPED_TRACE(from + ".." + to);
        std::vector<std::string> options;
        if (!from.empty()) options.insert(options.end(), {"--from", from});
        if (!to.empty()) options.insert(options.end(), {"--to", to});
        const FrameRange range = rangeOf(score, from, to);
        // An empty range would let two empty renders compare equal and prove nothing.
        ASSERT_LT(range.first, range.end);
        // Frame positions are doubled to reach bytes: frames 100 to 300 are bytes 200 to 600 of
        // the whole render.
        ASSERT_EQ(raw(options), std::vector<uint8_t>(whole.begin() + 2 * range.first, whole.begin() + 2 * range.end));
    }
}

TEST_F(RenderSelection, ABarOrPartNotInTheScoreExitsWith1)
{
    const std::string bars = std::to_string(score.barCount);
    const std::string next = std::to_string(score.barCount + 1);
    // The first four messages depend on the score's contents and stand alone; the other three
    // concern the options themselves and add the hint about --help. All exit with 1.
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--from", next}, "there is no bar " + next + ": the score has bars 1 to " + bars},
        {{"--to", "0"}, "there is no bar 0: the score has bars 1 to " + bars},
        {{"--from", "P07"}, "there is no part P07 in the score: parts are named by the id after P, as in P01"},
        {{"--from", "3", "--to", "2"}, "the stretch 3 to 2 holds no music"},
        {{"--solo", "6"}, "--solo takes a voice from 1 to 5, not '6'\nTry 'cadenzor-render --help' for more information."},
        {{"--solo", "2", "--mute", "2"},
         "--solo and --mute leave no voice to hear\nTry 'cadenzor-render --help' for more information."},
        {{"--stems-format", "flac"}, "--stems-format needs --stems DIR\nTry 'cadenzor-render --help' for more information."},
    };
    const std::string wav = directory + "/out.wav";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // -w: the sample's warnings are not what this is about.
        std::vector<std::string> arguments{scorePath, "-o", wav, "-w"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramResult result = runRender(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.standardError, "cadenzor-render: " + c.message + "\n");
        // A refused run must leave no output behind. The cases share this path, so a file left by
        // one would also fail those after it.
        EXPECT_FALSE(std::filesystem::exists(wav));
    }
}

TEST_F(RenderSelection, SoloAndMuteLeaveTheOtherVoicesOut)
{
    // Solo mutes whatever it does not name, and mute adds to that. In the last case solo 1,2,3
    // mutes voices 4 and 5 (0b11000), and mute 2 adds 0b00010, giving 0b11010.
    const struct {
        std::vector<std::string> options;
        VoiceMask muted;
    } cases[] = {
        {{"--solo", "1"}, VoiceMask{0b11110}},
        {{"--solo", "3", "--solo", "5"}, VoiceMask{0b01011}},
        {{"--mute", "1,4"}, VoiceMask{0b01001}},
        {{"--solo", "1,2,3", "--mute", "2", "--from", "4", "--to", "8"}, VoiceMask{0b11010}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        // Only the last case has more than four option words, and it is the one that passes --from
        // 4 --to 8; the others compare against the whole score.
        ASSERT_EQ(raw(c.options), inProcess(score, rangeOf(score, c.options.size() > 4 ? "4" : "",
                                                           c.options.size() > 4 ? "8" : ""),
                                            c.muted));
    }
}

TEST_F(RenderSelection, StemsHoldEachVoiceAloneNamedAfterTheScore)
{
    // Neither "stems" nor "new" exists yet, so the program has to create both levels.
    const std::string stems = directory + "/stems/new";
    const ProgramResult wav = runRender({scorePath, "--stems", stems, "--from", "2"});
    ASSERT_EQ(wav.exitCode, 0) << wav.standardError;
    const FrameRange range = rangeOf(score, "2", "");
    for (int v = 1; v <= kVoiceCount; ++v) {
        SCOPED_TRACE(v);
        // File names count voices from 1, while allVoicesBut takes an index from 0.
        EXPECT_EQ(wavFrames(stems + "/song-v" + std::to_string(v) + ".wav"),
                  inProcess(score, range, allVoicesBut(v - 1)));
    }

    // The format follows -o, or --stems-format; only the voices heard get a stem.
    const std::string flac = directory + "/flac";
    const ProgramResult sixteen = runRender({scorePath, "-o", directory + "/mix.aiff", "--stems", flac,
                                             "--stems-format", "flac", "--mute", "2"});
    ASSERT_EQ(sixteen.exitCode, 0) << sixteen.standardError;
    const std::vector<uint8_t> voice3 = inProcess(score, {}, allVoicesBut(2));
    const std::vector<short> samples = samplesOf(flac + "/song-v3.flac");
    ASSERT_EQ(samples.size(), voice3.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Moves the zero line from 128 to 0 and widens to 16 bits: 128 becomes 0, 255 becomes
        // 32512 and 0 becomes -32768.
        ASSERT_EQ(samples[i], (voice3[i] - 128) * 256) << i;
    }
    EXPECT_FALSE(std::filesystem::exists(flac + "/song-v2.flac"));
    EXPECT_TRUE(std::filesystem::exists(flac + "/song-v5.flac"));
    EXPECT_EQ(samplesOf(directory + "/mix.aiff").size(), 2 * static_cast<std::size_t>(score.totalFrames));

    // song.cdz is a regular file, so no directory can be made beneath it, whatever the user's
    // permissions.
    const std::string blocked = directory + "/song.cdz/stems";
    const ProgramResult unwritable = runRender({scorePath, "--stems", blocked, "-w"});
    EXPECT_EQ(unwritable.exitCode, 4);
    // rfind with position 0 tests for a prefix; the reason after the colon is left unchecked.
    EXPECT_EQ(unwritable.standardError.rfind("cadenzor-render: cannot write " + blocked + ": ", 0), 0u);
}

// A quarter note at full level, then a softer one at level 8: a gain of
// eight clips the louder note's peaks.
TEST_F(RenderSelection, GainClipsAndNormalizeReachesFullScale)
{
    const std::string text = "V1 Q 1 L8 5";
    const std::string path = writeTemporaryFile("small.cdz", text);
    const std::vector<uint8_t> plain = inProcess(compiledScore(text));
    const auto render = [&](std::vector<std::string> options) {
        options.insert(options.begin(), {path, "-o", "-"});
        const ProgramResult result = runRender(options);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        return bytesOf(result.standardOutput);
    };
    // Scales the distance from 128 and clamps before the cast, since a cast alone would wrap. At
    // factor 8, byte 148 is 20 above, 160 clamps to 127, and the result is 255.
    const auto times = [&](double factor) {
        std::vector<uint8_t> expected;
        for (const uint8_t b : plain) {
            expected.push_back(static_cast<uint8_t>(128 + std::clamp<long>(std::lround((b - 128) * factor), -128, 127)));
        }
        return expected;
    };
    const auto [low, high] = std::minmax_element(plain.begin(), plain.end());
    ASSERT_GT(*high - 128, 16);  // eight times clips
    // This is 20 * log10(8), so the option is in decibels; 0 dB below is a factor of 1.
    EXPECT_EQ(render({"--gain", "18.061799739838872"}), times(8.0));
    EXPECT_EQ(render({"--gain", "0"}), plain);

    const std::vector<uint8_t> normalized = render({"--normalize"});
    // The smaller gain is the largest that clips neither side. With a high of 178 and a low of 68,
    // 127/50 is 2.54 and 128/60 is 2.13; 2.13 wins, taking the low to 0 and the high to 235.
    const double gain = std::min(127.0 / (*high - 128), 128.0 / (128 - *low));
    EXPECT_EQ(normalized, times(gain));
    const auto [nlow, nhigh] = std::minmax_element(normalized.begin(), normalized.end());
    EXPECT_TRUE(*nhigh == 255 || *nlow == 0);

    // In 16-bit formats the gain acts on the 16-bit samples.
    const std::string flac = directory + "/small.flac";
    ASSERT_EQ(runRender({path, "-o", flac, "--gain", "18.061799739838872"}).exitCode, 0);
    const std::vector<short> samples = samplesOf(flac);
    ASSERT_EQ(samples.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // 2048 is 256 for the widening times the gain of 8, clamped to the 16-bit range: a byte 10
        // above the zero line gives 20480, one 20 above gives 32767.
        ASSERT_EQ(samples[i], std::clamp((plain[i] - 128) * 2048, -32768, 32767)) << i;
    }
}

TEST_F(RenderSelection, FadeFallsToTheZeroLineAtTheLastFrame)
{
    const std::vector<uint8_t> whole = inProcess(score);
    const FrameRange range = rangeOf(score, "", "3");
    // With no --from the stretch starts at frame 0, so range.end is also its length in frames.
    const std::vector<uint8_t> plain(whole.begin(), whole.begin() + 2 * range.end);
    const std::vector<uint8_t> faded = raw({"--to", "3", "--fade", "1000"});
    ASSERT_EQ(faded.size(), plain.size());
    const int64_t frames = range.end, fade = kFramesPerSecond;
    for (int64_t f = 0; f < frames; ++f) {
        // The factor is 0 at the last frame and reaches 1 exactly `fade` frames before it; min
        // holds it at 1 for everything earlier.
        const double factor = std::min(1.0, static_cast<double>(frames - 1 - f) / static_cast<double>(fade));
        for (int side = 0; side < 2; ++side) {
            const std::size_t i = static_cast<std::size_t>(2 * f + side);
            ASSERT_EQ(faded[i], static_cast<uint8_t>(128 + std::lround((plain[i] - 128) * factor))) << "frame " << f;
        }
    }
    EXPECT_EQ(std::vector<uint8_t>(faded.end() - 2, faded.end()), (std::vector<uint8_t>{128, 128}));
    // Frames before the fade must be untouched byte for byte. The iterator arithmetic needs bars 1
    // to 3 to last at least a second.
    EXPECT_TRUE(std::equal(plain.begin(), plain.end() - 2 * fade, faded.begin()));
}

TEST(RenderFromStandardInput, DashReadsTheScoreFromStandardInput)
{
    ProgramRun run;
    // The first "-" is the score to read, the one after -o is where the frames go.
    run.arguments = {CADENZOR_RENDER_BINARY, "-", "-o", "-", "--to", "2"};
    run.standardInput = kScore;
    run.withTerminal = false;
    const ProgramResult result = runProgram(run);
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const CompiledScore score = compiledScore(kScore);
    EXPECT_EQ(bytesOf(result.standardOutput), inProcess(score, rangeOf(score, "", "2")));
}
