/*
 * Runs one render from command line to finished output. runRender settles the options and the
 * output format first, then loads and compiles the score, and only then writes the events and the
 * audio, both from the same compiled arena. The exit code tells the kind of failure: 1 for usage,
 * 2 for memory running out during the load, 3 for a score that does not compile, 4 for output that
 * cannot be written; other load failures keep the loader's code.
 */
#include "tools/RenderRun.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <unistd.h>

#include "compiler/Compiler.h"
#include "compiler/ScoreDump.h"
#include "driver/CommandLine.h"
#include "driver/Diagnostics.h"
#include "driver/ScoreLoader.h"
#include "synth/Renderer.h"
#include "synth/SynthTables.h"
#include "tools/AudioFileSink.h"
#include "tools/ErrorFormat.h"
#include "tools/RenderOptions.h"

namespace {

[[noreturn]] void fail(int code, const std::string& message)
{
    std::cerr << "cadenzor-render: " << message << '\n' << std::flush;
    exitWith(code);
}

std::string outputName(const std::string& path)
{
    return path == "-" ? "standard output" : path;
}

ScoreText loadOrFail(const std::string& path)
{
    // Cleared so that a nonzero value after a failed load comes from that load and not from an
    // earlier call.
    errno = 0;
    try {
        return loadScore(path);
    } catch (const ExitRequest& request) {
        if (request.code == 2) {
            fail(2, "out of memory while loading " + path);
        }
        // The loader refuses directories after opening them, with no error of the system's.
        std::error_code ignored;
        // The error_code overload keeps is_directory from throwing, so a path that cannot be
        // examined falls to the last wording.
        const std::string reason = errno != 0                                      ? std::strerror(errno)
                                   : std::filesystem::is_directory(path, ignored) ? "it is a directory"
                                                                                  : "not a readable file";
        fail(request.code, "cannot read the score " + path + ": " + reason);
    }
}

// Writes the events dump whole, or removes what it began.
void writeEvents(const std::string& path, const std::string& json)
{
    if (path == "-") {
        if (std::fwrite(json.data(), 1, json.size(), stdout) != json.size() || std::fflush(stdout) != 0) {
            fail(4, "cannot write standard output: " + std::string(std::strerror(errno)));
        }
        return;
    }
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        fail(4, "cannot write " + path + ": " + std::strerror(errno));
    }
    // The flush forces buffered bytes out here, so that a write error shows while errno still
    // tells its cause; the value is saved before fclose can overwrite it.
    const bool written = std::fwrite(json.data(), 1, json.size(), file) == json.size() && std::fflush(file) == 0;
    const int error = errno;
    // fclose stands first so that the file is closed even when the write has failed; the other
    // order would skip it.
    if (std::fclose(file) != 0 || !written) {
        const int reported = error != 0 ? error : errno;
        removePartialFile(path);
        fail(4, "cannot write " + path + ": " + std::strerror(reported));
    }
}

struct CountingSink {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferBytes);
    int64_t frames = 0;
};

// The length of the whole render, for the progress bar's total: one render
// into nowhere, which costs far less than the encoding that follows it.
int64_t countFrames(const ScoreArena& arena, const SynthTables& tables, std::array<uint8_t, 5> envelope)
{
    CountingSink counter;
    // The envelope is this function's own copy, so the counting pass cannot change the one the
    // real render uses.
    renderScore(arena, tables, envelope,
                {&counter, [](void* context, uint8_t*, int32_t frameCount) -> uint8_t* {
                     auto& sink = *static_cast<CountingSink*>(context);
                     if (frameCount < 0) {
                         return nullptr;
                     }
                     sink.frames += frameCount;
                     // Each call hands back the same buffer, so the frames overwrite one another
                     // and only their number is kept.
                     return sink.buffer.data();
                 }});
    return counter.frames;
}

void renderInto(const RenderOptions& options, AudioFormat format, const ScoreArena& arena,
                const InstrumentDefs& instruments, std::array<uint8_t, 5>& envelope)
{
    SynthTables tables;
    buildTables(instruments, tables);

    AudioFileSink sink;
    sink.path = options.outputPath;
    sink.format = format;
    Progress progress;
    // Raw frames show no progress, nor does a run whose standard error is not a terminal; the
    // counting pass is then saved too.
    progress.enabled = format != AudioFormat::raw && ::isatty(2) == 1;
    if (progress.enabled) {
        progress.totalFrames = countFrames(arena, tables, envelope);
        progress.startSeconds = monotonicSeconds();
        sink.progress = &progress;
    }
    bool done = false;
    try {
        done = openAudioFile(sink);
        if (done) {
            renderScore(arena, tables, envelope, fileExchange(sink));
            done = closeAudioFile(sink);
        }
    } catch (...) {
        // Reached for instance when memory runs out: the unfinished output is discarded before the
        // exception travels on.
        discardAudioFile(sink);
        throw;
    }
    finishProgress(progress, sink.framesWritten, monotonicSeconds());
    if (!done) {
        discardAudioFile(sink);
        fail(4, "cannot write " + outputName(sink.path) + ": " + sink.failure);
    }
}

}  // namespace

int runRender(int argc, const char* const* argv)
{
    const RenderOptions options = parseRenderOptions(argc, argv);
    std::optional<AudioFormat> format;
    if (!options.outputPath.empty()) {
        format = audioFormatFor(options.outputPath);
        if (!format) {
            fail(1, "cannot tell the format of " + options.outputPath +
                        " from its extension: use .wav, .flac, .ogg or .aiff, or - for raw frames");
        }
        if (*format == AudioFormat::raw && ::isatty(1) == 1) {
            fail(1, "standard output is a terminal: pipe the raw frames of -o - into another program");
        }
    }

    CompilerState state;
    // Set before the compile, which is handed this state; parseRenderOptions has already refused
    // both options together.
    applyOption(options.piano ? 'p' : options.organ ? 'o' : 0, state);
    ScoreArena arena;
    InstrumentDefs instruments = kBuiltinInstruments;
    {
        // The text lives until the end of this block, long enough for formatCompileError; the
        // later steps need just the arena, instruments and state.
        ScoreText score = loadOrFail(options.scorePath);
        try {
            compileScore(score, state, arena, instruments);
        } catch (const CompileFailure& failure) {
            std::cerr << formatCompileError(options.scorePath, score, failure) << std::flush;
            exitWith(3);
        }
    }
    if (options.check) {
        return 0;
    }
    if (!options.eventsPath.empty()) {
        writeEvents(options.eventsPath, dumpScore(arena) + "\n");
    }
    if (format) {
        renderInto(options, *format, arena, instruments, state.attack);
    }
    return 0;
}
