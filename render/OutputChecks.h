#pragma once
// What cadenzor-render refuses before it writes anything, so that no output
// can destroy the score or come out corrupt. Each refusal ends the run with
// code 1 through exitWith, with one line that says why.

#include <cstdint>

#include "render/AudioFileSink.h"
#include "render/RenderOptions.h"

// An output (-o or --events) that is the score file itself, through any link.
void refuseOutputsOverScore(const RenderOptions& options);

// An audio file whose kind cannot hold `totalFrames`.
void refuseTooLongForFormat(const std::string& outputPath, const AudioFormat& format, int64_t totalFrames);

// The line that says that the file is written in its format's large variant,
// for standard error; empty when it is not.
std::string largeFormatNotice(const std::string& outputPath, const AudioFormat& format, int64_t totalFrames);
