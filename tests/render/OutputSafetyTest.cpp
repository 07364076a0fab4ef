// What cadenzor-render's outputs do to the files that their names already
// hold: replaced only by a complete file, never the score, and a device or a
// pipe written as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "render/OutputFile.h"
#include "tests/render/RenderFixture.h"

namespace fs = std::filesystem;

namespace {

// Five hours of sound from fifteen passes and fifteen replays, and an events
// dump of some 17 kB: either fails at once under a small file size limit.
// Rendered with -w, as the check of the whole mix for wraps would come first.
const std::string kLongScore = "P01 NT =FF W:. (1'2')F (R01)F";
// Put into a target before a run and compared afterwards: text that no output format would
// produce, so finding it again shows that the target was left alone.
const std::string kOldBytes = "what the file held before";

// Each test calls score() first: it creates the directory that beside(), namesInDirectory() and
// TearDown() work on. A test keeps to one score, as a second call would replace the directory to
// be removed.
class OutputSafety : public ::testing::Test {
protected:
    std::string score(const std::string& text)
    {
        const std::string path = writeTemporaryFile("score.cdz", text);
        directory = directoryOf(path);
        return path;
    }
    // Joins the strings without tidying the path, so a name may lead into a subdirectory or hold
    // "..", which one test relies on.
    std::string beside(const std::string& name) { return directory + "/" + name; }
    // Lists the top level alone, with links under their own names. A directory is iterated in no
    // fixed order, hence the sort; expected lists must be sorted too.
    std::vector<std::string> namesInDirectory() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Runs after a failed ASSERT as well, so a broken test leaves no files behind. The check
    // covers a test that ended before score() set the directory.
    void TearDown() override
    {
        if (!directory.empty()) fs::remove_all(directory);
    }
    std::string directory;
};

// For expected lists whose order depends on a name: "events.json" comes before "score.cdz", but
// "song.wav" after it.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the renderer under limits, traps or a umask set by the shell, which leaves the test process
// itself unlimited. The prefix must end in a semicolon, as exec follows it directly. Because exec
// replaces the shell, a signal that ends the renderer shows as the signal of the run and not as a
// shell's exit code.
ProgramResult renderUnderShell(const std::string& shellPrefix, std::vector<std::string> arguments)
{
    ProgramRun run;
    run.arguments = {"/bin/sh", "-c", shellPrefix + " exec \"$0\" \"$@\"", CADENZOR_RENDER_BINARY};
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    run.withTerminal = false;
    return runProgram(run);
}

}  // namespace

TEST_F(OutputSafety, AFailedWriteLeavesTheOldFileAsItWas)
{
    const std::string path = score(kLongScore);
    // A file size limit fails the write part-way, as a full disk does. With
    // SIGXFSZ ignored the write reports it and the run exits with 4; otherwise
    // the signal ends the run, as it would any program.
    for (const std::string output :
         {"song.wav", "song.flac", "song.ogg", "song.aiff", "song.mp3", "events.json", "roll.svg", "song.mid"}) {
        // The two cases end by different paths, an error returned from the write and death by a
        // signal. Both must keep the old file and clear away the temporary one.
        for (const bool ignoreSignal : {true, false}) {
            SCOPED_TRACE(output + (ignoreSignal ? " with SIGXFSZ ignored" : " killed by SIGXFSZ"));
            // The unnamed stream is closed at the end of the statement, so the old bytes are in
            // the file before the renderer starts.
            std::ofstream(beside(output), std::ios::binary) << kOldBytes;
            // The dump is asked for by its own option; for the others the extension given to -o
            // chooses the format.
            const std::string option = output == "events.json" ? "--events" : "-o";
            const ProgramResult result =
                renderUnderShell(std::string("ulimit -f 8;") + (ignoreSignal ? " trap '' XFSZ;" : ""),
                                 {path, option, beside(output), "-w"});
            if (ignoreSignal) {
                EXPECT_EQ(result.exitCode, 4);
                EXPECT_EQ(result.standardError, "cadenzor-render: cannot write " + beside(output) + ": File too large\n");
            } else {
                EXPECT_EQ(result.signal, SIGXFSZ);
            }
            EXPECT_EQ(readFile(beside(output)), kOldBytes);
            // Two names and no third: the unfinished temporary file is gone, even where the signal
            // killed the run.
            EXPECT_EQ(namesInDirectory(), sorted({output, "score.cdz"}));
            // Without this the next output's listing would hold a name too many.
            fs::remove(beside(output));
        }
    }
}

