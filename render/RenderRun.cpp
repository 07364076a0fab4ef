#include "render/RenderRun.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <sched.h>
#include <utility>
#include <thread>
#include <unistd.h>

#include "engine/Engine.h"
#include "engine/MixCheck.h"
#include "engine/ScoreSelection.h"
#include "failure/Failure.h"
#include "render/AudioFileSink.h"
#include "render/EventsFile.h"
#include "render/MidiExport.h"
#include "render/OutputChecks.h"
#include "render/PianoRoll.h"
#include "render/RenderSelection.h"
#include "render/WarningReport.h"

namespace {

// A notice that the run goes on after: failures end it, and main prints those.
void notify(const std::string& line)
{
    std::cerr << "cadenzor-render: " << line << '\n' << std::flush;
}

// The cores this process may run on, which may be fewer than the machine has.
int usableCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return CPU_COUNT(&cores);
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The threads for the frames: -j, at most one per usable core, since more
// would only share the cores and cost each a render state of its own.
int renderThreads(const RenderOptions& options)
{
    const int cores = usableCores();
    if (options.jobs > cores) {
        notify("-j " + std::to_string(options.jobs) + " is more than the " + std::to_string(cores) +
               (cores == 1 ? " core" : " cores") + " this process may use: rendering on " + std::to_string(cores) +
               (cores == 1 ? " thread" : " threads"));
    }
    return options.jobs > 0 ? std::min(options.jobs, cores) : cores;
}

// Where the wraps that a render of the whole mix measures are reported.
struct WrapReport {
    const std::string& scorePath;
    const ScoreText& text;
    const WarningSettings& settings;
};

// Renders `output`; with `wraps`, the render measures the mix too and reports
// its wraps when it ends. Shown as errors they end the run with exit code 3
// and the target keeps what it held.
void renderInto(SelectedOutput& output, const PreparedScore& score, int threads, const WrapReport* wraps = nullptr)
{
    AudioFileSink sink;
    sink.path = output.path;
    sink.format = output.format;
    sink.totalFrames = output.shaping.totalFrames;
    const std::string notice = largeFormatNotice(sink.path, *output.format, sink.totalFrames);
    if (!notice.empty()) {
        notify(notice);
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
    std::vector<ScoreWarning> found;
    try {
        openAudioFile(sink);
        if (wraps != nullptr) {
            found = renderFindingMixWraps(score, fileExchange(sink), threads);
        } else {
            renderPrepared(score, fileExchange(sink), output.range, threads, output.muted);
        }
    } catch (...) {
        finishProgress(progress, sink.framesWritten, monotonicSeconds());
        discardAudioFile(sink);
        throw;
    }
    finishProgress(progress, sink.framesWritten, monotonicSeconds());
    try {
        // A render cut short by a failure or a signal measured only part of the mix: it says nothing.
        const bool whole = sink.failure.empty() && sink.endingSignal == 0;
        if (wraps != nullptr && whole && reportWarnings(wraps->scorePath, wraps->text, found, wraps->settings)) {
            failOnWarnings(wraps->settings);
        }
        closeAudioFile(sink);
    } catch (...) {
        discardAudioFile(sink);  // a signal that stopped the render ends the process here
        throw;
    }
}

// The mix into -o, then the stems, each of the stretch and voices selected.
void renderSelection(const RenderOptions& options, const AudioFormat* format, const PreparedScore& score,
                     FrameRange range, const WrapReport* wraps)
{
    const int threads = renderThreads(options);
    if (format != nullptr) {
        std::vector<SelectedOutput> mix{{options.outputPath, format, {}, mutedVoices(options.selection), {}}};
        shapeOutputs(options.selection, score, range, mix);
        renderInto(mix.front(), score, threads, wraps);
    }
    std::vector<SelectedOutput> stems = stemOutputs(options.selection, options.scorePath, options.outputPath);
    if (stems.empty()) {
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(options.selection.stemsDirectory, error);
    if (error) {
        exitWith(4, "cannot write " + options.selection.stemsDirectory + ": " + error.message());
    }
    shapeOutputs(options.selection, score, range, stems);
    for (SelectedOutput& stem : stems) {
        renderInto(stem, score, threads);
    }
}

}  // namespace

int runRender(const RenderOptions& options)
{
    refuseUnsafeOutputs(options);
    const AudioFormat* format = nullptr;
    // Exports of the score itself rather than of its sound.
    const bool midi = hasExtension(options.outputPath, ".mid") || hasExtension(options.outputPath, ".midi");
    const bool roll = hasExtension(options.outputPath, ".svg");
    const SelectionOptions& selection = options.selection;
    if ((midi || roll) && (selection.gainDecibels != 0.0 || selection.normalize || selection.fadeMilliseconds != 0)) {
        exitWith(1, "--gain, --normalize and --fade shape the sound's level: not for " + options.outputPath);
    }
    if (!options.outputPath.empty() && !midi && !roll) {
        format = audioFormatFor(options.outputPath);
        if (format == nullptr) {
            exitWith(1, "cannot tell the format of " + options.outputPath + " from its extension: use " +
                            audioExtensionList() + ", .mid, .svg, or - for raw frames");
        }
        if (format->sndfileFormat == 0 && ::isatty(1) == 1) {
            exitWith(1, "standard output is a terminal: pipe the raw frames of -o - into another program");
        }
    }

    // The wraps of the mix are of the whole mix: a render of all of it
    // measures them as it goes, and anything else (a check, a stretch, some
    // voices, stems alone, the score's own exports) measures the whole mix first.
    const bool wrapsFromRender = !options.check && format != nullptr && selection.from.empty() &&
                                 selection.to.empty() && mutedVoices(selection).bits == 0 &&
                                 mixWrapsShown(options.warnings);
    std::vector<RollMark> marks;
    ScoreText score = loadScoreFrom(options.scorePath, true);
    const PreparedScore prepared =
        compileAndWarn(options.scorePath, score, options.option, options.warnings, wrapsFromRender);
    const CompiledScore& compiled = prepared.score;
    if (roll) {
        marks = warningMarks(score, compiled, options.warnings);
    }
    if (options.check) {
        return 0;
    }
    const FrameRange range = rangeOf(compiled, options.selection.from, options.selection.to);
    if (format != nullptr) {
        refuseTooLongForFormat(options.outputPath, *format, framesIn(compiled, range));
    }
    if (!options.eventsPath.empty()) {
        writeEventsFile(options.eventsPath, compiled);
    }
    // The notes of the stretch and the voices heard, as the audio formats render them.
    const NoteSelection notes{range.first, range.end, mutedVoices(options.selection)};
    if (midi) {
        writeMidiFile(compiled, options.outputPath, notes);
    } else if (roll) {
        writePianoRoll(compiled, std::filesystem::path(options.scorePath).filename().string(), options.outputPath, marks,
                       notes);
    }
    const WrapReport wraps{options.scorePath, score, options.warnings};
    renderSelection(options, midi || roll ? nullptr : format, prepared, range, wrapsFromRender ? &wraps : nullptr);
    return 0;
}
