// Every audio format sounds like the frames: each file cadenzor-render writes
// is decoded by a second reader (sox, not the library that wrote it) and
// compared with the raw frames, plain, normalized and as a stem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "render/AudioFileSink.h"
#include "render/Loudness.h"
#include "tests/render/RenderFixture.h"

namespace {

// Two voices of a pure tone on two channels, and a third voice of harmonics:
// a lossy encoder keeps such sound well, so a low figure means a broken write.
const std::string kTones = "JAS10000000F JBS97531000F V1 YA Z1 V2 YA V3 YB\n"
                           "V1 W 0 V2 W 4 V3 H 1 3 M V1 4 V2 7 V3 Q 5 3 1 8 M V1 H 8 5 V2 W 1 V3 W 5 M\n";

enum class Variant { plain, normalized, stem };

const char* nameOf(Variant variant)
{
    return variant == Variant::plain ? "plain" : variant == Variant::normalized ? "--normalize" : "stem of voice 1";
}

bool isLossy(const AudioFormat& format)
{
    const int major = format.sndfileFormat & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG;
}

// The program's raw frames for the voices of `variant`, unshaped.
std::vector<uint8_t> rawFrames(const std::string& score, Variant variant)
{
    std::vector<std::string> arguments{score, "-o", "-", "-w"};
    if (variant == Variant::stem) {
        arguments.insert(arguments.end(), {"--solo", "1"});
    }
    const ProgramResult result = runRender(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    return bytesOf(result.standardOutput);
}

// What --normalize does to `frames` as the format holds them: the frames as
// 16-bit samples (or bytes, for the 8-bit formats) after the gain that takes
// their peak to full scale; without it, the documented b → (b - 128) << 8.
std::vector<int> expectedSamples(const std::vector<uint8_t>& frames, const AudioFormat& format, Variant variant)
{
    const int32_t frameCount = static_cast<int32_t>(frames.size() / 2);
    FrameShaping shaping;
    shaping.totalFrames = frameCount;
    if (variant == Variant::normalized) {
        Peak peak;
        for (const uint8_t b : frames) {
            peak.above = std::max(peak.above, b - 128);
            peak.below = std::max(peak.below, 128 - b);
        }
        shaping.gain = normalizingGain(peak, format.sixteenBit());
    }
    std::vector<int> samples;
    if (!format.sixteenBit()) {
        std::vector<uint8_t> bytes = frames;
        shapeBytes(shaping, bytes.data(), frameCount);
        samples.assign(bytes.begin(), bytes.end());
    } else {
        std::vector<short> shorts(frames.size());
        shapeSamples(shaping, frames.data(), shorts.data(), frameCount);
        samples.assign(shorts.begin(), shorts.end());
    }
    return samples;
}

// The file as sox decodes it: 8-bit unsigned or 16-bit signed integers for
// the lossless formats, 32-bit floats (no clipping of an encoder's overshoot) for the lossy ones.
std::string soxDecoded(const std::string& file, const char* encoding, const char* bits)
{
    ProgramRun sox;
    sox.arguments = {"/usr/bin/sox", "-D", file, "-t", "raw", "-e", encoding, "-b", bits, "-c", "2", "-r", "22050", "-"};
    sox.withTerminal = false;
    const ProgramResult decoded = runProgram(sox);
    EXPECT_EQ(decoded.exitCode, 0) << decoded.standardError;
    return decoded.standardOutput;
}

std::vector<int> losslessSamples(const std::string& file, const AudioFormat& format)
{
    std::vector<int> samples;
    if (!format.sixteenBit()) {
        const std::string bytes = soxDecoded(file, "unsigned", "8");
        for (const char b : bytes) samples.push_back(static_cast<uint8_t>(b));
        return samples;
    }
    const std::string bytes = soxDecoded(file, "signed", "16");
    std::vector<short> shorts(bytes.size() / 2);
    std::memcpy(shorts.data(), bytes.data(), shorts.size() * 2);
    return {shorts.begin(), shorts.end()};
}

std::vector<float> lossySamples(const std::string& file)
{
    const std::string bytes = soxDecoded(file, "floating-point", "32");
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

// The signal-to-noise ratio in decibels of `decoded` against `expected`
// (16-bit values), at the delay in frames that lines the two up best: an
// encoder and its decoder put silence before the first frame.
double signalToNoise(const std::vector<int>& expected, const std::vector<float>& decoded, int64_t& delayFrames)
{
    constexpr int64_t kMostDelayFrames = 4096;
    const auto overlap = [&](int64_t delay) {
        return std::min<int64_t>(static_cast<int64_t>(expected.size()), static_cast<int64_t>(decoded.size()) - 2 * delay);
    };
    // The delay is found on every 15th sample (both sides in turn), the ratio then taken on all of them.
    double bestCorrelation = -INFINITY;
    for (int64_t delay = 0; delay <= kMostDelayFrames && overlap(delay) > 0; ++delay) {
        double correlation = 0;
        for (int64_t i = 0; i < overlap(delay); i += 15) {
            correlation += expected[static_cast<std::size_t>(i)] * decoded[static_cast<std::size_t>(i + 2 * delay)];
        }
        if (correlation > bestCorrelation) {
            bestCorrelation = correlation;
            delayFrames = delay;
        }
    }
    double signal = 0;
    double noise = 0;
    for (int64_t i = 0; i < overlap(delayFrames); ++i) {
        const double want = expected[static_cast<std::size_t>(i)] / 32768.0;
        const double got = decoded[static_cast<std::size_t>(i + 2 * delayFrames)];
        signal += want * want;
        noise += (got - want) * (got - want);
    }
    EXPECT_GT(overlap(delayFrames), static_cast<int64_t>(expected.size()) * 9 / 10) << "the decoded sound is short";
    return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

}  // namespace

TEST(DecodedContent, EveryFormatSoundsLikeTheFrames)
{
    const std::string score = writeTemporaryFile("tones.cdz", kTones);
    const std::string directory = directoryOf(score);
    const std::vector<uint8_t> plainFrames = rawFrames(score, Variant::plain);
    const std::vector<uint8_t> stemFrames = rawFrames(score, Variant::stem);
    // The raw frames are the renderer's own, the whole score's and voice 1's alone.
    ASSERT_EQ(plainFrames, renderLoadedScore(loadScore(score)).frames);
    ScoreText text = loadScore(score);
    CaptureSink voiceOne;
    renderPrepared(prepareScore(compileScore(text, StartOption::none)), voiceOne.exchange(), {}, 1, allVoicesBut(0));
    ASSERT_EQ(stemFrames, voiceOne.frames());
    ASSERT_NE(stemFrames, plainFrames);

    for (const AudioFormat& format : kAudioFormats) {
        for (const Variant variant : {Variant::plain, Variant::normalized, Variant::stem}) {
            const std::string extension = format.extension;
            SCOPED_TRACE(extension + " " + nameOf(variant));
            const std::vector<uint8_t>& frames = variant == Variant::stem ? stemFrames : plainFrames;
            const std::vector<int> expected = expectedSamples(frames, format, variant);
            const bool raw = format.sndfileFormat == 0;

            std::vector<std::string> arguments{score, "-w"};
            std::string file;
            if (raw && variant == Variant::stem) {
                arguments.insert(arguments.end(), {"--solo", "1", "-o", "-"});  // stems are files; this is the same voice alone
            } else if (variant == Variant::stem) {
                file = directory + "/stems/tones-v1" + extension;
                arguments.insert(arguments.end(), {"--stems", directory + "/stems", "--stems-format", extension});
            } else {
                file = raw ? "-" : directory + "/tones" + extension;
                arguments.insert(arguments.end(), {"-o", file});
            }
            if (variant == Variant::normalized) {
                arguments.push_back("--normalize");
            }
            const ProgramResult result = runRender(arguments);
            ASSERT_EQ(result.exitCode, 0) << result.standardError;

            if (raw) {
                const std::vector<uint8_t> got = bytesOf(result.standardOutput);
                EXPECT_TRUE(std::vector<int>(got.begin(), got.end()) == expected) << "the raw frames differ";
            } else if (!isLossy(format)) {
                const std::vector<int> decoded = losslessSamples(file, format);
                ASSERT_EQ(decoded.size(), expected.size());
                EXPECT_TRUE(decoded == expected) << "the decoded samples differ";
            } else {
                int64_t delay = 0;
                const double ratio = signalToNoise(expected, lossySamples(file), delay);
                std::cout << "[ figure   ] " << extension << " " << nameOf(variant) << ": " << ratio
                          << " dB signal to noise, encoder delay " << delay << " frames\n";
                EXPECT_GE(ratio, 20.0);
            }
        }
    }
    std::filesystem::remove_all(directory);
}
