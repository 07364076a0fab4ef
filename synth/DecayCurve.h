#pragma once
// The envelope's amplitude factors by envelope position: fixed data, present
// from the start of the run.

#include <array>
#include <cstddef>
#include <cstdint>

namespace decay_detail {

// One value per pair of positions, each pair 0.375 dB below the one before;
// the last pair is silence.
constexpr std::array<uint8_t, 128> kPairValues{
    255, 255, 255, 245, 234, 224, 215, 206, 197, 189, 181, 173, 166, 159, 152, 146, 139, 133, 128, 122, 117, 112,
    107, 103, 99,  94,  90,  86,  83,  79,  76,  73,  70,  67,  64,  61,  58,  56,  54,  51,  49,  47,  45,  43,
    41,  39,  38,  36,  35,  33,  32,  30,  29,  28,  27,  25,  24,  23,  22,  21,  20,  20,  19,  18,  17,  16,
    16,  15,  14,  14,  13,  13,  12,  11,  11,  10,  10,  10,  9,   9,   8,   8,   8,   7,   7,   7,   6,   6,
    6,   5,   5,   5,   5,   5,   4,   4,   4,   4,   4,   3,   3,   3,   3,   3,   3,   2,   2,   2,   2,   2,
    2,   2,   2,   2,   2,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   0,
};

constexpr std::array<uint8_t, 256> expandPairs()
{
    std::array<uint8_t, 256> curve{};
    for (std::size_t position = 0; position < curve.size(); ++position) {
        curve[position] = kPairValues[position / 2];
    }
    return curve;
}

}  // namespace decay_detail

// Factor 0..255 by which a WaveTable sample is multiplied before the shift
// right by 8; positions 2k and 2k + 1 share a value, 254 and 255 give 0.
inline constexpr std::array<uint8_t, 256> DecayCurve = decay_detail::expandPairs();