// The old file must outlive a run stopped from outside, for each of three signals that by default
// end a program.
TEST_F(OutputSafety, ASignalMidRenderLeavesTheOldFileAsItWas)
{
    // 30 hours of sound: far longer than the test waits.
    const std::string path = score("P01 NT =FF W:. (1'2')F (R01)F (R01)F (R01)F (R01)F (R01)F (R01)F");
    const std::string output = beside("song.wav");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::ofstream(output, std::ios::binary) << kOldBytes;
        // Reset for each signal. The callback sets it through its reference capture, and it is
        // read after runProgram has returned.
        bool sawTemporary = false;
        ProgramRun run;
        // -w: no check of the whole mix for wraps, which would come before the first frame.
        run.arguments = {CADENZOR_RENDER_BINARY, path, "-o", output, "-w"};
        run.withTerminal = false;
        // Polls every 10 ms, up to 500 times, so about 5 seconds at most. The signal is sent even
        // if no temporary file was seen; otherwise the test would have to wait for the whole
        // render.
        run.whileRunning = [&](int, int pid) {
            // Signalled once the render has begun writing, beside the old file.
            for (int tries = 0; tries < 500 && !sawTemporary; ++tries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // The score and the old song.wav make two names, so a third is the temporary file.
                sawTemporary = namesInDirectory().size() > 2;
            }
            ::kill(pid, signal);
        };
        const ProgramResult result = runProgram(run);
        EXPECT_TRUE(sawTemporary);
        // The run must end by the signal itself and not by an ordinary exit code, so that whoever
        // started it can tell.
        EXPECT_EQ(result.signal, signal);
        // Its size first: a render written in place would be gigabytes by now.
        ASSERT_EQ(fs::file_size(output), kOldBytes.size());
        EXPECT_EQ(readFile(output), kOldBytes);
        EXPECT_EQ(namesInDirectory(), (std::vector<std::string>{"score.cdz", "song.wav"}));
    }
}

// Covers three kinds of target under one umask: an existing file, a new one and a symbolic link to
// a file in another directory.
TEST_F(OutputSafety, ACompleteFileTakesTheTargetsPlaceWithItsPermissionsThroughLinks)
{
    const std::string path = score(kSampleScores.at(0));
    // The expected samples as a string, so that they can be compared with the end of each file
    // read back.
    const std::string frames(reinterpret_cast<const char*>(referenceRender(path).frames.data()),
                             referenceRender(path).frames.size());

    // An existing file keeps its permissions; a new one gets what the umask leaves.
    std::ofstream(beside("kept.wav")) << kOldBytes;
    fs::permissions(beside("kept.wav"), fs::perms(0640));
    // A symbolic link keeps pointing at the file that now holds the render.
    fs::create_directory(beside("real"));
    std::ofstream(beside("real/song.wav")) << kOldBytes;
    fs::create_symlink("real/song.wav", beside("link.wav"));
    // This file got its permissions from the test's own umask, so they are read here rather than
    // assumed.
    const fs::perms linkedBefore = fs::status(beside("real/song.wav")).permissions();

    // The first name is what the renderer is given, the second the file that should hold the
    // sound. They differ for the link alone.
    for (const auto& [output, written] : {std::pair{"kept.wav", "kept.wav"}, std::pair{"new.wav", "new.wav"},
                                          std::pair{"link.wav", "real/song.wav"}}) {
        SCOPED_TRACE(output);
        const ProgramResult result = renderUnderShell("umask 027;", {path, "-o", beside(output)});
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        const std::string wav = readFile(beside(written));
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        // The samples are the last thing in the WAV file, so its tail of that length must equal
        // the reference, whatever the size of the header.
        EXPECT_EQ(wav.substr(wav.size() - frames.size()), frames);
    }
    EXPECT_EQ(fs::status(beside("kept.wav")).permissions(), fs::perms(0640));
    // A new file starts from 0666, and the umask 027 takes away group write and everything for
    // others: 0640.
    EXPECT_EQ(fs::status(beside("new.wav")).permissions(), fs::perms(0640));
    EXPECT_EQ(fs::status(beside("real/song.wav")).permissions(), linkedBefore);
    // Had the finished file been renamed over the link's own name, a regular file would stand here
    // and real/song.wav would still hold the old bytes.
    EXPECT_TRUE(fs::is_symlink(beside("link.wav")));
    EXPECT_EQ(namesInDirectory(), (std::vector<std::string>{"kept.wav", "link.wav", "new.wav", "real", "score.cdz"}));
}

