#pragma once
// The facts behind the warnings, noted as the compiler meets them, and the
// words in which every front end gives them. Noting reads the compiler's
// state and never changes a setting, a note or a compiled byte.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "compiler/CompilerState.h"
#include "compiler/ScoreText.h"
#include "score/CompiledScore.h"
#include "score/Diagnostic.h"

// The place of the character that nextChar returned last.
TextMark markRead(const ScoreText& score);

// Before a measure merge at the M, P or R just read (or at the end of the
// text): voices of the measure that end earlier than its longest one.
void checkMeasure(CompilerState& state, const ScoreText& score);

// After M passed over `length` bytes from `start`: words that hold what would
// otherwise have been read as a command.
void checkBarWord(CompilerState& state, const ScoreText& score, std::size_t start, std::size_t length);

// At a note or rest that begins `at`, once it is read whole and before it is
// appended; `code` is its NoteCode, `usesMode` when it takes the note mode
// (no + or - prefix).
void checkNote(CompilerState& state, TextMark at, uint8_t code, bool usesMode);

// After K has set the key signature; `at` is the K.
void keySignatureSet(CompilerState& state, TextMark at);

// A part-wide setting (=, N, Y, J T, Z) as it stood before its command at
// `at`; checkPartSetting, once the command is read, notes it if it changed.
struct SettingBefore {
    TextMark at;
    PartSetting setting;
    int value;
    uint8_t voice;
};
SettingBefore settingBefore(const CompilerState& state, TextMark at, PartSetting setting);
void checkPartSetting(CompilerState& state, const SettingBefore& before);

// At J R or J S for `instrument`, before the definition is stored; `changed`
// when it differs from the one in force.
void checkDefinition(CompilerState& state, TextMark at, uint8_t instrument, bool changed);

// At P or R, just read, before the open part closes.
void checkPartEnd(CompilerState& state, const ScoreText& score);

// At @, _ or *: the note mode is set here, in the current voice and measure.
void noteModeSet(CompilerState& state, const ScoreText& score);

// At ( before it marks the start; at ) before its digit is read.
void checkRepeatStart(CompilerState& state);  // before the ( marks its place
void checkRepeatEnd(CompilerState& state, const ScoreText& score);

// When the compiler has met the end: a 0xFF byte that ended the score
// before the end of the text, when anything but blanks follows it.
void checkEndOfText(CompilerState& state, const ScoreText& score);

// Once the text has ended: repeats left open, parts and instruments defined
// and not used, and a score that sounds on one side only. Adds them to the
// facts' warnings.
void checkScore(CompilerState& state, const CompiledScore& compiled);

// In order of place, each once: a repeat or a replay finds the same thing again.
std::vector<ScoreWarning> sortedWarnings(std::vector<ScoreWarning> warnings);

// The kinds of warning, in the order of WarningFacts: the name by which -W
// options turn each on and off (the language server's code too), once each.
std::span<const char* const> warningNames();
const char* warningName(const ScoreWarning& warning);
// The name of the kind whose facts are `Facts`.
template <class Facts>
const char* warningNameOf()
{
    return warningName(ScoreWarning{{}, Facts{}, {}});
}

// How many bytes from `at` (before `end`) a terminal would take as a control
// character, 0 for none: a C0 byte other than tab; a C1 character in UTF-8
// (C2 80 to C2 9F); a byte 80 to 9F that belongs to no UTF-8 character, which
// a terminal may read as C1 itself (9B starts a control sequence). Excerpts
// of the score show each as one space.
std::size_t controlCharacterBytes(const std::vector<uint8_t>& text, std::size_t at, std::size_t end);

// What the warning says, in the user's words; `score` is the text it was found in.
std::string warningMessage(const ScoreText& score, const ScoreWarning& warning);
// What the warning's second place is, when it has one.
std::string warningRelatedMessage(const ScoreWarning& warning);
