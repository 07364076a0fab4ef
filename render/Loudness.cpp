/*
 * Measures the peak of a render, derives a gain from it, and applies gain and fade to interleaved
 * stereo frames. Measuring has its own sink and changes no frame. Shaping runs buffer by buffer:
 * `frame` in FrameShaping carries the position from one call to the next, so buffers must come in
 * playing order, each shaped once.
 */
#include "render/Loudness.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/Engine.h"

namespace {

// The fade falls in a straight line to exactly 0 at the output's last frame.
double factorAt(const FrameShaping& shaping, int64_t frame)
{
    if (shaping.fadeFrames == 0) {
        return shaping.gain;
    }
    // With 100 frames in all and a fade of 10, frame 89 still has the full gain, frame 90 has 0.9
    // of it and frame 99 has 0.
    const double left = static_cast<double>(std::max<int64_t>(0, shaping.totalFrames - 1 - frame));
    return shaping.gain * std::min(1.0, left / static_cast<double>(shaping.fadeFrames));
}

long scaled(int sample, double factor, long low, long high)
{
    return std::clamp(std::lround(sample * factor), low, high);
}

struct PeakSink {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferBytes);
    Peak peak;
};

uint8_t* measure(void* context, uint8_t*, int32_t frameCount)
{
    PeakSink& sink = *static_cast<PeakSink*>(context);
    if (frameCount < 0) {
        return nullptr;
    }
    const auto [low, high] = std::minmax_element(sink.buffer.begin(), sink.buffer.begin() + 2 * frameCount);
    // With no frames both iterators rest on the first byte, which is 0 before any rendering and
    // would count as a peak of 128 below.
    if (frameCount > 0) {
        sink.peak.above = std::max(sink.peak.above, *high - 128);
        sink.peak.below = std::max(sink.peak.below, 128 - *low);
    }
    return sink.buffer.data();
}

}  // namespace

bool changesFrames(const FrameShaping& shaping)
{
    return shaping.gain != 1.0 || shaping.fadeFrames > 0;
}

void shapeBytes(FrameShaping& shaping, uint8_t* bytes, int32_t frames)
{
    for (int32_t f = 0; f < frames; ++f, ++shaping.frame) {
        const double factor = factorAt(shaping, shaping.frame);
        for (int side = 0; side < 2; ++side) {
            uint8_t& byte = bytes[2 * f + side];
            byte = static_cast<uint8_t>(128 + scaled(byte - 128, factor, -128, 127));
        }
    }
}

void shapeSamples(FrameShaping& shaping, const uint8_t* bytes, short* samples, int32_t frames)
{
    for (int32_t f = 0; f < frames; ++f, ++shaping.frame) {
        const double factor = factorAt(shaping, shaping.frame);
        for (int side = 0; side < 2; ++side) {
            samples[2 * f + side] = static_cast<short>(scaled((bytes[2 * f + side] - 128) * 256, factor, -32768, 32767));
        }
    }
}

Peak measurePeak(const PreparedScore& score, FrameRange range, VoiceMask muted)
{
    PeakSink sink;
    renderPrepared(score, {&sink, measure}, range, 1, muted);
    return sink.peak;
}

double normalizingGain(Peak peak, bool sixteenBit)
{
    if (peak.above == 0 && peak.below == 0) {
        return 1.0;
    }
    const double scale = sixteenBit ? 256.0 : 1.0;
    // In 8 bits, peaks of 100 above and 64 below allow 127 / 100 = 1.27 and 128 / 64 = 2, so the
    // gain is 1.27. A side without a peak is infinite and sets no limit.
    const double above = peak.above == 0 ? INFINITY : (sixteenBit ? 32767.0 : 127.0) / (peak.above * scale);
    const double below = peak.below == 0 ? INFINITY : 128.0 / peak.below;
    return std::min(above, below);
}

double gainOfDecibels(double decibels)
{
    return std::pow(10.0, decibels / 20.0);
}
