#pragma once
// The compiled score as a Standard MIDI File, for the notation programs and
// sequencers a composer uses: type 1, a tempo map from the parts' tempi and
// tick multipliers, one track per synthesis channel named after it and its
// voices, a General MIDI program for each harmonic instrument, attacks as
// velocities, and notes on noise instruments on the percussion channel.

#include <string>

#include "score/CompiledScore.h"
#include "score/NoteList.h"

// One MIDI tick is one duration unit: a quarter note is 48 of them.
constexpr int kMidiTicksPerQuarter = 48;

// Writes the notes of `selection` to `path`, the stretch starting at tick 0;
// a file that cannot be written ends the run with exit code 4 and the reason.
void writeMidiFile(const CompiledScore& score, const std::string& path, const NoteSelection& selection = {});
// The bytes of that file, for a front end that hands them on itself.
std::string midiFileBytes(const CompiledScore& score, const NoteSelection& selection = {});

// The General MIDI program (0..127, one less than the number the standard's
// list gives) nearest to a harmonic instrument, from how its harmonics share
// its energy: see the table in the definition.
int generalMidiProgramOf(const InstrumentDef& instrument);

// Microseconds per quarter note in a part whose duration unit lasts `unitFrames` frames.
int midiTempoOf(uint32_t unitFrames);
