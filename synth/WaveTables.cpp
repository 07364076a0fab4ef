// Built with -ffp-contract=off: a fused multiply-add would round differently
// and move samples that lie close to an integer.
#include "synth/WaveTables.h"

#include <cmath>
#include <memory>
#include <new>

#include "failure/Failure.h"

namespace {

// 6.2831853 / 256: a little less than 2π / 256, and the tables depend on it.
constexpr double kPhaseStep = 0.024543692578125;
constexpr double kFifteenth = 1.0 / 15.0;
constexpr double kPeak = 42.5;
constexpr int kSamples = 256;

// Reads four values from `first` as hex digits, highest first: 1, 2, 3, 4 give 0x1234. A value
// above 15 would spill into the digit before it.
uint32_t hexWord(const InstrumentDef& def, int first)
{
    uint32_t word = 0;
    for (int i = first; i < first + 4; ++i) {
        word = word * 16 + def.values[i];
    }
    return word;
}

}  // namespace

void buildHarmonicTable(const InstrumentDef& def, double* scratch, WaveTable& table)
{
    int sum = 0;
    for (uint8_t value : def.values) {
        sum += value;
    }
    for (int j = 0; j < kSamples; ++j) {
        double a = 0.0;
        for (int k = 0; k < 8; ++k) {
            const double m = static_cast<double>(j * (k + 1));
            const double angle = m * kPhaseStep;
            a = static_cast<double>(def.values[k]) * std::sin(angle) + a;
        }
        scratch[j] = a;
    }
    // With all eight values 0 the divisor below would be 0, so the table is silence instead.
    if (sum == 0) {
        table.fill(0);
        return;
    }
    const double divisor = static_cast<double>(sum);
    for (int j = 0; j < kSamples; ++j) {
        // No entry of `scratch` exceeds the sum of the values in size, so level 15 keeps t within
        // about 42.5 either way, and floor gives -43 to 42, which fits int8_t.
        const double t = ((static_cast<double>(def.level) * kFifteenth) * scratch[j]) * kPeak / divisor;
        table[j] = static_cast<int8_t>(std::floor(t));
    }
}

void buildNoiseTable(const InstrumentDef& def, WaveTable& table)
{
    const uint32_t seed = hexWord(def, 0);
    const uint32_t feedbackMask = hexWord(def, 4);
    const auto high = static_cast<int8_t>(3 * def.level);
    // The bits above 15 are kept: they decide when the register counts as empty.
    uint32_t r = seed;
    for (int j = 0; j < kSamples; ++j) {
        // A seed of 0 starts from the mask at once. With seed and mask both 0 the register stays
        // 0, and so does the table.
        if (r == 0) {
            r = feedbackMask;
        }
        r <<= 1;
        // Bit 16 now holds what was bit 15, so the mask is mixed in once for each set bit that
        // leaves the low 16.
        if (r & 0x10000u) {
            r ^= feedbackMask;
        }
        table[j] = (r & 0x8000u) ? high : 0;
    }
}

void buildWaveTables(const InstrumentDefs& instruments, std::array<WaveTable, kInstruments>& tables)
{
    // The nothrow form answers null on failure, so the run ends with its exit code and not with an
    // exception.
    std::unique_ptr<double[]> scratch(new (std::nothrow) double[kSamples]);
    if (!scratch) {
        exitWith(2);
    }
    for (std::size_t n = 0; n < instruments.size(); ++n) {
        if (instruments[n].kind == kHarmonicInstrument) {
            buildHarmonicTable(instruments[n], scratch.get(), tables[n]);
        } else {
            buildNoiseTable(instruments[n], tables[n]);
        }
    }
}
