// cadenzor-render run as a user runs it: its outputs, its reports and its exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <sndfile.h>

#include "tests/render/RenderFixture.h"
#include "engine/ErrorFormat.h"

namespace {

// Starts at the last byte and shifts each earlier one in below it, so the byte at the lowest
// offset ends up lowest. The WAV rate 22 56 00 00 (hex) goes 0, 0, 0x56, 0x5622, which is 22050. A
// width of up to 4 fits the result.
uint32_t littleEndian(const std::string& bytes, std::size_t at, int width)
{
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        // The cast keeps a byte of 0x80 or more from being sign-extended over the bits above it
        // where char is signed. at() throws when the file ends too soon, so a truncated header
        // fails the test instead of giving a number.
        value = value << 8 | static_cast<uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
    }
    return value;
}

// The zeros are what a missing "fmt " chunk leaves behind, and no field is expected to be zero, so
// such a file fails the comparisons.
struct WavFile {
    uint32_t format = 0, channels = 0, rate = 0, byteRate = 0, blockAlign = 0, bits = 0;
    std::vector<uint8_t> data;
};

// Walks the RIFF chunks; the fields of "fmt " and the bytes of "data".
WavFile parseWav(const std::string& bytes)
{
    WavFile wav;
    // These checks are EXPECT and not ASSERT because the function returns a value, which a fatal
    // assertion does not allow. Parsing goes on after a mismatch.
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    // The first chunk follows the 12 bytes of "RIFF", the file's size and "WAVE". A chunk has a
    // header of 8 bytes, 4 of name and 4 of size, so the walk ends when fewer than 8 are left.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = littleEndian(bytes, at + 4, 4);
        // The offsets count from the chunk's name, so its body starts at 8. Chunks of other names
        // are stepped over.
        if (id == "fmt ") {
            wav.format = littleEndian(bytes, at + 8, 2);
            wav.channels = littleEndian(bytes, at + 10, 2);
            wav.rate = littleEndian(bytes, at + 12, 4);
            wav.byteRate = littleEndian(bytes, at + 16, 4);
            wav.blockAlign = littleEndian(bytes, at + 20, 2);
            wav.bits = littleEndian(bytes, at + 22, 2);
        } else if (id == "data") {
            // substr stops at the end of the file if the size claims more. The data is then
            // shorter than the frames it is compared with, and the test fails there.
            wav.data = bytesOf(bytes.substr(at + 8, size));
        }
        // RIFF pads a chunk of odd size with one byte that its size does not count. A chunk of 5
        // bytes therefore takes 8 + 5 + 1 = 14, and without the last term the next name would be
        // read one byte early.
        at += 8 + size + (size & 1);
    }
    return wav;
}

struct Decoded {
    SF_INFO info{};
    std::vector<uint8_t> frames;  // each 16-bit sample taken back to its byte
    bool exact = true;            // every sample was a byte's (b - 128) << 8
};

// Reads a file back through libsndfile as 16-bit samples, whatever its format, and undoes the
// widening from 8 bits. If the file does not open, the failure is recorded here and the caller
// gets no frames and a zeroed info.
Decoded decode(const std::string& path)
{
    Decoded decoded;
    // libsndfile wants the format field to be zero when it opens a file for reading, which the
    // initializer of info provides.
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &decoded.info);
    if (file == nullptr) {
        // With no handle to ask, sf_strerror takes a null pointer and tells why the last open
        // failed.
        ADD_FAILURE() << "cannot decode " << path << ": " << sf_strerror(nullptr);
        return decoded;
    }
    // A frame of libsndfile is one sample for each channel, so the buffer needs frames times
    // channels shorts, while the read below is asked for frames.
    std::vector<short> samples(static_cast<std::size_t>(decoded.info.frames * decoded.info.channels));
    const sf_count_t got = sf_readf_short(file, samples.data(), decoded.info.frames);
    EXPECT_EQ(got, decoded.info.frames);
    for (short s : samples) {
        // Once one sample has a low byte other than zero, exact stays false for the rest of the
        // file.
        decoded.exact = decoded.exact && (s & 0xFF) == 0;
        // The shift gives -128 to 127 and the addition brings that back to 0 to 255. The byte 200
        // is stored as 72 << 8 = 18432, and 18432 >> 8 is 72, plus 128 is 200 again.
        decoded.frames.push_back(static_cast<uint8_t>((s >> 8) + 128));
    }
    sf_close(file);
    return decoded;
}

