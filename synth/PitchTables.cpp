/*
 * Computes 16-bit phase steps per frame, 65536 being one wave cycle: tempered semitones first,
 * then fixed rates.
 */
#include "synth/PitchTables.h"

#include <cmath>

namespace {

constexpr double kIncrementPerHertz = 65536.0 / kFramesPerSecond;

}  // namespace

void buildPitchTable(PitchTable& table)
{
    table[0] = 0;
    const double lowA = std::log(27.5);
    const double octave = std::log(2.0);
    for (int p = 1; p < kFirstFixedRate; ++p) {
        // Index 10 lies 12 semitones above 27.5 Hz, giving 55 Hz.
        const double hertz = std::exp(lowA + (p + 2) * octave / 12);
        table[p] = static_cast<uint16_t>(std::floor(0.5 + hertz * kIncrementPerHertz));
    }
    // Each rate about 3/2 of the last, the half rounded down.
    uint32_t rate = 96;
    for (std::size_t p = kFirstFixedRate; p < table.size(); ++p) {
        // The sixteenth rate is 41991, still within 16 bits.
        table[p] = static_cast<uint16_t>(rate);
        rate += rate / 2;
    }
}
