#include "render/RenderRun.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <thread>
#include <unistd.h>

#include "engine/Engine.h"
#include "engine/ErrorFormat.h"
#include "engine/MixCheck.h"
#include "engine/ScoreSelection.h"
#include "failure/Failure.h"
#include "render/AudioFileSink.h"
#include "render/EventsFile.h"
#include "render/MidiExport.h"
#include "render/OutputChecks.h"
#include "render/PianoRoll.h"
#include "render/RenderOptions.h"
#include "render/RenderSelection.h"
#include "render/WarningReport.h"

namespace {

// The tool's messages are whole lines for standard error, which main prints.
[[noreturn]] void fail(int code, const std::string& message)
{
    exitWith(code, "cadenzor-render: " + message);
}

std::string outputName(const std::string& path)
{
    return path == "-" ? "standard output" : path;
}

ScoreText loadOrFail(const std::string& path)
{
    try {
        return loadScoreFrom(path, true);
    } catch (const ExitRequest& request) {
        fail(request.code, request.reason);
    }
}

// Where the wraps that a render of the whole mix measures are reported.
struct WrapReport {
    const std::string& scorePath;
    const ScoreText& text;
    const WarningSettings& settings;
};

// Renders `output`; with `wraps`, the render measures the mix too and reports
// its wraps when it ends. Shown under -Werror they end the run with exit code
// 3 and the target keeps what it held.
void renderInto(const RenderOptions& options, SelectedOutput& output, const CompiledScore& score,
                const WrapReport* wraps = nullptr)
{
    AudioFileSink sink;
    sink.path = output.path;
    sink.format = output.format;
    sink.totalFrames = output.shaping.totalFrames;
    const std::string notice = largeFormatNotice(sink.path, *output.format, sink.totalFrames);
    if (!notice.empty()) {
        std::cerr << notice << '\n' << std::flush;
    }
    if (changesFrames(output.shaping)) {
        sink.shaping = &output.shaping;
    }
    Progress progress;
    progress.enabled = output.format->sndfileFormat != 0 && ::isatty(2) == 1;
    if (progress.enabled) {
        progress.totalFrames = output.shaping.totalFrames;
        progress.startSeconds = monotonicSeconds();
        sink.progress = &progress;
    }
    bool done = false;
    bool progressFinished = false;
    bool wrapsAreErrors = false;
    try {
        done = openAudioFile(sink);
        if (done) {
            const int threads = options.jobs > 0 ? options.jobs : static_cast<int>(std::thread::hardware_concurrency());
            if (wraps != nullptr) {
                const std::vector<ScoreWarning> found = renderFindingMixWraps(score, fileExchange(sink), threads);
                finishProgress(progress, sink.framesWritten, monotonicSeconds());
                progressFinished = true;
                // A render cut short by a failure or a signal measured only part of the mix: it says nothing.
                const bool whole = sink.failure.empty() && sink.endingSignal == 0;
                wrapsAreErrors = whole && reportWarnings(wraps->scorePath, wraps->text, found, wraps->settings);
            } else {
                renderCompiled(score, fileExchange(sink), output.range, threads, output.muted);
            }
            done = !wrapsAreErrors && closeAudioFile(sink);
        }
    } catch (...) {
        discardAudioFile(sink);
        throw;
    }
    if (!progressFinished) {
        finishProgress(progress, sink.framesWritten, monotonicSeconds());
    }
    if (wrapsAreErrors) {
        discardAudioFile(sink);
        failOnWarnings();
    }
    if (!done) {
        discardAudioFile(sink);  // a signal that stopped the render ends the process here
        fail(4, "cannot write " + outputName(sink.path) + ": " + sink.failure);
    }
}

FrameRange selectedRange(const RenderOptions& options, const CompiledScore& score)
{
    try {
        return rangeOf(score, options.selection.from, options.selection.to);
    } catch (const ExitRequest& request) {
        fail(request.code, request.reason);
    }
}

// The mix into -o, then the stems, each of the stretch and voices selected.
void renderSelection(const RenderOptions& options, const AudioFormat* format, const CompiledScore& score,
                     FrameRange range, const WrapReport* wraps)
{
    if (format != nullptr) {
        std::vector<SelectedOutput> mix{{options.outputPath, format, {}, mutedVoices(options.selection), {}}};
        shapeOutputs(options.selection, score, range, mix);
        renderInto(options, mix.front(), score, wraps);
    }
    std::vector<SelectedOutput> stems = stemOutputs(options.selection, options.scorePath, options.outputPath);
    if (stems.empty()) {
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(options.selection.stemsDirectory, error);
    if (error) {
        fail(4, "cannot write " + options.selection.stemsDirectory + ": " + error.message());
    }
    shapeOutputs(options.selection, score, range, stems);
    for (SelectedOutput& stem : stems) {
        renderInto(options, stem, score);
    }
}

}  // namespace

int runRender(int argc, const char* const* argv)
{
    const RenderOptions options = parseRenderOptions(argc, argv);
    refuseOutputsOverScore(options);
    const AudioFormat* format = nullptr;
    // Exports of the score itself rather than of its sound.
    const bool midi = hasExtension(options.outputPath, ".mid") || hasExtension(options.outputPath, ".midi");
    const bool roll = hasExtension(options.outputPath, ".svg");
    if ((midi || roll) && changesSound(options.selection)) {
        fail(1, "--from, --to, --solo, --mute and the level options shape the sound: not for " + options.outputPath);
    }
    if (!options.outputPath.empty() && !midi && !roll) {
        format = audioFormatFor(options.outputPath);
        if (format == nullptr) {
            fail(1, "cannot tell the format of " + options.outputPath + " from its extension: use " +
                        audioExtensionList() + ", .mid, .svg, or - for raw frames");
        }
        if (format->sndfileFormat == 0 && ::isatty(1) == 1) {
            fail(1, "standard output is a terminal: pipe the raw frames of -o - into another program");
        }
    }

    // The wraps of the mix are of the whole mix: a render of all of it
    // measures them as it goes, and anything else (a check, a stretch, some
    // voices, stems alone, the score's own exports) measures the whole mix first.
    const bool wrapsFromRender = !options.check && format != nullptr && options.selection.from.empty() &&
                                 options.selection.to.empty() && mutedVoices(options.selection).bits == 0 &&
                                 mixWrapsShown(options.warnings);
    CompiledScore compiled;
    std::vector<RollMark> marks;
    ScoreText score = loadOrFail(options.scorePath);
    compiled = compileAndWarn(options.scorePath, score, options.option, options.warnings, wrapsFromRender);
    if (roll) {
        marks = warningMarks(score, compiled, options.warnings);
    }
    if (options.check) {
        return 0;
    }
    const FrameRange range = selectedRange(options, compiled);
    if (format != nullptr) {
        refuseTooLongForFormat(options.outputPath, *format, framesIn(compiled, range));
    }
    if (!options.eventsPath.empty()) {
        writeEventsFile(options.eventsPath, compiled.arena);
    }
    if (midi) {
        writeMidiFile(compiled, options.outputPath);
    } else if (roll) {
        writePianoRoll(compiled, std::filesystem::path(options.scorePath).filename().string(), options.outputPath, marks);
    }
    const WrapReport wraps{options.scorePath, score, options.warnings};
    renderSelection(options, midi || roll ? nullptr : format, compiled, range, wrapsFromRender ? &wraps : nullptr);
    return 0;
}