// Gives each test its scores as files and clears them away afterwards. Outputs go beside a score,
// so removing the score's directory removes them too.
class RenderProgram : public ::testing::Test {
protected:
    std::string score(const std::string& text, const std::string& name = "score.cdz")
    {
        const std::string path = writeTemporaryFile(name, text);
        // The directory is remembered because TearDown deletes all of it, not just the score. It
        // must therefore be one made for this file, never a directory shared with anything else.
        directories.push_back(directoryOf(path));
        return path;
    }
    std::string outputBeside(const std::string& scorePath, const std::string& name)
    {
        return directoryOf(scorePath) + "/" + name;
    }
    // GoogleTest calls this after a failed ASSERT as well, so an aborted test leaves no files. A
    // directory that is already gone does no harm, since remove_all then removes nothing.
    void TearDown() override
    {
        for (const std::string& directory : directories) {
            std::filesystem::remove_all(directory);
        }
    }
    std::vector<std::string> directories;
};

}  // namespace

TEST_F(RenderProgram, BadCommandLinesExitWith1AndSayWhy)
{
    // A valid score, so that a refusal below comes from the command line and not from the score's
    // text.
    const std::string clean = score("V1 Q 1 2 3");
    const std::string missing = directoryOf(clean) + "/missing.cdz";
    // In order: no arguments, no score, nothing to do, an unknown option, -o without its value, an
    // unknown and a missing extension, --check together with an output or a dump, two instruments
    // at once, two outputs on one stream, a score that does not exist, and a directory as the
    // score.
    const std::vector<std::vector<std::string>> commandLines{
        {},
        {"--check"},
        {clean},
        {clean, "--bogus", "--check"},
        {clean, "-o"},
        {clean, "-o", outputBeside(clean, "song.xyz")},
        {clean, "-o", outputBeside(clean, "song")},
        {clean, "--check", "-o", outputBeside(clean, "song.wav")},
        {clean, "--check", "--events", "-"},
        {clean, "--piano", "--organ", "--check"},
        {clean, "-o", "-", "--events", "-"},
        {missing, "--check"},
        {directoryOf(clean), "--check"},
    };
    for (const auto& arguments : commandLines) {
        std::string shown;
        for (const std::string& argument : arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        const ProgramResult result = runRender(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.standardOutput, "");
        // rfind with position 0 can match only at the start, so this asks whether the message
        // begins with the program's name, without searching the rest.
        EXPECT_EQ(result.standardError.rfind("cadenzor-render: ", 0), 0u) << result.standardError;
    }
    EXPECT_FALSE(std::filesystem::exists(outputBeside(clean, "song.xyz")));

    // Raw frames are not for a terminal.
    ProgramRun onTerminal;
    // The shell gets the program as $0 and its arguments as "$@", so paths need no quoting, and
    // exec makes the exit code the tool's own. Unlike runRender, this run does not turn
    // withTerminal off, because /dev/tty needs a terminal behind it.
    onTerminal.arguments = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/tty", CADENZOR_RENDER_BINARY, clean, "-o", "-"};
    const ProgramResult refused = runProgram(onTerminal);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.terminal, "");
    EXPECT_NE(refused.standardError.find("standard output is a terminal"), std::string::npos);
    // song.wav was named above together with --check, so finding it here would mean that a refused
    // command had still written its output.
    EXPECT_FALSE(std::filesystem::exists(outputBeside(clean, "song.wav")));

    const ProgramResult unreadable = runRender({missing, "--check"});
    EXPECT_EQ(unreadable.standardError,
              "cadenzor-render: cannot read the score " + missing + ": No such file or directory\n");
}

