/*
 * Collects the files a run would write into one list of option and path, then holds each against
 * the score and the entries before it, so the first clash ends the run. The two length functions
 * both ask sndfileFormatFor about the frame count: 0 leads to a refusal, a value other than the
 * format's own to a notice. The notice doesn't test for 0, so the refusal has to run first.
 */
#include "render/OutputChecks.h"

#include "failure/Failure.h"
#include "render/OutputFile.h"
#include "render/RenderSelection.h"

namespace {

// A file the run writes, and the option that names it.
struct NamedOutput {
    std::string option;
    std::string path;
};

std::vector<NamedOutput> outputsOf(const RenderOptions& options)
{
    std::vector<NamedOutput> outputs;
    // An empty path adds no entry, so an option left out is never compared.
    if (!options.outputPath.empty()) {
        outputs.push_back({"-o", options.outputPath});
    }
    if (!options.eventsPath.empty()) {
        outputs.push_back({"--events", options.eventsPath});
    }
    for (const SelectedOutput& stem : stemOutputs(options.selection, options.scorePath, options.outputPath)) {
        outputs.push_back({"--stems", stem.path});
    }
    return outputs;
}

}  // namespace

void refuseUnsafeOutputs(const RenderOptions& options)
{
    const std::vector<NamedOutput> outputs = outputsOf(options);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // Tested before the pairs, so if -o and --events both name the score, the message is about
        // the score.
        if (isScoreFile(outputs[i].path, options.scorePath)) {
            exitWith(1, outputs[i].path + " is the score itself: it would be overwritten");
        }
        // Stopping below i compares each pair once and no output with itself: three outputs give
        // (1,0), (2,0), (2,1).
        for (std::size_t j = 0; j < i; ++j) {
            if (sameOutputFile(outputs[j].path, outputs[i].path)) {
                exitWith(1, outputs[j].option + " " + outputName(outputs[j].path) + " and " + outputs[i].option + " " +
                                outputName(outputs[i].path) + " name the same file: one would replace the other");
            }
        }
    }
}

void refuseTooLongForFormat(const std::string& outputPath, const AudioFormat& format, int64_t totalFrames)
{
    // A format whose sndfileFormat is 0 is exempt from this limit.
    if (format.sndfileFormat != 0 && sndfileFormatFor(format, totalFrames) == 0) {
        exitWith(1, outputPath + ": " + formatAudioTime(totalFrames) +
                        " of sound is too long for the " + format.extension + " format; use " +
                        extensionsHolding(totalFrames));
    }
}

std::string largeFormatNotice(const std::string& outputPath, const AudioFormat& format, int64_t totalFrames)
{
    const int chosen = sndfileFormatFor(format, totalFrames);
    if (chosen == format.sndfileFormat) {
        return {};
    }
    SF_FORMAT_INFO major{};
    // Keeps the container bits and drops the sample encoding, since the message names the file
    // type.
    major.format = chosen & SF_FORMAT_TYPEMASK;
    // The query concerns the library, not an open file, hence the null handle; if it finds
    // nothing, name is null and the general wording below is used.
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major);
    return outputPath + ": " + formatAudioTime(totalFrames) + " of sound is too long for a plain " +
           format.extension + " file, so it is written as " + (major.name != nullptr ? major.name : "a larger variant");
}
