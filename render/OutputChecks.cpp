#include "render/OutputChecks.h"

#include "failure/Failure.h"
#include "render/OutputFile.h"

void refuseOutputsOverScore(const RenderOptions& options)
{
    for (const std::string& output : {options.outputPath, options.eventsPath}) {
        if (!output.empty() && isScoreFile(output, options.scorePath)) {
            exitWith(1, "cadenzor-render: " + output + " is the score itself: it would be overwritten");
        }
    }
}

void refuseTooLongForFormat(const std::string& outputPath, const AudioFormat& format, int64_t totalFrames)
{
    if (format.sndfileFormat != 0 && sndfileFormatFor(format, totalFrames) == 0) {
        exitWith(1, "cadenzor-render: " + outputPath + ": " + formatAudioTime(totalFrames) +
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
    major.format = chosen & SF_FORMAT_TYPEMASK;
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major);
    return "cadenzor-render: " + outputPath + ": " + formatAudioTime(totalFrames) + " of sound is too long for a plain " +
           format.extension + " file, so it is written as " + (major.name != nullptr ? major.name : "a larger variant");
}
