// Files whose headers count the sound in 32 bits: the length of the whole
// render, known before its first frame, decides how such a file is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <sndfile.h>

#include "render/AudioFileSink.h"
#include "tests/render/RenderFixture.h"

namespace {

// The lookup's result is dereferenced without a check, so the name must have an extension that
// audioFormatFor knows. It returns a reference, not a copy, so that a sink can keep the address of
// the format itself.
const AudioFormat& formatOf(const char* name)
{
    return *audioFormatFor(name);
}

// 29 hours 51 minutes of sound: 4.74 GB as 8-bit WAV, 9.5 GB as 16-bit AIFF.
const std::string kThirtyHours = "P01 NT =FF W:. (1'2')F (R01)F (R01)F (R01)F (R01)F (R01)F (R01)F";

}  // namespace

// Takes each format's own mostFrames as the edge and tries the frame counts on both sides of it,
// so the test follows the limit if the header sizes ever change.
TEST(FileLength, A32BitSizeDecidesTheFormatAtItsLastFittingFrame)
{
    const int64_t wavFrames = formatOf("a.wav").mostFrames;
    const int64_t aiffFrames = formatOf("a.aiff").mostFrames;
    // Both sizes, that of the RIFF or FORM and that of the sound, stay below 2^32.
    EXPECT_LT(wavFrames * 2 + 36, int64_t{1} << 32);
    // AIFF holds two 16-bit channels, 4 bytes a frame, where the 8-bit WAV above holds 2.
    EXPECT_LT(aiffFrames * 4 + 54, int64_t{1} << 32);
    // The limit must not be needlessly low either: within 8192 bytes of 2^32, which at 2 bytes a
    // frame means more than 2147479552 frames.
    EXPECT_GT(wavFrames * 2, (int64_t{1} << 32) - 8192);

    EXPECT_EQ(sndfileFormatFor(formatOf("a.wav"), 0), SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    EXPECT_EQ(sndfileFormatFor(formatOf("a.wav"), wavFrames), SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    // One frame past the limit changes the container alone; the samples stay unsigned 8-bit.
    EXPECT_EQ(sndfileFormatFor(formatOf("a.wav"), wavFrames + 1), SF_FORMAT_RF64 | SF_FORMAT_PCM_U8);
    EXPECT_EQ(sndfileFormatFor(formatOf("a.aiff"), aiffFrames), SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    // AIFF has no larger form to turn to, so 0 says that the length cannot be written under this
    // extension.
    EXPECT_EQ(sndfileFormatFor(formatOf("a.aif"), aiffFrames + 1), 0);
    // These formats keep their one libsndfile format even at 2^40 frames, far beyond both limits
    // above.
    for (const char* name : {"a.flac", "a.ogg", "a.mp3"}) {
        EXPECT_EQ(sndfileFormatFor(formatOf(name), int64_t{1} << 40), formatOf(name).sndfileFormat) << name;
    }
    EXPECT_EQ(extensionsHolding(aiffFrames), ".wav, .flac, .ogg, .aiff, .mp3");
    // One frame more drops .aiff from the list. WAV stays, and is not even RF64 yet, as its frames
    // are half the size.
    EXPECT_EQ(extensionsHolding(aiffFrames + 1), ".wav, .flac, .ogg, .mp3");
}

// Drives the sink directly, announcing a length over the limit but handing over three frames, so
// RF64 is tested without writing 4 GB.
TEST(FileLength, AWavLongerThan4GBIsWrittenAsRf64)
{
    const std::string path = writeTemporaryFile("long.wav", "");
    AudioFileSink sink;
    sink.path = path;
    sink.format = &formatOf(path.c_str());
    // The announced total, set before the file is opened, is what picks RF64; the frames that
    // follow do not change it.
    sink.totalFrames = sink.format->mostFrames + 1;
    openAudioFile(sink);
    const BufferExchange exchange = fileExchange(sink);
    // The first call hands in no buffer and gets the first one to fill. Each later call hands in a
    // filled buffer with its frame count, and a null result means failure. The last passes -1 as
    // the count.
    uint8_t* buffer = exchange.exchange(exchange.context, nullptr, 0);
    // Three stereo frames of one byte a sample: 0x80 to 0x85, where 0x80 is silence in unsigned
    // 8-bit sound.
    for (std::size_t i = 0; i < 6; ++i) buffer[i] = static_cast<uint8_t>(0x80 + i);
    buffer = exchange.exchange(exchange.context, buffer, 3);
    ASSERT_NE(buffer, nullptr) << sink.failure;
    exchange.exchange(exchange.context, buffer, -1);
    closeAudioFile(sink);

    EXPECT_EQ(readFile(path).substr(0, 4), "RF64");
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_PCM_U8);
    // The finished header counts the frames really written, not the total announced at the start.
    EXPECT_EQ(info.frames, 3);
    EXPECT_EQ(info.channels, 2);
    sf_close(file);
    std::filesystem::remove_all(directoryOf(path));
}

TEST(FileLength, AThirtyHourScoreIsRf64AsWavAndRefusedAsAiffBeforeAnythingIsWritten)
{
    const std::string path = writeTemporaryFile("long.cdz", kThirtyHours);
    const std::string directory = directoryOf(path);

    // The file size limit ends the render at its first buffer, after the choice;
    // -w leaves out the check of the whole mix for wraps, which would come first.
    ProgramRun run;
    // The shell takes the binary as $0 and the rest as "$@". An ignored signal stays ignored
    // across exec, so passing the size limit makes the write fail with "File too large" instead of
    // killing the program.
    run.arguments = {"/bin/sh", "-c", "ulimit -f 8; trap '' XFSZ; exec \"$0\" \"$@\"", CADENZOR_RENDER_BINARY, path,
                     "-o", directory + "/long.wav", "-w"};
    run.withTerminal = false;
    const ProgramResult wav = runProgram(run);
    EXPECT_EQ(wav.exitCode, 4);
    // 29:51:03.4 is 107463.4 seconds, at 22050 frames each about 2.37 billion frames: more than
    // the 2^31 that 2-byte frames could fit into 4 GB.
    EXPECT_EQ(wav.standardError, "cadenzor-render: " + directory +
                                     "/long.wav: 29:51:03.4 of sound is too long for a plain .wav file, so it is "
                                     "written as RF64 (RIFF 64)\ncadenzor-render: cannot write " +
                                     directory + "/long.wav: File too large\n");

    // The events output is asked for as well, to show that the refusal comes before the other
    // outputs are written.
    const ProgramResult aiff =
        runRender({path, "--events", directory + "/events.json", "-o", directory + "/long.aiff", "-w"});
    EXPECT_EQ(aiff.exitCode, 1);
    EXPECT_EQ(aiff.standardError, "cadenzor-render: " + directory +
                                      "/long.aiff: 29:51:03.4 of sound is too long for the .aiff format; use .wav, "
                                      ".flac, .ogg, .mp3\n");
    // The one entry is the score: neither the failed WAV, the refused AIFF nor the events dump
    // left a file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), {}), 1);
    std::filesystem::remove_all(directory);
}

TEST(FileLength, AScoreOfNoFramesMakesAFileOfNoFramesInEveryFormat)
{
    const std::string path = writeTemporaryFile("empty.cdz", "");
    const std::string directory = directoryOf(path);
    for (const AudioFormat& format : kAudioFormats) {
        // A format without a libsndfile number has no file type that the checks below could
        // compare.
        if (format.sndfileFormat == 0) continue;
        const std::string output = directory + "/empty" + format.extension;
        SCOPED_TRACE(output);
        const ProgramResult result = runRender({path, "-o", output});
        ASSERT_EQ(result.exitCode, 0) << result.standardError;

        SF_INFO info{};
        SNDFILE* file = sf_open(output.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        // Only the container type is compared; the mask drops the sample encoding.
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, format.sndfileFormat & SF_FORMAT_TYPEMASK);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 22050);
        short samples[64];
        EXPECT_EQ(sf_readf_short(file, samples, 32), 0);
        sf_close(file);

        // A second decoder reads the same file. Raw output has no header, so each byte it prints
        // is sound.
        ProgramRun sox;
        sox.arguments = {"/usr/bin/sox", output, "-t", "raw", "-e", "signed", "-b", "16", "-"};
        sox.withTerminal = false;
        const ProgramResult decoded = runProgram(sox);
        EXPECT_EQ(decoded.exitCode, 0) << decoded.standardError;
        // An MP3 decoder that ignores the encoder's delay plays it as silence, under one MPEG frame.
        const std::size_t mostBytes = std::string(format.extension) == ".mp3" ? 1152 * 4 : 0;
        // For MP3 the bound is one frame of 1152 samples in two 16-bit channels, 4608 bytes; for
        // the other formats it is 0.
        EXPECT_LE(decoded.standardOutput.size(), mostBytes);
        EXPECT_EQ(decoded.standardOutput.find_first_not_of('\0'), std::string::npos);
    }
    std::filesystem::remove_all(directory);
}