// The links give /dev/null a name with an extension, by which the format is chosen. The output
// must go into the device, not replace it or the link with a regular file.
TEST_F(OutputSafety, ADeviceIsWrittenAsItIs)
{
    const std::string path = score(kSampleScores.at(0));
    fs::create_symlink("/dev/null", beside("null.wav"));
    fs::create_symlink("/dev/null", beside("null.json"));
    const ProgramResult result = runRender({path, "-o", beside("null.wav"), "--events", beside("null.json")});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    // Matters most when the tests run as root, who could rename a file over the device.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_symlink(beside("null.wav")));
    EXPECT_EQ(namesInDirectory(), (std::vector<std::string>{"null.json", "null.wav", "score.cdz"}));
}

// The score is reached by a symbolic link, a hard link and a chain of both, so comparing the names
// as text would not find it.
TEST_F(OutputSafety, AnOutputThatIsTheScoreItselfIsRefused)
{
    const std::string text = kSampleScores.at(0);
    const std::string path = score(text);
    fs::create_symlink("score.cdz", beside("link.wav"));
    // A hard link is a second name for the same file, with no target to resolve: only the identity
    // of the file shows that it is the score.
    fs::create_hard_link(path, beside("hard.wav"));
    // Here the score is opened under the indirect name, and the output is its plain path.
    fs::create_symlink("hard.wav", beside("other-name.cdz"));
    // In each line the refused output stands last, as the loop takes it from arguments.back(). The
    // last line puts an acceptable output before the refused one.
    const std::vector<std::vector<std::string>> commandLines{
        {path, "--events", path},
        {path, "-o", beside("link.wav")},
        {path, "-o", beside("hard.wav")},
        {beside("other-name.cdz"), "--events", beside("score.cdz")},
        {path, "-o", beside("fine.wav"), "--events", beside("link.wav")},
    };
    for (const std::vector<std::string>& arguments : commandLines) {
        SCOPED_TRACE(arguments.back());
        const std::string output = arguments.back();
        const ProgramResult result = runRender(arguments);
        EXPECT_EQ(result.exitCode, 1);
        // The message repeats the output as it was given on the command line, not the path that it
        // resolves to.
        EXPECT_EQ(result.standardError, "cadenzor-render: " + output + " is the score itself: it would be overwritten\n");
        EXPECT_EQ(readFile(path), text);
    }
    // The first output was acceptable, yet it was not created: all outputs are checked before one
    // is written.
    EXPECT_FALSE(fs::exists(beside("fine.wav")));
}

