#pragma once
// The compiled score as notes: what a piano roll draws and a MIDI file holds.
// A note starts where a channel's pitch changes or takes an attack, and lasts
// until its pitch changes again; a held pitch without an attack is one note,
// as the renderer plays it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "score/CompiledScore.h"

struct ScoreNote {
    uint8_t channel;     // synthesis channel 0..4
    uint8_t pitch;       // pitch index 1..88
    uint8_t attack;      // envelope start position, 0 when the note takes over a playing envelope
    uint8_t instrument;  // 0..4, from its part's header
    std::size_t part;    // list index of the part it is played in
    int64_t startFrame;
    int64_t frames;
    int64_t startUnit;   // in duration units from the start, over every part
    int64_t units;
};

// Every sounding note in playback order of onsets (channel order within one onset).
std::vector<ScoreNote> listNotes(const CompiledScore& score);

// By list index (0 the list head), the part whose events each part plays:
// itself, or for a replay the part that its R names. The parts carry no such
// link: a replay's header points at the events it shares with that part.
std::vector<std::size_t> partsPlayed(const CompiledScore& score);

// The standard name of pitch index 1..72 ("C1" for 1, "A4" for 46); the fixed
// rates 73..88 are "R0".."RF", silence "-".
std::string pitchName(uint8_t pitch);

// The MIDI note number of pitch index 1..72 (C1 is 24).
constexpr int midiNoteOf(uint8_t pitch)
{
    return pitch + 23;
}
