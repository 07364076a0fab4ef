/*
 * Turns the instrument definitions into what the renderer reads: base waves and pitch increments
 * first, then each wave scaled to each envelope position, with its least and greatest entry beside
 * it.
 */
#include "synth/SynthTables.h"

#include <algorithm>

#include "synth/DecayCurve.h"

void buildTables(const InstrumentDefs& instruments, SynthTables& tables)
{
    buildWaveTables(instruments, tables.waveTables);
    buildPitchTable(tables.pitchTable);
    scaleWaveTables(tables);
}

void scaleWaveTables(SynthTables& tables)
{
    auto scaled = std::make_shared<ScaledWaves>();
    auto peaks = std::make_shared<ScaledPeaks>();
    for (std::size_t n = 0; n < tables.waveTables.size(); ++n) {
        for (std::size_t position = 0; position < DecayCurve.size(); ++position) {
            // Factor 128 on sample -3 gives -384, which >> 8 turns into -2.
            const int factor = DecayCurve[position];
            for (std::size_t j = 0; j < 256; ++j) {
                // >> on a negative int is arithmetic since C++20: the floor the mixer needs.
                (*scaled)[n][position][j] = static_cast<int8_t>((factor * tables.waveTables[n][j]) >> 8);
            }
            const ScaledWave& wave = (*scaled)[n][position];
            const auto [least, greatest] = std::minmax_element(wave.begin(), wave.end());
            (*peaks)[n][position] = {*least, *greatest};
        }
    }
    // Copies of the tables made earlier still hold the former pointers, so their scaled tables
    // stay alive and unchanged.
    tables.scaled = std::move(scaled);
    tables.peaks = std::move(peaks);
}
