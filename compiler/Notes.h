#pragma once
// Notes, rests, note modes, durations and articulations: what goes into the
// VoiceBuffer of the current voice between two measure merges.

#include <cstdint>

#include "compiler/CompilerState.h"
#include "compiler/ScoreText.h"

// Reads the rest of the note or rest that begins with `first` (a prefix, a
// degree character or $), appends it to the current voice and applies its
// articulation. A character that cannot begin a note is compile error 2.
void compileNote(ScoreText& score, CompilerState& state, uint8_t first);

// Appends {duration, attack of the current voice, code} to the current voice,
// written at byte `at` of the text (no place for a rest), growing its
// VoiceBuffer when the voice end mark would have no slot left.
void appendNote(CompilerState& state, uint8_t code, std::size_t at);

// Reads the optional ':' and dots after a duration letter of `base` units and
// sets `duration`; a value above 255 is compile error 6 at the character after them.
void setDuration(ScoreText& score, CompilerState& state, int base);

// The ' (gap 1) and " (gap 2) articulations on the note just appended:
// detach it by `gap` units, or in fixed-rate mode sound it for `gap` units only.
void splitByGap(CompilerState& state, int gap);

// The , (shift 1) and ; (shift 2) articulations: the note just appended gives
// its last duration >> shift units to a rest.
void splitByShift(CompilerState& state, int shift);
