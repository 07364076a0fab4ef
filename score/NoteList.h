#pragma once
// The compiled score as notes: what a piano roll draws and a MIDI file holds.
// A note starts where a channel's pitch changes or takes an attack, and lasts
// until its pitch changes again; a held pitch without an attack is one note,
// as the renderer plays it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "score/CompiledScore.h"

struct ScoreNote {
    uint8_t channel;     // synthesis channel 0..4
    uint8_t voice;       // score voice 0..4 (V1..V5) that the voice map put on that channel
    uint8_t pitch;       // pitch index 1..88
    uint8_t attack;      // envelope start position, 0 when the note takes over a playing envelope
    uint8_t instrument;  // 0..4, from its part's header
    std::size_t part;    // list index of the part it is played in
    int64_t startFrame;
    int64_t frames;
    int64_t startUnit;   // in duration units from the start, over every part
    int64_t units;
};

// What of the score to list: a stretch of frames and the voices left out, as
// a render of a stretch or with voices muted plays them. A note held across
// the start of the stretch begins there; one that goes on past its end stops there.
struct NoteSelection {
    int64_t firstFrame = 0;
    int64_t endFrame = std::numeric_limits<int64_t>::max();
    VoiceMask muted{};
};

// Every sounding note of `selection` in playback order of onsets (channel
// order within one onset). A voice left out sounds nothing: where the voice
// map moves a voice that is heard onto a channel that holds a pitch, the
// pitch sounds from there as a note of its own.
std::vector<ScoreNote> listNotes(const CompiledScore& score, const NoteSelection& selection = {});

// The duration units from the start of the playback to `frame`, counted in
// whole units (a frame inside an event counts the units before it); the
// score's units for a frame at or past its end.
int64_t unitAtFrame(const CompiledScore& score, int64_t frame);

// The score voices that sound on each channel in `notes`.
std::array<VoiceMask, kChannels> voicesOnChannels(const std::vector<ScoreNote>& notes);

// A channel as the guide numbers it, with the voices that play on it:
// "channel 0: V1", "channel 2: V2, V3", or "channel 4" when none does.
std::string channelLabel(int channel, VoiceMask voices);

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
