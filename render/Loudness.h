#pragma once
// What an export does to the frames when the user asks for it: a gain (--gain,
// --normalize) and a fade to the zero line over the last frames (--fade).
// Nothing here runs for a plain render, which keeps the player's frames.

#include <cstdint>

#include "engine/PreparedScore.h"
#include "score/CompiledScore.h"
#include "synth/Renderer.h"

struct FrameShaping {
    double gain = 1.0;
    int64_t fadeFrames = 0;   // 0: no fade
    int64_t totalFrames = 0;  // of this output: the fade reaches the zero line at its last frame
    int64_t frame = 0;        // frames shaped so far
};

// Whether `shaping` would change any frame.
bool changesFrames(const FrameShaping& shaping);

// 8-bit output: each byte b becomes 128 + round((b - 128) × factor), clipped
// to 0..255, so that the result stays 8-bit and never wraps.
void shapeBytes(FrameShaping& shaping, uint8_t* bytes, int32_t frames);

// 16-bit output: each byte b becomes round((b - 128) × 256 × factor), clipped
// to the 16-bit range, so that a gain keeps the resolution of the wider sample.
void shapeSamples(FrameShaping& shaping, const uint8_t* bytes, short* samples, int32_t frames);

// The largest excursions from the zero line in a render: b - 128 and 128 - b.
struct Peak {
    int above = 0;
    int below = 0;
};

// A first pass through the renderer over `range` without `muted`, keeping only the peak.
Peak measurePeak(const PreparedScore& score, FrameRange range, VoiceMask muted);

// The gain that takes `peak` to full scale of an 8-bit or 16-bit sample
// without clipping either side; 1 for silence.
double normalizingGain(Peak peak, bool sixteenBit);

double gainOfDecibels(double decibels);