TEST_F(RenderProgram, HelpAndVersionGoToStandardOutput)
{
    const ProgramResult help = runRender({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.standardOutput.find("Usage: cadenzor-render"), std::string::npos);
    for (const char* option : {"--output", "--check", "--events", "--piano", "--organ", "--version"}) {
        EXPECT_NE(help.standardOutput.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(help.standardError, "");

    const ProgramResult version = runRender({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The whole text is compared, so a new version number has to be entered here as well.
    EXPECT_EQ(version.standardOutput, "cadenzor-render 1.3\n");
}

TEST_F(RenderProgram, CheckOfACleanScoreSaysNothingAndWritesNothing)
{
    // Parts, replays, several voices on both sides: and nothing to warn of.
    const std::string path = score(readFile(std::string(CADENZOR_SOURCE_DIR) + "/examples/minuet-in-g.cdz"));
    // "--check" stands for no further option, since the argument list already holds it. The other
    // two rounds add an instrument, one by its short name and one by its long name.
    for (const char* option : {"--check", "-p", "--organ"}) {
        std::vector<std::string> arguments{path, "--check"};
        if (std::string(option) != "--check") arguments.push_back(option);
        const ProgramResult result = runRender(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, "");
    }
    // The single entry is the score itself. Any file left beside it by the three checks would
    // raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directoryOf(path)), {}), 1);
}

TEST_F(RenderProgram, ScoreErrorsAreReportedForEditorsWithExitCode3)
{
    struct ErrorCase {
        std::string text;
        int number;
        std::string place;    // LINE:COL
        std::string message;  // what the command takes and what was found
        std::string source;   // the line and the caret under the column
    };
    // Columns count from 1, and a tab is one column: in "\tW. 3" the W is column 2 and the error
    // column 4. The caret's line repeats the tab, so that it lines up at any tab width. An error
    // at the end of the score points one past the last character of the last line with text, as in
    // 1:9 for the 8 characters of "V1 Q 1 V".
    const std::vector<ErrorCase> cases{
        {"V1 Q 1 2\n\tW. 3\n", 6, "2:4", "a duration may be at most 255 units with its : and dots, found 288",
         "\tW. 3\n\t  ^\n"},
        {"V1 Q 1 V", 2, "1:9", "V takes a voice number 1-5, found the end of the score", "V1 Q 1 V\n        ^\n"},
        {"/ the end\nV1 Q 1 V\n\n", 2, "2:9", "V takes a voice number 1-5, found the end of the score",
         "V1 Q 1 V\n        ^\n"},
        {"V6 1", 3, "1:2", "V takes a voice number 1-5, found '6'", "V6 1\n ^\n"},
        {"q 1\n(2 VG)3", 2, "2:5", "V takes a voice number 1-5, found 'G'", "(2 VG)3\n    ^\n"},
        {"P01 Q1 P01 2", 4, "1:10", "P takes an id that no earlier part has, found 01, which part 01 already has",
         "P01 Q1 P01 2\n         ^\n"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = score(c.text);
        const std::string wav = outputBeside(path, "out.wav");
        // Checking and rendering must give the same report, character for character. The render
        // must also find the error before it leaves a file at its output path.
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{path, "--check"}, std::vector<std::string>{path, "-o", wav}}) {
            const ProgramResult result = runRender(arguments);
            EXPECT_EQ(result.exitCode, 3);
            EXPECT_EQ(result.standardOutput, "");
            EXPECT_EQ(result.standardError,
                      path + ":" + c.place + ": error " + std::to_string(c.number) + ": " + c.message + "\n" + c.source);
        }
        EXPECT_FALSE(std::filesystem::exists(wav));
    }
}

TEST_F(RenderProgram, AnErrorAtTheEndOfALongLineIsReportedInThreeShortLines)
{
    // The loop appends 8 characters at a time to the first 4 until 4194304 is reached, which gives
    // 4194308. With " V" the line has 4194310 characters, and the error is at column 4194311, just
    // past its end.
    std::string text = "V1 Q";
    while (text.size() < (4u << 20)) text += " 1 2 3 4";
    text += " V";
    const std::string path = score(text);
    const ProgramResult result = runRender({path, "--check"});
    EXPECT_EQ(result.exitCode, 3);
    // Just the last 80 characters of the line are shown, behind "...". The caret belongs under the
    // column after them, so it is preceded by 3 + 80 = 83 spaces.
    EXPECT_EQ(result.standardError, path + ":1:" + std::to_string(text.size() + 1) +
                                        ": error 2: V takes a voice number 1-5, found the end of the score\n..." +
                                        text.substr(text.size() - 80) + "\n" + std::string(83, ' ') + "^\n");
}

TEST_F(RenderProgram, EventsDumpTheCompiledScore)
{
    for (const std::string& text : kSampleScores) {
        SCOPED_TRACE(text);
        const std::string path = score(text);
        const RenderedScore reference = referenceRender(path);
        // Guards the comparisons below: if the reference were empty, a tool that dumped nothing
        // but a newline would pass.
        ASSERT_NE(reference.events.find("\"events\""), std::string::npos);

        const ProgramResult toStandardOutput = runRender({path, "--events", "-"});
        EXPECT_EQ(toStandardOutput.exitCode, 0);
        EXPECT_EQ(toStandardOutput.standardOutput, reference.events + "\n");

        const std::string events = outputBeside(path, "events.json");
        const std::string wav = outputBeside(path, "song.wav");
        // One run writes both the dump and the sound. With -p in the arguments, both references
        // have to be computed with the piano option too.
        const ProgramResult toFiles = runRender({path, "--events", events, "-o", wav, "-p"});
        EXPECT_EQ(toFiles.exitCode, 0);
        EXPECT_EQ(toFiles.standardOutput, "");
        EXPECT_EQ(readFile(events), referenceRender(path, StartOption::piano).events + "\n");
        EXPECT_EQ(parseWav(readFile(wav)).data, referenceRender(path, StartOption::piano).frames);
    }
}

TEST_F(RenderProgram, WavFileHoldsExactlyTheFrames)
{
    for (const std::string& text : kSampleScores) {
        SCOPED_TRACE(text);
        const std::string path = score(text);
        // The extension is in capitals on purpose, so the test also covers that the format is
        // chosen without regard to case.
        const std::string wavPath = outputBeside(path, "song.WAV");
        // The samples' warnings (a replay with notes after it, uneven bars) are not what this is about.
        const ProgramResult result = runRender({path, "--output", wavPath, "-w"});
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, "");  // no progress bar without a terminal
        const WavFile wav = parseWav(readFile(wavPath));
        // Format 1 is plain PCM. The other fields depend on each other: 2 channels of 8 bits make
        // a block of 2 bytes, and 22050 blocks a second make 44100 bytes.
        EXPECT_EQ(wav.format, 1u);
        EXPECT_EQ(wav.channels, 2u);
        EXPECT_EQ(wav.rate, 22050u);
        EXPECT_EQ(wav.byteRate, 44100u);
        EXPECT_EQ(wav.blockAlign, 2u);
        EXPECT_EQ(wav.bits, 8u);
        const std::vector<uint8_t> frames = referenceRender(path).frames;
        // An empty reference would equal an empty data chunk, so the comparison below proves
        // something only when there are frames.
        EXPECT_FALSE(frames.empty());
        EXPECT_EQ(wav.data, frames);
    }
}

TEST_F(RenderProgram, FlacAndAiffDecodeBackToTheFrames)
{
    const std::string path = score(kSampleScores.at(1));
    const std::vector<uint8_t> frames = referenceRender(path, StartOption::organ).frames;
    ASSERT_FALSE(frames.empty());
    // Both spellings of the AIFF extension are tried, since the output's format is told by its
    // name alone.
    for (const char* name : {"song.flac", "song.aiff", "song.aif"}) {
        SCOPED_TRACE(name);
        const std::string output = outputBeside(path, name);
        const ProgramResult result = runRender({path, "-o", output, "--organ"});
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        const Decoded decoded = decode(output);
        EXPECT_EQ(decoded.info.channels, 2);
        EXPECT_EQ(decoded.info.samplerate, 22050);
        // The submask picks the sample encoding out of the format word, leaving out the container.
        EXPECT_EQ(decoded.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
        // Needed besides the comparison of frames, because decode drops the low byte. A sample of
        // 18433 instead of 18432 would still come back as the byte 200.
        EXPECT_TRUE(decoded.exact);
        EXPECT_EQ(decoded.frames, frames);
    }
}

TEST_F(RenderProgram, LossyFormatsHoldTheWholeScore)
{
    const std::string path = score(kSampleScores.at(0));
    // Lossy coding changes the samples, so the test compares the container, the channels, the rate
    // and the length, and not the sound itself.
    for (const auto& [name, major] : {std::pair{"song.ogg", SF_FORMAT_OGG}, std::pair{"song.mp3", SF_FORMAT_MPEG}}) {
        SCOPED_TRACE(name);
        const std::string output = outputBeside(path, name);
        const ProgramResult result = runRender({path, "-o", output});
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        const Decoded decoded = decode(output);
        EXPECT_EQ(decoded.info.format & SF_FORMAT_TYPEMASK, major);
        EXPECT_EQ(decoded.info.channels, 2);
        EXPECT_EQ(decoded.info.samplerate, 22050);
        // libsndfile counts a left and right pair as one frame, while the reference holds one byte
        // for each channel, hence the factor of 2. The lengths must match exactly, so padding
        // added by an encoder may not show up here.
        EXPECT_EQ(static_cast<std::size_t>(decoded.info.frames) * 2, referenceRender(path).frames.size());
    }
}

TEST_F(RenderProgram, RawFramesOnStandardOutputAreTheRenderersFrames)
{
    for (const std::string& text : kSampleScores) {
        const std::string path = score(text);
        for (const StartOption option : {StartOption::none, StartOption::piano, StartOption::organ}) {
            SCOPED_TRACE(text + " option " + std::to_string(static_cast<int>(option)));
            std::vector<std::string> arguments{path, "-o", "-", "-w"};
            // One instrument is asked for by its short option and the other by its long one, so
            // that both forms are run.
            if (option == StartOption::piano) arguments.push_back("-p");
            if (option == StartOption::organ) arguments.push_back("--organ");
            const ProgramResult result = runRender(arguments);
            EXPECT_EQ(result.exitCode, 0) << result.standardError;
            EXPECT_EQ(result.standardError, "");
            const std::vector<uint8_t> frames = referenceRender(path, option).frames;
            EXPECT_FALSE(frames.empty());
            // Compared inside EXPECT_TRUE so that a failure prints a short message and not the
            // contents of two large vectors.
            EXPECT_TRUE(bytesOf(result.standardOutput) == frames) << "bytes differ";
        }
    }
}

TEST_F(RenderProgram, OutOfMemoryExitsWith2)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves far more address space for its shadow memory than the limit below
    // allows, so the program would not even start.
    GTEST_SKIP() << "the address sanitizer cannot run under a limit of virtual memory";
#endif
    // A score larger than the memory left to the process under its limit;
    // sparse, so that it costs no disk.
    const std::string path = score("", "huge.cdz");
    // 64 MiB is 65536 KiB, well above the 40000 KiB that ulimit -v leaves for the whole process.
    // The limit must still be large enough for the program and its libraries to load, or the exit
    // code would not come from its own handling.
    std::filesystem::resize_file(path, 64u << 20);
    ProgramRun run;
    run.arguments = {"/bin/sh", "-c", "ulimit -v 40000; exec \"$0\" \"$@\"", CADENZOR_RENDER_BINARY, path, "--check"};
    run.withTerminal = false;
    const ProgramResult result = runProgram(run);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "cadenzor-render: out of memory\n");
}

TEST_F(RenderProgram, UnwritableOutputExitsWith4AndLeavesNoPartialFile)
{
    // The sound has to be long enough to pass the file size limit below in each of the formats,
    // the compressed ones included. A much shorter score could be written in full.
    const std::string path = score("V1 W 1 2 3");
    const std::string missingDirectory = directoryOf(path) + "/no/such/dir/song.wav";
    const ProgramResult result = runRender({path, "-o", missingDirectory});
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_EQ(result.standardError, "cadenzor-render: cannot write " + missingDirectory + ": No such file or directory\n");

    const std::string events = directoryOf(path) + "/no/such/dir/events.json";
    const ProgramResult eventsResult = runRender({path, "--events", events});
    EXPECT_EQ(eventsResult.exitCode, 4);
    EXPECT_EQ(eventsResult.standardError, "cadenzor-render: cannot write " + events + ": No such file or directory\n");

    // A file size limit makes the first buffer fail half-way, as a full disk would.
    for (const char* name : {"song.wav", "song.flac", "song.ogg", "song.aiff"}) {
        SCOPED_TRACE(name);
        const std::string output = outputBeside(path, name);
        ProgramRun run;
        // Going over the limit normally kills a process with SIGXFSZ. An ignored signal stays
        // ignored across exec, so the write fails with an error instead, and the tool can report
        // "File too large" and remove what it had written.
        run.arguments = {"/bin/sh", "-c", "ulimit -f 8; trap '' XFSZ; exec \"$0\" \"$@\"", CADENZOR_RENDER_BINARY,
                         path, "-o", output};
        run.withTerminal = false;
        const ProgramResult limited = runProgram(run);
        EXPECT_EQ(limited.exitCode, 4);
        EXPECT_EQ(limited.standardError, "cadenzor-render: cannot write " + output + ": File too large\n");
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

TEST_F(RenderProgram, LongRenderShowsProgressOnATerminalShortOneDoesNot)
{
    // Three minutes of sound into Vorbis: long enough to outlast the bar's quiet half second.
    const std::string longScore = score("V1 W (1 2 3 4 5 6 7 8)7", "long.cdz");
    const std::string shortScore = score("V1 Q 1 2 3", "short.cdz");
    // Sends standard error alone to the terminal, where the bar is drawn. Standard output stays
    // apart, so that it can be checked to be empty.
    const auto renderOnTerminal = [](const std::string& path) {
        ProgramRun run;
        run.arguments = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>/dev/tty", CADENZOR_RENDER_BINARY, path, "-o",
                         directoryOf(path) + "/song.ogg"};
        return runProgram(run);
    };
    const ProgramResult longRender = renderOnTerminal(longScore);
    EXPECT_EQ(longRender.exitCode, 0);
    EXPECT_EQ(longRender.standardOutput, "");
    const std::string finished = "rendering    2:59.4 /    2:59.4 [" + std::string(30, '#') + "] 100% ";
    // The last carriage return must be the one that starts the finished line, so no redraw follows
    // it. If neither were found the two positions would be equal as well, which is why the next
    // check asks for the line itself.
    EXPECT_EQ(longRender.terminal.rfind("\r"), longRender.terminal.rfind("\r" + finished)) << longRender.terminal;
    EXPECT_NE(longRender.terminal.find("\r" + finished), std::string::npos) << longRender.terminal;
    // The speed depends on the machine, so just the "x" after it and the closing newline are
    // compared.
    EXPECT_EQ(longRender.terminal.substr(longRender.terminal.size() - 2), "x\n");

    const ProgramResult shortRender = renderOnTerminal(shortScore);
    EXPECT_EQ(shortRender.exitCode, 0);
    EXPECT_EQ(shortRender.terminal, "");
}

TEST_F(RenderProgram, WarningsGoToStandardErrorInTheFormOfErrorsAndNeverChangeTheFrames)
{
    // Each Q is 48 units, so V1 has 4 * 48 = 192 in the bar and V3 has 2 * 48 = 96, which is 96
    // short. The M is at column 23 and the ) at column 24, the places of the two warnings.
    const std::string text = "V1 Q 1 2 3 4 V3 Q 5 6 M)1";
    const std::string path = score(text);
    const std::string uneven = path + ":1:23: %s: V3 is 96 units (an H) shorter than V1 in the bar that ends here, "
                                      "and is silent for the rest of it [-%s]\n" + text + "\n" +
                               std::string(22, ' ') + "^\n";
    const std::string word = path + ":1:24: %s: M passes over the rest of its word, ')1', so the ) is not read and the "
                                    "repeat does not happen; leave a space after M [-%s]\n" + text + "\n" +
                             std::string(23, ' ') + "^\n";
    // Fills the two %s in turn: once the first is replaced, the same search finds the second. The
    // line is taken by value, so the templates can be used again for other rows.
    auto as = [](std::string line, const std::string& kind, const std::string& option) {
        line.replace(line.find("%s"), 2, kind);
        line.replace(line.find("%s"), 2, option);
        return line;
    };
    // Warnings are expected in the order of their columns, 23 before 24.
    const std::string both = as(uneven, "warning", "Wuneven-bar") + as(word, "warning", "Wbar-word");

    struct Run {
        std::vector<std::string> flags;
        int exitCode;
        std::string standardError;
    };
    // The closing line says "all" when a bare -Werror was given, even if one name is exempt, and
    // "some" when warnings were named one by one. If no warning that is left counts as an error,
    // the exit code is 0 and there is no closing line.
    const std::vector<Run> runs{
        {{"--check"}, 0, both},
        {{"--check", "-Wno-uneven-bar"}, 0, as(word, "warning", "Wbar-word")},
        {{"--check", "-Wno-uneven-bar", "-Wuneven-bar"}, 0, both},
        {{"--check", "-w"}, 0, ""},
        {{"--check", "-Werror", "-Wno-bar-word"}, 3,
         as(uneven, "error", "Werror=uneven-bar") + "cadenzor-render: all warnings being treated as errors\n"},
        // One warning an error, or all but one, whichever order the options come in; the last word on one name wins.
        {{"--check", "-Werror=uneven-bar"}, 3,
         as(uneven, "error", "Werror=uneven-bar") + as(word, "warning", "Wbar-word") +
             "cadenzor-render: some warnings being treated as errors\n"},
        {{"--check", "-Werror", "-Wno-error=uneven-bar"}, 3,
         as(uneven, "warning", "Wuneven-bar") + as(word, "error", "Werror=bar-word") +
             "cadenzor-render: all warnings being treated as errors\n"},
        {{"--check", "-Wno-error=uneven-bar", "-Werror"}, 3,
         as(uneven, "warning", "Wuneven-bar") + as(word, "error", "Werror=bar-word") +
             "cadenzor-render: all warnings being treated as errors\n"},
        {{"--check", "-Werror", "-Wno-error=uneven-bar", "-Wno-bar-word"}, 0, as(uneven, "warning", "Wuneven-bar")},
        {{"--check", "-Werror=bar-word", "-Wno-error=bar-word"}, 0, both},
        // -Werror=NAME turns its warning on again, as -WNAME does.
        {{"--check", "-Wno-bar-word", "-Wno-uneven-bar", "-Werror=bar-word"}, 3,
         as(word, "error", "Werror=bar-word") + "cadenzor-render: some warnings being treated as errors\n"},
        {{"--check", "-Wloud"}, 1, ""},
        {{"--check", "-Werror=loud"}, 1, ""},
        {{"--check", "-Wno-error=loud"}, 1, ""},
    };
    for (const Run& run : runs) {
        std::vector<std::string> arguments{path};
        arguments.insert(arguments.end(), run.flags.begin(), run.flags.end());
        SCOPED_TRACE(arguments.back());
        const ProgramResult result = runRender(arguments);
        EXPECT_EQ(result.exitCode, run.exitCode);
        EXPECT_EQ(result.standardOutput, "");
        // The rows with exit code 1 leave standardError empty because it is not compared for them.
        // The message has to quote the last flag, which is the unknown one.
        if (run.exitCode == 1) {
            EXPECT_NE(result.standardError.find("unknown warning option " + run.flags.back()), std::string::npos);
        } else {
            EXPECT_EQ(result.standardError, run.standardError);
        }
    }

    // A render warns as --check does and writes the same frames as ever.
    const ProgramResult frames = runRender({path, "-o", "-"});
    EXPECT_EQ(frames.exitCode, 0);
    EXPECT_EQ(frames.standardError, both);
    EXPECT_TRUE(bytesOf(frames.standardOutput) == referenceRender(path).frames);
    // Under -Werror nothing is written.
    const std::string wav = outputBeside(path, "out.wav");
    EXPECT_EQ(runRender({path, "-o", wav, "-Werror"}).exitCode, 3);
    EXPECT_FALSE(std::filesystem::exists(wav));
}

TEST_F(RenderProgram, CheckSaysWhereA0xFFByteEndsTheScoreAndNamesUtf16)
{
    // A file saved as UTF-16 starts with FF FE: it compiled to nothing and passed.
    const std::string text("\xFF\xFEQ\0 \0" "1\0 \0M\0\n\0", 12);
    const ProgramResult utf16 = runRender({score(text), "--check"});
    EXPECT_EQ(utf16.exitCode, 0);
    EXPECT_NE(utf16.standardError.find(":1:1: warning: the file starts with the byte-order mark of UTF-16"),
              std::string::npos)
        << utf16.standardError;
    EXPECT_NE(utf16.standardError.find("[-Wend-byte]"), std::string::npos);
    // A Latin-1 letter in a comment, with -Werror=end-byte: exit 3, the byte's column.
    const ProgramResult latin1 = runRender({score("Q 1 2 / \xFF\n3 4 M\n"), "--check", "-Werror=end-byte"});
    EXPECT_EQ(latin1.exitCode, 3);
    EXPECT_NE(latin1.standardError.find(":1:9: error: the byte 0xFF ends the score here"), std::string::npos)
        << latin1.standardError;
}

TEST_F(RenderProgram, WarningsFoundBeforeAnErrorComeFirst)
{
    const std::string text = "Q 1 M)1 V9";
    const std::string path = score(text);
    const ProgramResult result = runRender({path, "--check"});
    EXPECT_EQ(result.exitCode, 3);
    // The warning at column 6 is printed before the error at column 10, and the error does not
    // discard it. Errors carry a number and no option name, warnings the reverse.
    EXPECT_EQ(result.standardError,
              path + ":1:6: warning: M passes over the rest of its word, ')1', so the ) is not read and the repeat "
                     "does not happen; leave a space after M [-Wbar-word]\n" + text + "\n     ^\n" +
                  path + ":1:10: error 3: V takes a voice number 1-5, found '9'\n" + text + "\n         ^\n");
}

TEST_F(RenderProgram, EveryValueIsCheckedAndEveryRefusalIsInTheProjectsWords)
{
    const std::string clean = score("V1 Q 1 2 3 V2 Q 5 6 7");
    const std::string wav = outputBeside(clean, "song.wav");
    // Each row is added to a command that would otherwise succeed, so its options are the sole
    // cause of the refusal. Values are quoted back as typed, like -NaN. "1," is split at the comma
    // into 1 and an empty item, which is the one refused, and --jobs is reported under its short
    // name.
    const struct {
        std::vector<std::string> options;
        std::string reason;
    } cases[] = {
        {{"--gain", "nan"}, "--gain takes decibels from -96 to 96, not 'nan'"},
        {{"--gain", "-NaN"}, "--gain takes decibels from -96 to 96, not '-NaN'"},
        {{"--gain", "inf"}, "--gain takes decibels from -96 to 96, not 'inf'"},
        {{"--gain", "1e999"}, "--gain takes decibels from -96 to 96, not '1e999'"},
        {{"--gain", "abc"}, "--gain takes decibels from -96 to 96, not 'abc'"},
        {{"--gain", "97"}, "--gain takes decibels from -96 to 96, not '97'"},
        {{"--fade", "nan"}, "--fade takes milliseconds from 0 to 86400000, not 'nan'"},
        {{"--fade", "1.5"}, "--fade takes milliseconds from 0 to 86400000, not '1.5'"},
        {{"-j", "0"}, "-j takes a number of threads from 1 to 1024, not '0'"},
        {{"--jobs", "two"}, "-j takes a number of threads from 1 to 1024, not 'two'"},
        {{"--solo", "6"}, "--solo takes a voice from 1 to 5, not '6'"},
        {{"--mute", "1,"}, "--mute takes a voice from 1 to 5, not ''"},
        {{"--from", ""}, "--from needs a value, not an empty one"},
        {{"--to", ""}, "--to needs a value, not an empty one"},
        {{"--events", ""}, "--events needs a value, not an empty one"},
        {{"--stems", ""}, "--stems needs a value, not an empty one"},
        {{"--from", "1", "--from", "2"}, "--from may be given once"},
        {{"--gain"}, "--gain needs a value: --gain DB"},
        {{"extra.cdz"}, "one score at a time: extra.cdz is one too many"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<std::string> arguments{clean, "-o", wav};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramResult result = runRender(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.standardError,
                  "cadenzor-render: " + c.reason + "\nTry 'cadenzor-render --help' for more information.\n");
        // The output path was valid in every row, so this shows that the refusal comes before the
        // output is created.
        EXPECT_FALSE(std::filesystem::exists(wav));
    }
}

TEST_F(RenderProgram, ARepeatedOptionBeforeTheScoreTakesOneValue)
{
    const std::string path = score("V1 Q 1 2 3 4 V2 Q 5 6 7 8 V3 H 1 3");
    const ProgramResult after = runRender({path, "--solo", "2", "--solo", "3", "-o", "-", "-w"});
    ASSERT_EQ(after.exitCode, 0) << after.standardError;
    // If an option that may be repeated took more than one value at a time, it would swallow the
    // score's path here. The second --solo uses the form with "=", which must mean the same.
    const ProgramResult before = runRender({"--solo", "2", "--solo=3", path, "-o", "-", "-w"});
    ASSERT_EQ(before.exitCode, 0) << before.standardError;
    EXPECT_EQ(before.standardOutput, after.standardOutput);
    // Muting voice 1 changes nothing here, because a solo of 2 and 3 already leaves it out, so the
    // bytes must still be the same.
    const ProgramResult listed = runRender({"--solo", "2,3", path, "--mute", "1", "-o", "-", "-w"});
    ASSERT_EQ(listed.exitCode, 0) << listed.standardError;
    EXPECT_EQ(listed.standardOutput, after.standardOutput);
    // Without this, a tool that ignored --solo would pass, since its outputs would all be the same
    // full mix.
    EXPECT_NE(bytesOf(after.standardOutput), referenceRender(path).frames);
}

TEST_F(RenderProgram, JobsAreCappedAtTheCoresTheProcessMayUse)
{
    if (::access("/usr/bin/taskset", X_OK) != 0) {
        GTEST_SKIP() << "no taskset to bind the program to one core";
    }
    const std::string path = score(kSampleScores.at(2));
    const std::vector<uint8_t> frames = referenceRender(path).frames;
    // Asking for 1 thread on 1 core is not too many and gives no notice, while 64 is cut down and
    // says so. The runs pass -w, so the notice must not be silenced along with the score's
    // warnings.
    for (const auto& [jobs, notice] :
         {std::pair{"1", ""},
          std::pair{"64", "cadenzor-render: -j 64 is more than the 1 core this process may use: rendering on 1 thread\n"}}) {
        SCOPED_TRACE(jobs);
        ProgramRun run;
        // taskset binds the program to core 0, so it has one core to use however many the machine
        // has, and the wording of the notice is fixed.
        run.arguments = {"/usr/bin/taskset", "-c", "0", CADENZOR_RENDER_BINARY, path, "-j", jobs, "-o", "-", "-w"};
        run.withTerminal = false;
        const ProgramResult result = runProgram(run);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardError, notice);
        EXPECT_TRUE(bytesOf(result.standardOutput) == frames);
    }
}