// The same refusal for the kinds of output with names or writers of their own: stems, MIDI, SVG
// and the events dump beside stems.
TEST_F(OutputSafety, EveryOutputThatIsTheScoreThroughALinkIsRefused)
{
    const std::string text = kSampleScores.at(0);
    const std::string path = score(text);
    fs::create_directory(beside("stems"));
    // A stem is named after the score and its voice, so this link waits where the first voice's
    // stem would go. Its target is relative to the stems directory, hence the "..".
    fs::create_symlink("../score.cdz", beside("stems/score-v1.wav"));
    fs::create_symlink("score.cdz", beside("link.mid"));
    fs::create_symlink("score.cdz", beside("link.svg"));
    fs::create_symlink("score.cdz", beside("link.json"));
    // In the second case the stems are FLAC, so the link at score-v1.wav is not among the outputs,
    // and the events link is the one refused.
    const struct {
        std::vector<std::string> arguments;
        std::string refused;
    } cases[] = {
        {{"--stems", beside("stems")}, beside("stems") + "/score-v1.wav"},
        {{"--stems", beside("stems"), "--stems-format", "flac", "--events", beside("link.json")}, beside("link.json")},
        {{"-o", beside("link.mid")}, beside("link.mid")},
        {{"-o", beside("link.svg")}, beside("link.svg")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        std::vector<std::string> arguments{path, "-w"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramResult result = runRender(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.standardError, "cadenzor-render: " + c.refused + " is the score itself: it would be overwritten\n");
        EXPECT_EQ(readFile(path), text);
    }
    // The list is the same as before the runs, so no output or temporary file was added beside the
    // score.
    EXPECT_EQ(namesInDirectory(), (std::vector<std::string>{"link.json", "link.mid", "link.svg", "score.cdz", "stems"}));
}

// Two outputs of one run must not end in the same file, whether their names are equal, differ in
// spelling or meet through a link.
TEST_F(OutputSafety, TwoOutputsNamingOneFileAreRefusedNamingBoth)
{
    const std::string path = score(kSampleScores.at(0));
    std::ofstream(beside("old.wav")) << kOldBytes;
    fs::create_symlink("old.wav", beside("alias.json"));
    fs::create_directory(beside("stems"));
    // This link points at a file that does not exist yet, but which the second voice's stem would
    // create. The clash has to be found from the resolved names, as there is no file to compare.
    fs::create_symlink("score-v2.wav", beside("stems/score-v1.wav"));
    // The cases: one new name given twice, an old file and its alias, a name that a stem will
    // take, the same with a detour through "stems/..", and two stems that meet through the link.
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"-o", beside("same.wav"), "--events", beside("same.wav")},
         "-o " + beside("same.wav") + " and --events " + beside("same.wav")},
        {{"-o", beside("old.wav"), "--events", beside("alias.json")},
         "-o " + beside("old.wav") + " and --events " + beside("alias.json")},
        {{"-o", beside("score-v1.wav"), "--stems", directory},
         "-o " + beside("score-v1.wav") + " and --stems " + directory + "/score-v1.wav"},
        {{"-o", beside("./stems/../score-v3.flac"), "--stems", directory, "--stems-format", "flac"},
         "-o " + beside("./stems/../score-v3.flac") + " and --stems " + directory + "/score-v3.flac"},
        {{"--stems", beside("stems")}, "--stems " + beside("stems/score-v1.wav") + " and --stems " + beside("stems/score-v2.wav")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> arguments{path, "-w"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramResult result = runRender(arguments);
        EXPECT_EQ(result.exitCode, 1);
        // Both options are named with their paths as given, and a stem with the full name it would
        // have had, which the user did not type.
        EXPECT_EQ(result.standardError, "cadenzor-render: " + c.message + " name the same file: one would replace the other\n");
    }
    EXPECT_EQ(readFile(beside("old.wav")), kOldBytes);
    EXPECT_EQ(namesInDirectory(), (std::vector<std::string>{"alias.json", "old.wav", "score.cdz", "stems"}));
    // The one entry is the link itself, which the iterator counts although its target is still
    // missing.
    EXPECT_EQ(std::distance(fs::directory_iterator(beside("stems")), {}), 1);
}

// A file without sound still has a header or other format data to write, so a full disk must fail
// the run and not replace the old file with an empty one.
TEST_F(OutputSafety, AScoreOfNoFramesOnAFullDiskKeepsTheOldFile)
{
    // The score is a comment alone and so has no frames.
    const std::string path = score("/ nothing yet\n");
    // A small file system of its own, filled up, where root may mount one;
    // elsewhere a file size limit of 0, which refuses every byte the same way.
    const std::string full = beside("full");
    fs::create_directory(full);
    // Without root the mount is not tried. If it fails, the guard below holds null and calls no
    // umount. The guard is a local of the test body, so it unmounts before TearDown removes the
    // directory.
    const bool mounted = ::geteuid() == 0 &&
                         std::system(("mount -t tmpfs -o size=64k tmpfs " + full + " 2>/dev/null").c_str()) == 0;
    // Unmounted however the test ends, so that the directory can go.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> unmount(
        mounted ? &full : nullptr, [](const std::string* point) { (void)!std::system(("umount " + *point).c_str()); });
    // The signal is ignored in both setups, so that the renderer sees a write error instead of
    // being killed.
    std::string shellPrefix = "trap '' XFSZ;";
    const std::vector<std::string> outputs{"song.flac", "song.ogg", "song.mp3", "song.wav", "song.aiff"};
    for (const std::string& output : outputs) {
        // The old files must be in place before the file system is filled, as there would be no
        // room for them afterwards.
        std::ofstream(full + "/" + output) << kOldBytes;
    }
    if (mounted) {
        const int fill = ::open((full + "/fill").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fill, 0);
        const std::string block(4096, 'x');
        // Whole blocks first, then single bytes to use up what a block no longer fits into. Each
        // loop ends when write returns 0 or an error.
        while (::write(fill, block.data(), block.size()) > 0) {
        }
        while (::write(fill, "x", 1) > 0) {
        }
        ::close(fill);
    } else {
        // The limit is set in the child's shell, so it does not touch the files that the test has
        // already written.
        shellPrefix += " ulimit -f 0;";
    }
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output + (mounted ? " on a full file system" : " under a file size limit of 0"));
        const ProgramResult result = renderUnderShell(shellPrefix, {path, "-o", full + "/" + output});
        EXPECT_EQ(result.exitCode, 4);
        // Finding the text at position 0 makes this a test of the beginning. The reason after it
        // is left open, as a full file system and a size limit give different errors.
        EXPECT_EQ(result.standardError.rfind("cadenzor-render: cannot write " + full + "/" + output + ": ", 0), 0u)
            << result.standardError;
        EXPECT_EQ(readFile(full + "/" + output), kOldBytes);
    }
}

