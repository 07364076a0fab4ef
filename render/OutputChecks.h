#pragma once
// What cadenzor-render refuses before it writes anything, so that no output
// can destroy the score, another output, or come out corrupt. Each refusal
// ends the run with code 1 through exitWith, with one line that says why.

#include <cstdint>

#include "render/AudioFileSink.h"
#include "render/RenderOptions.h"

// Any output (-o of any kind, --events, each stem of --stems) that is the
// score file itself, through any link, and two outputs that are one file.
void refuseUnsafeOutputs(const RenderOptions& options);

// An audio file whose kind cannot hold `totalFrames`.
void refuseTooLongForFormat(const std::string& outputPath, const AudioFormat& format, int64_t totalFrames);

// The line (after the program's name) that says that the file is written in its format's large variant,
// for standard error; empty when it is not.
std::string largeFormatNotice(const std::string& outputPath, const AudioFormat& format, int64_t totalFrames);
