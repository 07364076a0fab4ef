#pragma once
// The frame loop: five oscillators mixed into 8-bit stereo frames, in a
// portable scalar kernel and in SSE4.1 and AVX2 kernels that give the same
// bytes and leave the same phases. The kernel is chosen once, by whoever
// renders, and passed along; nothing here holds state between calls.

#include <array>
#include <cstdint>

#include "score/ScoreShape.h"

// The oscillators between calls of the frame loop. Phases live in the top
// half of 32-bit words so that the 16-bit wrap costs nothing.
struct Channels {
    std::array<uint32_t, kChannels> phase{};
    std::array<uint32_t, kChannels> increment{};
    std::array<const int8_t*, kChannels> level{};  // the 256-entry scaled wave each channel reads
};

// Writes `frames` frames at `out` (left, right, left, ...: no alignment
// needed) and advances the phases. Each frame first adds every increment to
// its phase, then reads each channel's level at the phase's top byte; left is
// channels 0 + 1, right 2 + 3 + 4, each sum wrapped to 8 bits with the top bit
// flipped.
using MixKernel = void (*)(Channels& channels, uint8_t* out, uint32_t frames);

enum class MixPath : uint8_t {
    Scalar,  // portable C++: any CPU
    Sse41,   // SSE4.1: 16 frames a step, table lookups by pshufb
    Avx2,    // AVX2: 32 frames a step, table lookups by pshufb
};

constexpr std::array<MixPath, 3> kMixPaths{MixPath::Scalar, MixPath::Sse41, MixPath::Avx2};

const char* mixPathName(MixPath path);

// Whether this CPU (and this build) can run `path`. Asks the CPU on each call.
bool mixPathAvailable(MixPath path);

// The kernel of `path`, which must be available.
MixKernel mixKernel(MixPath path);

// The fastest available path: what a renderer should pick once and keep.
MixPath fastestMixPath();

// Not a mix to listen to: the phases advance as in every kernel, but each
// side's byte tells how far that side's sum lies outside the 8-bit range
// that the mix wraps at: 0 inside -128..127, 1..127 above 127 by that much,
// 128 + 1..127 below -128 by that much (both saturated at 127).
void mixOverflow(Channels& channels, uint8_t* out, uint32_t frames);

// The measure of `path`, which must be available: the bytes of mixOverflow,
// the phases left as by every kernel.
MixKernel overflowKernel(MixPath path);

// The mix into `out` and its measure into `over` at once, from one lookup of
// every frame: the bytes of mixKernel(path) and of mixOverflow.
using MixMeasureKernel = void (*)(Channels& channels, uint8_t* out, uint8_t* over, uint32_t frames);

MixMeasureKernel mixMeasureKernel(MixPath path);

inline void mixFramesWith(MixPath path, Channels& channels, uint8_t* out, uint32_t frames)
{
    mixKernel(path)(channels, out, frames);
}
