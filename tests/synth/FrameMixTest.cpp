#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "synth/FrameMix.h"
#include "synth/SynthTables.h"
#include "tests/synth/ReferenceRender.h"

namespace {

// What a measuring kernel writes for one side's sum: how far it lies outside
// -128..127, above as 1..127, below as 128 + 1..127.
uint8_t overflowOf(int sum)
{
    if (sum > 127) {
        return static_cast<uint8_t>(std::min(sum - 127, 127));
    }
    return sum < -128 ? static_cast<uint8_t>(128 + std::min(-128 - sum, 127)) : 0;
}

// The frame formula one frame and one channel at a time: the wrapped mix,
// or with `measure` each side's overflow.
std::vector<uint8_t> referenceMix(Channels& channels, uint32_t frames, bool measure = false)
{
    std::vector<uint8_t> out;
    for (uint32_t f = 0; f < frames; ++f) {
        std::array<int, kChannels> c{};
        for (int k = 0; k < kChannels; ++k) {
            channels.phase[k] += channels.increment[k];
            c[k] = channels.level[k][channels.phase[k] >> 24];
        }
        const int left = c[0] + c[1];
        const int right = c[2] + c[3] + c[4];
        out.push_back(measure ? overflowOf(left) : static_cast<uint8_t>((left & 0xFF) ^ 0x80));
        out.push_back(measure ? overflowOf(right) : static_cast<uint8_t>((right & 0xFF) ^ 0x80));
    }
    return out;
}

// Every built-in wave at every envelope position, scaled as the renderer reads them.
struct ScaledLevels {
    std::vector<std::array<int8_t, 256>> level;  // by wave × 256 + envelope position

    ScaledLevels() : level(5 * 256)
    {
        SynthTables tables;
        buildTables(kBuiltinInstruments, tables);
        for (int n = 0; n < 5; ++n) {
            for (int position = 0; position < 256; ++position) {
                for (int j = 0; j < 256; ++j) {
                    level[n * 256 + position][j] = static_cast<int8_t>(scaled(tables.waveTables[n][j], position));
                }
            }
        }
    }
    const int8_t* at(int wave, int position) const { return level[wave * 256 + position].data(); }
};

const ScaledLevels& scaledLevels()
{
    static const ScaledLevels levels;
    return levels;
}

PitchTable builtPitchTable()
{
    PitchTable table;
    buildPitchTable(table);
    return table;
}

// Which of a path's kernels a test runs: the mix, the measure, or both at once.
enum class Kernel { mix, measure, mixAndMeasure };

const char* kernelName(Kernel kernel)
{
    return kernel == Kernel::mix ? "mix" : kernel == Kernel::measure ? "measure" : "mixAndMeasure";
}

// Each path's kernels against the same reference.
class FrameMixPath : public testing::TestWithParam<std::tuple<MixPath, Kernel>> {
protected:
    void SetUp() override
    {
        if (!mixPathAvailable(path())) {
            GTEST_SKIP() << "this CPU has no " << mixPathName(path());
        }
    }
    MixPath path() const { return std::get<0>(GetParam()); }
    Kernel kernel() const { return std::get<1>(GetParam()); }

    // Mixes `frames` frames from `start` with the path under test at `misalign`
    // bytes past an aligned address, and checks the bytes, the bytes around
    // them and the phases left against the reference.
    void expectMatch(const Channels& start, uint32_t frames, std::size_t misalign = 0)
    {
        constexpr std::size_t kGuard = 64;
        std::vector<uint8_t> buffer(2 * frames + 2 * kGuard + 64, 0x5A);
        auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(buffer.data()) + 63) & ~uintptr_t{63});
        uint8_t* out = aligned + kGuard + misalign;

        Channels channels = start;
        std::vector<uint8_t> measured(2 * frames);
        switch (kernel()) {
        case Kernel::mix: mixKernel(path())(channels, out, frames); break;
        case Kernel::measure: overflowKernel(path())(channels, out, frames); break;
        case Kernel::mixAndMeasure: mixMeasureKernel(path())(channels, out, measured.data(), frames); break;
        }
        Channels expected = start;
        const std::vector<uint8_t> expectedBytes = referenceMix(expected, frames, kernel() == Kernel::measure);
        if (kernel() == Kernel::mixAndMeasure) {
            Channels measuring = start;
            ASSERT_EQ(measured, referenceMix(measuring, frames, true)) << frames << " frames measured";
        }

        const std::vector<uint8_t> got(out, out + 2 * frames);
        ASSERT_EQ(got, expectedBytes) << frames << " frames, first difference at byte "
                                      << firstDifference(got, expectedBytes);
        EXPECT_EQ(channels.phase, expected.phase) << frames << " frames";
        for (const uint8_t* guard = buffer.data(); guard < out; ++guard) {
            ASSERT_EQ(*guard, 0x5A) << "written before the output";
        }
        for (const uint8_t* guard = out + 2 * frames; guard < buffer.data() + buffer.size(); ++guard) {
            ASSERT_EQ(*guard, 0x5A) << "written after the output";
        }
    }

    static std::size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        std::size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i]) {
            ++i;
        }
        return i;
    }
};