// A pipe cannot seek. Formats that complete their header at the end are refused with a hint, while
// Ogg must pass through whole.
TEST_F(OutputSafety, AFileFinishedAtItsStartIsRefusedIntoAPipeAndOggStreamsThrough)
{
    const std::string path = score(kSampleScores.at(0));
    ASSERT_EQ(::mkfifo(beside("pipe").c_str(), 0600), 0);
    for (const std::string extension : {".wav", ".aiff", ".flac", ".mp3"}) {
        SCOPED_TRACE(extension);
        // The pipe has no extension of its own, so a link supplies the one that chooses the
        // format.
        fs::create_symlink("pipe", beside("pipe" + extension));
        ProgramRun run;
        // The reader runs in the background, as opening a pipe for writing waits for one. The
        // renderer's status is saved before wait, which would overwrite it. The reader ends when a
        // writer has opened and closed the pipe, so the refusal has to come after the opening or
        // the run would hang.
        run.arguments = {"/bin/sh", "-c", "cat \"$1\" > /dev/null & \"$0\" \"$2\" -w -o \"$3\"; status=$?; wait; exit $status",
                         CADENZOR_RENDER_BINARY, beside("pipe"), path, beside("pipe" + extension)};
        run.withTerminal = false;
        const ProgramResult result = runProgram(run);
        EXPECT_EQ(result.exitCode, 4);
        EXPECT_EQ(result.standardError, "cadenzor-render: cannot write " + beside("pipe" + extension) + ": a " +
                                            extension +
                                            " file is finished by going back to its start, which a pipe cannot do; "
                                            "into a pipe write .ogg, or the raw frames of -o -\n");
    }
    // Ogg streams from its first page on: into a pipe it is written whole.
    fs::create_symlink("pipe", beside("pipe.ogg"));
    ProgramRun run;
    // This time the reader keeps what it gets in a file, and wait makes sure that the file is
    // complete before its size is read.
    run.arguments = {"/bin/sh", "-c", "cat \"$1\" > \"$4\" & \"$0\" \"$2\" -w -o \"$3\"; status=$?; wait; exit $status",
                     CADENZOR_RENDER_BINARY, beside("pipe"), path, beside("pipe.ogg"), beside("piped.ogg")};
    run.withTerminal = false;
    const ProgramResult result = runProgram(run);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    const ProgramResult file = runRender({path, "-w", "-o", beside("file.ogg")});
    EXPECT_EQ(file.exitCode, 0) << file.standardError;
    // Compares the lengths and not the bytes: a stream cut short in the pipe would be smaller than
    // the file written directly.
    EXPECT_EQ(readFile(beside("piped.ogg")).size(), readFile(beside("file.ogg")).size());
}

