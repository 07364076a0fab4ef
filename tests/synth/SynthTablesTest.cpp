/*
 * Checks the tables the renderer reads: wave tables built from instrument definitions, pitch
 * increments, frames per tick and the decay curve. The wave and pitch tests build fresh tables
 * through buildTables or buildNoiseTable, while the tick table and decay curve are constants read
 * directly. Most expectations are exact integers, so a change in rounding or in the order of
 * floating-point work shows up as a failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "synth/DecayCurve.h"
#include "score/Timing.h"
#include "synth/SynthTables.h"

namespace {

SynthTables builtTables(const InstrumentDefs& instruments = kBuiltinInstruments)
{
    SynthTables tables;
    buildTables(instruments, tables);
    return tables;
}

// Widens the signed bytes to int, so they compare with plain lists and print as numbers, not
// characters. The range must end within the table's 256 samples.
std::vector<int> samples(const WaveTable& table, std::size_t from, std::size_t count)
{
    return std::vector<int>(table.begin() + static_cast<std::ptrdiff_t>(from),
                            table.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Builds one noise table directly, without the other instruments. Kind 0 selects noise, and the
// table starts zeroed.
WaveTable noiseTable(std::array<uint8_t, 8> values, uint8_t level)
{
    WaveTable table{};
    buildNoiseTable(InstrumentDef{0, values, level}, table);
    return table;
}

struct BuiltinWave {
    char name;
    std::vector<int> first16;
    int lowest;
    int highest;
    int at64, at128, at192;
};

TEST(WaveTables, BuiltinInstrumentsGiveTheirKnownSamples)
{
    const std::vector<BuiltinWave> cases{
        {'A', {0, 3, 6, 9, 12, 14, 17, 19, 21, 23, 24, 26, 27, 27, 28, 28}, -29, 28, 5, -1, -6},
        {'B', {0, 3, 7, 10, 14, 17, 20, 23, 26, 28, 30, 32, 33, 34, 35, 36}, -37, 36, 3, 0, -4},
        // 64 and 192 lie a hair from 20 and -20: they catch any reordering or fused multiply-add.
        {'C', {0, 2, 4, 6, 8, 10, 11, 13, 14, 16, 17, 18, 19, 19, 19, 19}, -20, 20, 20, 0, -20},
        {'D', {0, 1, 3, 4, 6, 7, 9, 10, 11, 12, 14, 15, 16, 17, 17, 18}, -23, 22, 17, -1, -18},
        {'E', {0, 2, 5, 7, 10, 12, 15, 17, 19, 21, 22, 24, 25, 26, 27, 27}, -29, 28, 3, -1, -4},
    };
    const SynthTables tables = builtTables();
    for (const BuiltinWave& expected : cases) {
        SCOPED_TRACE(expected.name);
        // The letters A to E stand for instruments 0 to 4, so the name doubles as the index.
        const WaveTable& table = tables.waveTables[static_cast<std::size_t>(expected.name - 'A')];
        EXPECT_EQ(samples(table, 0, 16), expected.first16);
        EXPECT_EQ(*std::min_element(table.begin(), table.end()), expected.lowest);
        EXPECT_EQ(*std::max_element(table.begin(), table.end()), expected.highest);
        EXPECT_EQ(table[64], expected.at64);
        EXPECT_EQ(table[128], expected.at128);
        EXPECT_EQ(table[192], expected.at192);
    }
}

TEST(WaveTables, SilentDefinitionsGiveZeros)
{
    const WaveTable zeros{};
    const std::vector<InstrumentDef> silent{
        {1, {0, 0, 0, 0, 0, 0, 0, 0}, 15},       // harmonics summing to 0: no division
        {1, {15, 15, 15, 15, 15, 15, 15, 15}, 0},  // harmonic at level 0
        {0, {0, 0, 0, 1, 11, 4, 0, 0}, 0},       // noise at level 0
        {0, {0, 0, 0, 0, 0, 0, 0, 0}, 15},       // empty register and mask
    };
    for (const InstrumentDef& def : silent) {
        // Only instrument 1 is replaced, starting from the built-in set each time, so no case
        // depends on the one before.
        InstrumentDefs instruments = kBuiltinInstruments;
        instruments[1] = def;
        EXPECT_EQ(builtTables(instruments).waveTables[1], zeros);
    }
}

// One harmonic at full strength and full level. The bounds differ by one in size, as they do when
// a peak between 42 and 43 is rounded down on both sides: 42 above, -43 below. Both stay well
// inside a signed byte.
TEST(WaveTables, LoudestHarmonicStaysWithinItsBound)
{
    InstrumentDefs instruments = kBuiltinInstruments;
    instruments[0] = {1, {15, 0, 0, 0, 0, 0, 0, 0}, 15};
    const WaveTable table = builtTables(instruments).waveTables[0];
    EXPECT_EQ(*std::max_element(table.begin(), table.end()), 42);
    EXPECT_EQ(*std::min_element(table.begin(), table.end()), -43);
}

// Noise samples take just two values, 0 and three times the level: 30 at level 10 and 45 at level
// 15. The first two tables differ only in their fourth value, 0 against 1, yet the second stays
// silent for its first 14 samples.
TEST(WaveTables, NoiseRegisterExamples)
{
    // Seed 0 starts from the mask.
    EXPECT_EQ(samples(noiseTable({0, 0, 0, 0, 11, 4, 0, 0}, 10), 0, 8), (std::vector<int>{30, 0, 0, 0, 0, 30, 0, 0}));

    const WaveTable seedOne = noiseTable({0, 0, 0, 1, 11, 4, 0, 0}, 10);
    EXPECT_EQ(samples(seedOne, 0, 14), std::vector<int>(14, 0));
    EXPECT_EQ(samples(seedOne, 14, 26), (std::vector<int>{30, 30, 30, 0, 0, 0, 0, 30, 0, 0, 30, 0, 0,
                                                          0,  30, 30, 0, 30, 30, 0, 0, 30, 0, 30, 30, 0}));

    // Only a register wider than 16 bits keeps this one silent up to sample 30.
    const WaveTable wide = noiseTable({8, 0, 0, 1, 0, 0, 0, 2}, 15);
    std::vector<int> loud;
    for (int j = 0; j < 256; ++j) {
        ASSERT_TRUE(wide[j] == 0 || wide[j] == 45) << j;
        if (wide[j] != 0) {
            loud.push_back(j);
        }
    }
    std::vector<int> expected;
    // Loud samples fall at 30, 45, 60 and so on to 255, sixteen in all. Comparing the whole list
    // also proves that every sample between them is 0.
    for (int j = 30; j < 256; j += 15) {
        expected.push_back(j);
    }
    EXPECT_EQ(loud, expected);
}

// Kind 7 must give the same table as kind 0 with equal values and level; only kind 1 selects
// harmonics.
TEST(WaveTables, KindOtherThanOneIsNoise)
{
    InstrumentDefs instruments = kBuiltinInstruments;
    instruments[4] = {7, {0, 0, 0, 0, 11, 4, 0, 0}, 10};
    EXPECT_EQ(builtTables(instruments).waveTables[4], noiseTable({0, 0, 0, 0, 11, 4, 0, 0}, 10));
}

// Index 0 is the pitch that stands still. From 1 to 72 the increment doubles every twelve entries,
// with each entry rounded by itself: 46 has 1308, but 58 has 2615, not 2616.
TEST(PitchTable, SemitonesAndFixedRates)
{
    const PitchTable table = builtTables().pitchTable;
    const std::vector<std::pair<int, int>> semitones{{0, 0},     {1, 97},    {2, 103},   {10, 163},
                                                     {12, 183},  {13, 194},  {34, 654},  {37, 778},
                                                     {46, 1308}, {47, 1386}, {58, 2615}, {71, 5542},
                                                     {72, 5872}};
    for (auto [index, increment] : semitones) {
        EXPECT_EQ(table[index], increment) << index;
    }
    // Each rate is one and a half times the one before, cut to a whole number before the next is
    // taken. From 729 comes 1093, and from 1093 comes 1639; carrying the fraction along would give
    // 1640.
    const std::vector<int> rates{96,   144,  216,  324,   486,   729,   1093,  1639,
                                 2458, 3687, 5530, 8295, 12442, 18663, 27994, 41991};
    // Comparing the whole tail also fixes the table's length at 89 entries.
    EXPECT_EQ(std::vector<int>(table.begin() + 73, table.end()), rates);
}

TEST(TickTable, KnownRowsAndNoZero)
{
    const TickTable& table = kTickTable;
    const std::vector<std::pair<int, int>> rows{{0, 1},    {1, 1},    {2, 3},     {3, 5},     {10, 16},
                                                {48, 80},  {60, 100}, {96, 161}, {120, 201}, {127, 213}};
    for (auto [tempo, frames] : rows) {
        EXPECT_EQ(table[tempo], frames) << tempo;
    }
    // A minimum of 1 means that no tempo makes a tick without frames.
    EXPECT_EQ(*std::min_element(table.begin(), table.end()), 1);
    EXPECT_EQ(*std::max_element(table.begin(), table.end()), 213);
}

TEST(DecayCurve, KnownPositions)
{
    const std::vector<std::pair<int, int>> positions{{0, 255},  {2, 255}, {5, 255}, {6, 245}, {36, 128},
                                                     {92, 38},  {253, 1}, {254, 0}, {255, 0}};
    for (auto [position, factor] : positions) {
        EXPECT_EQ(DecayCurve[position], factor) << position;
    }
}

// Checks the curve against its formula, two equal entries for each k. Step 3 gives 245.2, so
// positions 6 and 7 hold 245; step 18 lies 6 decibels down and gives 128.
TEST(DecayCurve, PairsFollowTheThreeEighthsDecibelStep)
{
    for (int k = 0; k < 128; ++k) {
        const double level = 256.0 * std::pow(10.0, -0.375 * (k - 2) / 20.0);
        // The first three steps reach 256 or more and are capped to fit a byte. The last is set to
        // 0 by hand, since the formula would still give 1 there and a channel at position 254
        // would never fall silent.
        const int expected = k == 127 ? 0 : std::min(255, static_cast<int>(std::floor(level)));
        EXPECT_EQ(DecayCurve[2 * k], expected) << k;
        EXPECT_EQ(DecayCurve[2 * k + 1], expected) << k;
    }
}

}  // namespace
