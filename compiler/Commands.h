#pragma once
// The control commands: each reads its arguments after the command letter
// and changes the settings. Which moment a setting acts from (the next note,
// the merge at the bar line, the close of the part) follows from who reads it.

#include <array>
#include <cstdint>

#include "compiler/Compilation.h"

// Attack level (initial envelope position) of each digit of L: 92 - 6 d.
constexpr std::array<uint8_t, 16> kLevelTable = [] {
    std::array<uint8_t, 16> table{};
    for (int d = 0; d < 16; ++d) {
        table[d] = static_cast<uint8_t>(92 - 6 * d);
    }
    return table;
}();

// V d: the score voice that the following notes go to, until the next merge; d 1..5, else error 3.
void selectVoice(Compilation& c);
// K count sign: count '0'..'7' sharps (#) or flats (&), copied into the accidentals at the next M; else error 3.
void setKeySignature(Compilation& c);
// U [+|-] d: the current voice's shift in scale steps; no sign counts as minus.
void setVoiceShift(Compilation& c);
// L d: the current voice's attack level from the LevelTable, unless the level lock is on.
void setAttackLevel(Compilation& c);
// Y letter: the current voice's instrument A..E, placed in the header when the part closes.
void setInstrument(Compilation& c);
// Z d: the voice map row 0..9; a larger digit is error 3.
void setVoiceMapRow(Compilation& c);
// J letter R|S nine digits: replaces an instrument definition (kind 0 or 1);
// J letter T d: the decay, unless the level lock is on. Another letter is error 3.
void defineInstrument(Compilation& c);
// N letter: the tick multiplier 1, 2, 4, 8, 16 for H, Q, I, S, T; else error 3.
void setTickMultiplier(Compilation& c);
// = dd: the tempo, the value halved; 0 after halving is error 3.
void setTempo(Compilation& c);
// O d: clears the options for 0, otherwise sets the bits of d.
void setOptions(Compilation& c);
// M: merges the measure, resets the accidentals to the key signature unless
// held, and passes over the rest of the word after the M.
void barLine(Compilation& c);
// (: marks the start of a repeated stretch; a later ( replaces it.
void startRepeat(Compilation& c);
// ) d: sends the cursor back to the mark until the stretch has been compiled d + 1 times.
void endRepeat(Compilation& c);
// /: passes over the rest of the line.
void skipComment(Compilation& c);
// < d and > d: the global semitone shift becomes -d or +d (`sign` -1 or +1).
void setSemitoneShift(Compilation& c, int sign);
