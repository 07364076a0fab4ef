#pragma once
// The compiled score as a Standard MIDI File, for the notation programs and
// sequencers a composer uses: type 1, a tempo map from the parts' tempi and
// tick multipliers, one track per synthesis channel, attacks as velocities,
// and notes on noise instruments on the percussion channel.

#include <string>

#include "score/CompiledScore.h"

// One MIDI tick is one duration unit: a quarter note is 48 of them.
constexpr int kMidiTicksPerQuarter = 48;

// Writes `score` to `path`; a file that cannot be written ends the run with
// exit code 4 and the reason.
void writeMidiFile(const CompiledScore& score, const std::string& path);

// Microseconds per quarter note in a part whose duration unit lasts `unitFrames` frames.
int midiTempoOf(uint32_t unitFrames);