// The temporary name adds a dot in front and seven characters behind, 8 bytes in all. A name of
// 247 bytes still fits into 255; the 248 of the first case is the shortest that has to be cut.
TEST_F(OutputSafety, ANameOfUpTo255BytesIsWrittenThroughAShortenedTemporary)
{
    const std::string path = score(kSampleScores.at(0));
    const std::vector<uint8_t> frames = referenceRender(path).frames;
    // The longest names a directory takes, ASCII and with a character of two bytes at the cut.
    for (const std::string& name : {std::string(248 - 4, 'a') + ".wav", std::string(255 - 4, 'b') + ".wav",
                                    std::string(246, 'c') + "\xc3\xa9" + std::string(3, 'd') + ".wav"}) {
        SCOPED_TRACE(name.size());
        const ProgramResult result = runRender({path, "-w", "-o", beside(name)});
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        const std::string wav = readFile(beside(name));
        // Stops the test before the subtraction below could wrap around on a file shorter than its
        // sound.
        ASSERT_GT(wav.size(), frames.size());
        EXPECT_TRUE(bytesOf(wav.substr(wav.size() - frames.size())) == frames);
        fs::remove(beside(name));
    }
    // The name has 255 bytes and is cut to 247: 1 + 247 + 7 is 255 again. The limit is for the
    // name alone, so "dir/" does not count.
    EXPECT_EQ(temporaryNameFor("dir/" + std::string(251, 'x') + ".wav", 255),
              "dir/." + std::string(247, 'x') + ".XXXXXX");
    // A name of 250 bytes whose two-byte character covers bytes 247 and 248. A cut at 247 would
    // split it, so the whole character goes, leaving 246 bytes and a temporary name of 254.
    EXPECT_EQ(temporaryNameFor(std::string(246, 'x') + "\xc3\xa9" + "yz", 255), "." + std::string(246, 'x') + ".XXXXXX");
    // A short name is kept whole, and the temporary file stays in the target's directory, where a
    // rename can put it in place without crossing file systems.
    EXPECT_EQ(temporaryNameFor("/a/song.wav", 255), "/a/.song.wav.XXXXXX");
    EXPECT_EQ(namesInDirectory(), (std::vector<std::string>{"score.cdz"}));
}
