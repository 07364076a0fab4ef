#pragma once
// Which note of the text each voice sounds at a frame of the playback: what an
// editor marks as the music plays.

#include <cstdint>
#include <vector>

#include "score/CompiledScore.h"

struct SoundingNote {
    uint8_t voice;  // score voice 0..4 (V1..V5)
    int32_t line;   // 1-based, of the note's first character
    int32_t column; // 1-based, in bytes as score errors count it
};

// For each voice whose note sounds at `frame` (of the whole playback), in
// voice order, where that note stands in the text; a voice that rests there
// is left out. A replay names the notes of the part it plays. A frame below 0
// or at or past the end (`totalFrames`) gives none: nothing sounds there.
std::vector<SoundingNote> soundingNotesAt(const CompiledScore& score, int64_t frame);