// Every pitch on every channel, each at a random phase (low half too) and a
// different envelope position of a different wave, over lengths that end
// inside and on the kernels' blocks.
TEST_P(FrameMixPath, EveryPitchAtEveryEnvelopePosition)
{
    const PitchTable pitch = builtPitchTable();
    const ScaledLevels& levels = scaledLevels();
    std::mt19937 random(7);
    const std::array<uint32_t, 6> lengths{1, 31, 64, 97, 1024 + 33, 2048};
    int position = 0;
    for (int p = 0; p < static_cast<int>(pitch.size()); ++p) {
        for (uint32_t frames : lengths) {
            Channels channels;
            for (int k = 0; k < kChannels; ++k) {
                channels.increment[k] = uint32_t{pitch[(p + 19 * k) % pitch.size()]} << 16;
                channels.phase[k] = static_cast<uint32_t>(random());
                channels.level[k] = levels.at((p + k) % 5, position);
                position = (position + 1) % 256;
            }
            SCOPED_TRACE("pitch " + std::to_string(p));
            expectMatch(channels, frames);
        }
    }
}

// One pitch on all five channels, every pitch in turn: each channel reads
// through the same kind of window, for all of a long run.
TEST_P(FrameMixPath, EveryPitchOnAllChannelsAtOnce)
{
    const PitchTable pitch = builtPitchTable();
    const ScaledLevels& levels = scaledLevels();
    std::mt19937 random(11);
    for (int p = 0; p < static_cast<int>(pitch.size()); ++p) {
        Channels channels;
        for (int k = 0; k < kChannels; ++k) {
            channels.increment[k] = uint32_t{pitch[p]} << 16;
            channels.phase[k] = static_cast<uint32_t>(random()) & 0xFFFF0000;
            channels.level[k] = levels.at(k, 2 * k);
        }
        SCOPED_TRACE("pitch " + std::to_string(p));
        expectMatch(channels, 4099);
    }
}

// Random tables (the sums wrap), random phases, pitches and lengths from one
// frame to 70,000, written at every alignment; each run continues from the
// phases the last one left.
TEST_P(FrameMixPath, RandomStatesLengthsAndAlignments)
{
    const PitchTable pitch = builtPitchTable();
    std::mt19937 random(3);
    std::vector<std::array<int8_t, 256>> tables(kChannels);
    for (auto& table : tables) {
        for (int8_t& sample : table) {
            sample = static_cast<int8_t>(random());
        }
    }
    Channels channels;
    for (int k = 0; k < kChannels; ++k) {
        channels.level[k] = tables[k].data();
        channels.phase[k] = static_cast<uint32_t>(random());
    }
    std::vector<uint32_t> lengths{1, 2, 3, 15, 16, 17, 32, 33, 63, 65, 127, 129, 1023, 1025, 2049, 70000, 69999};
    for (int n = 0; n < 40; ++n) {
        lengths.push_back(1 + random() % (n < 30 ? 3000 : 70000));
    }
    for (std::size_t n = 0; n < lengths.size(); ++n) {
        for (int k = 0; k < kChannels; ++k) {
            channels.increment[k] = uint32_t{pitch[random() % pitch.size()]} << 16;
        }
        SCOPED_TRACE("run " + std::to_string(n));
        expectMatch(channels, lengths[n], n % 33);
        referenceMix(channels, lengths[n]);
    }
}

// Windows that run past entry 255, lanes that start on it, phases a step
// short of wrapping and the widest steps: the table's wrap and the 32-bit
// phase's wrap meet there.
TEST_P(FrameMixPath, PhasesAtTheWrap)
{
    const ScaledLevels& levels = scaledLevels();
    const std::array<uint32_t, 6> phases{0xFFFF0000, 0xFF000000, 0xFEFF0000, 0xF0000000, 0x00000000, 0x7FFF0000};
    const std::array<uint32_t, 10> steps{0x00010000, 0x00FF0000, 0x01000000, 0x01010000, 0x02000000,
                                         0x07FF0000, 0x08000000, 0x10000000, 0x80000000, 0xFFFF0000};
    for (uint32_t phase : phases) {
        for (uint32_t step : steps) {
            Channels channels;
            for (int k = 0; k < kChannels; ++k) {
                channels.phase[k] = phase - static_cast<uint32_t>(k) * step;
                channels.increment[k] = step;
                channels.level[k] = levels.at(k, 0);
            }
            SCOPED_TRACE(testing::Message() << std::hex << "phase " << phase << " step " << step);
            expectMatch(channels, 1000);
        }
    }
}

// Increments with a nonzero low half carry into the top byte.
TEST_P(FrameMixPath, IncrementsWithALowHalf)
{
    const ScaledLevels& levels = scaledLevels();
    std::mt19937 random(5);
    for (int n = 0; n < 20; ++n) {
        Channels channels;
        for (int k = 0; k < kChannels; ++k) {
            channels.phase[k] = static_cast<uint32_t>(random());
            channels.increment[k] = static_cast<uint32_t>(random()) >> (random() % 32);
            channels.level[k] = levels.at(k, 10);
        }
        expectMatch(channels, 1 + random() % 5000, n % 7);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FrameMixPath,
                         testing::Combine(testing::ValuesIn(kMixPaths),
                                          testing::Values(Kernel::mix, Kernel::measure, Kernel::mixAndMeasure)),
                         [](const testing::TestParamInfo<std::tuple<MixPath, Kernel>>& info) {
                             std::string name = mixPathName(std::get<0>(info.param));
                             std::erase(name, '.');
                             return name + "_" + kernelName(std::get<1>(info.param));
                         });

TEST(FrameMixDispatch, FastestPathIsAvailable)
{
    EXPECT_TRUE(mixPathAvailable(fastestMixPath()));
    EXPECT_TRUE(mixPathAvailable(MixPath::Scalar));
}

}  // namespace
