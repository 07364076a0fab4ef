#pragma once
// What of the score cadenzor-render renders and how the user asked it to be
// changed: a stretch of bars or parts, the voices heard, one file per voice,
// and gain, normalisation and fade. Left alone, it is the whole score as the
// player plays it.

#include <cstdint>
#include <string>
#include <vector>

#include "render/AudioFileSink.h"
#include "render/Loudness.h"
#include "score/CompiledScore.h"
#include "synth/Renderer.h"

namespace CLI {
class App;
}

struct SelectionOptions {
    std::string from;            // a bar number or Pnn; empty: the start
    std::string to;              // through this bar or part; empty: the end
    std::vector<int> solo;       // voices 1..5; empty: every voice
    std::vector<int> mute;       // voices 1..5 left out
    std::string stemsDirectory;  // empty: no stems
    std::string stemsFormat;     // an extension, with or without its dot; empty: that of -o, else .wav
    double gainDecibels = 0.0;
    bool normalize = false;
    int64_t fadeMilliseconds = 0;
};

// The options above as they were typed, read once the command line is parsed.
struct SelectionText {
    std::vector<std::string> solo;
    std::vector<std::string> mute;
    std::string gainDecibels;
    std::string fadeMilliseconds;
};

// Adds the options above to the command line: the stretch, the stems and
// --normalize into `options`, the numbers into `text`.
void addSelectionOptions(CLI::App& app, SelectionOptions& options, SelectionText& text);

// Reads the numbers of `text` into `options`; a value out of range, or not a
// number, rejects the command line in the project's words.
void readSelectionText(const CLI::App& app, const SelectionText& text, SelectionOptions& options);

// Why the options cannot be honoured together, or empty when they can.
std::string selectionConflict(const SelectionOptions& options);

// Whether the options change the frames or which of them are rendered.
bool changesSound(const SelectionOptions& options);

// The voices left out of the mix: those not soloed, and those muted.
VoiceMask mutedVoices(const SelectionOptions& options);

// One rendering into one file: what of the score, and how its frames are changed.
struct SelectedOutput {
    std::string path;
    const AudioFormat* format;
    FrameRange range;
    VoiceMask muted;
    FrameShaping shaping;
};

// The stems' file format: --stems-format, else that of -o when it names a file, else WAV.
const AudioFormat& stemsFormat(const SelectionOptions& options, const std::string& outputPath);

// DIR/NAME-vN.EXT for each voice heard, NAME the score's file name without
// its extension ("stdin" for -).
std::vector<SelectedOutput> stemOutputs(const SelectionOptions& options, const std::string& scorePath,
                                        const std::string& outputPath);

// Fills in the range and the shaping of `outputs`. With --normalize the
// outputs share one gain, that of the loudest, so that stems keep their balance.
void shapeOutputs(const SelectionOptions& options, const PreparedScore& score, FrameRange range,
                  std::vector<SelectedOutput>& outputs);
