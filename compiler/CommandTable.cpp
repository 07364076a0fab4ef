/*
 * Keeps the command letters, J's kinds and the reads of a note in constant tables and answers
 * lookups from them. One lookup goes from a letter to its row, through an index computed from the
 * rows at compile time, so a new row needs no second entry there. The other goes from a failed
 * read to the words of what it expected: it searches the command rows, then J's kinds, then the
 * note reads, and takes the first match. A row also holds its handler and the value to pass to it;
 * handlers that need no value are wrapped in a lambda that drops it.
 */
#include "compiler/CommandTable.h"

#include "compiler/Commands.h"
#include "compiler/Compilation.h"
#include "compiler/Notes.h"
#include "compiler/Parts.h"
#include "compiler/Warnings.h"

namespace {

// The mode is set first: the warning of a mode change reads the mode now in force.
void setNoteMode(Compilation& c, int mode)
{
    c.state.noteMode = static_cast<uint8_t>(mode);
    noteModeSet(c.state, c.score);
}

// Fits setDuration to the handler signature. The seven duration rows share this function and
// differ in their units, which halve from row to row: 192 for W, 96 for H, down to 3 for X.
void setDurationUnits(Compilation& c, int units)
{
    setDuration(c.score, c.state, units);
}

constexpr ReadWords kDurationWords{ScoreRead::duration, "a duration may be at most 255 units with its : and dots"};
constexpr std::string_view kDurationHelp = "duration: whole to sixty-fourth, triplet, dots";
constexpr std::string_view kDurationSignature = "letter [:] [.…]";
constexpr std::string_view kRepeatHelp = "repeat: read the text between ( and )d d + 1 times";
constexpr std::string_view kSemitoneHelp = "semitone shift of all voices, down or up";

// Fills an unused slot of a row's two reads. Its read is hexDigit, which is also a real read, so
// the empty words are what mark the slot as unused; expectedWords relies on that.
constexpr ReadWords kNone{ScoreRead::hexDigit, {}};

// Makes the pair for a row with one argument. The other error number stays 0, so such a read has
// the same words for any error.
constexpr std::array<ReadWords, 2> oneRead(ScoreRead read, std::string_view words)
{
    return {ReadWords{read, words}, kNone};
}

// Letters must be unique, as the index by letter can hold one row for each. If two rows name the
// same read, as the durations do, expectedWords answers from the first, so their words should
// agree. A third and fourth entry in a read give separate words for one error number: =00 fails
// with error 3 and is told about the halving, while another error number gets the general words.
constexpr CommandRow kCommands[] = {
    {'*', TokenKind::noteMode, ArgumentShape::none, {kNone, kNone}, setNoteMode, kModeUp, "*",
     "up mode: steps count up from middle C"},
    {'@', TokenKind::noteMode, ArgumentShape::none, {kNone, kNone}, setNoteMode, kModeDown, "@",
     "down mode: steps count down from middle C"},
    {'_', TokenKind::noteMode, ArgumentShape::none, {kNone, kNone}, setNoteMode, kModeFixedRate, "_",
     "fixed-rate mode: 0-F are fixed rates"},
    {'W', TokenKind::duration, ArgumentShape::durationMarks, {kDurationWords, kNone}, setDurationUnits, 192,
     kDurationSignature, kDurationHelp},
    {'H', TokenKind::duration, ArgumentShape::durationMarks, {kDurationWords, kNone}, setDurationUnits, 96,
     kDurationSignature, kDurationHelp},
    {'Q', TokenKind::duration, ArgumentShape::durationMarks, {kDurationWords, kNone}, setDurationUnits, 48,
     kDurationSignature, kDurationHelp},
    {'I', TokenKind::duration, ArgumentShape::durationMarks, {kDurationWords, kNone}, setDurationUnits, 24,
     kDurationSignature, kDurationHelp},
    {'S', TokenKind::duration, ArgumentShape::durationMarks, {kDurationWords, kNone}, setDurationUnits, 12,
     kDurationSignature, kDurationHelp},
    {'T', TokenKind::duration, ArgumentShape::durationMarks, {kDurationWords, kNone}, setDurationUnits, 6,
     kDurationSignature, kDurationHelp},
    {'X', TokenKind::duration, ArgumentShape::durationMarks, {kDurationWords, kNone}, setDurationUnits, 3,
     kDurationSignature, kDurationHelp},
    {'V', TokenKind::voice, ArgumentShape::oneCharacter, oneRead(ScoreRead::voice, "V takes a voice number 1-5"),
     [](Compilation& c, int) { selectVoice(c); }, 0, "Vd, d 1-5", "voice: choose the voice until the next bar line"},
    {'K', TokenKind::key, ArgumentShape::twoCharacters,
     {ReadWords{ScoreRead::keyCount, "K takes a count 0-7 and then # or &"},
      ReadWords{ScoreRead::keySign, "K takes # (sharps) or & (flats) after its count"}},
     [](Compilation& c, int) { setKeySignature(c); }, 0, "K count sign, count 0-7, sign # or &",
     "key signature, from the next bar line"},
    {'U', TokenKind::shift, ArgumentShape::signedDigit,
     oneRead(ScoreRead::voiceShift, "U takes an optional + or - and a digit 0-F"),
     [](Compilation& c, int) { setVoiceShift(c); }, 0, "U[+/-]d",
     "scale-step shift of the current voice; no sign is down"},
    {'<', TokenKind::transpose, ArgumentShape::oneCharacter,
     oneRead(ScoreRead::semitoneDown, "< takes a semitone count 0-F"), setSemitoneShift, -1, "<d", kSemitoneHelp},
    {'>', TokenKind::transpose, ArgumentShape::oneCharacter,
     oneRead(ScoreRead::semitoneUp, "> takes a semitone count 0-F"), setSemitoneShift, +1, ">d", kSemitoneHelp},
    {'L', TokenKind::level, ArgumentShape::oneCharacter, oneRead(ScoreRead::level, "L takes a level digit 0-F"),
     [](Compilation& c, int) { setAttackLevel(c); }, 0, "Ld",
     "loudness of the current voice's next notes, 0 soft to F loud"},
    {'Y', TokenKind::instrument, ArgumentShape::oneCharacter,
     oneRead(ScoreRead::instrument, "Y takes an instrument letter A-E"),
     [](Compilation& c, int) { setInstrument(c); }, 0, "Y letter A-E", "instrument of the current voice, for the part"},
    {'Z', TokenKind::voiceMap, ArgumentShape::oneCharacter,
     oneRead(ScoreRead::voiceMapRow, "Z takes a voice map row 0-9"), [](Compilation& c, int) { setVoiceMapRow(c); },
     0, "Zd, d 0-9", "voice map row: which two voices play left"},
    {'J', TokenKind::define, ArgumentShape::definition,
     {ReadWords{ScoreRead::defineLetter, "J takes an instrument letter A-E"},
      ReadWords{ScoreRead::defineKind, "J and its letter take S (harmonics), R (noise) or T (decay)"}},
     [](Compilation& c, int) { defineInstrument(c); }, 0, "J letter S|R|T digits",
     "instrument definition or decay of the part"},
    {'N', TokenKind::multiplier, ArgumentShape::oneCharacter,
     oneRead(ScoreRead::tickMultiplier, "N takes H, Q, I, S or T"),
     [](Compilation& c, int) { setTickMultiplier(c); }, 0, "N letter H Q I S T", "tick multiplier of the part"},
    {'=', TokenKind::tempo, ArgumentShape::twoCharacters,
     {ReadWords{ScoreRead::tempo, "= takes a tempo of two hex digits, 02-FF", 3,
                "= takes a tempo 02-FF, which is halved and may not become 0"},
      kNone},
     [](Compilation& c, int) { setTempo(c); }, 0, "=dd", "tempo of the part (value halved; larger is slower)"},
    {'O', TokenKind::options, ArgumentShape::oneCharacter, oneRead(ScoreRead::options, "O takes an option digit 0-F"),
     [](Compilation& c, int) { setOptions(c); }, 0, "Od",
     "options: O1 per-voice accidentals, O2 keep accidentals over the next bar line, O0 all off"},
    {'M', TokenKind::bar, ArgumentShape::barWord, {kNone, kNone}, [](Compilation& c, int) { barLine(c); }, 0, "M[word]",
     "bar line; the word after it is ignored"},
    {'P', TokenKind::part, ArgumentShape::partId,
     {ReadWords{ScoreRead::partId, "P takes a part id of two hex digits, or a space for an anonymous part", 4,
                "P takes an id that no earlier part has"},
      kNone},
     [](Compilation& c, int) { newPart(c); }, 0, "P + space, or Pdd",
     "end the part, open a new (anonymous or numbered) part"},
    {'R', TokenKind::replay, ArgumentShape::twoCharacters,
     {ReadWords{ScoreRead::replayId, "R takes a part id of two hex digits", 4, "R takes the id of an earlier part"},
      kNone},
     [](Compilation& c, int) { replayPart(c); }, 0, "Rdd", "end the part, replay part dd"},
    {'(', TokenKind::repeatStart, ArgumentShape::none, {kNone, kNone}, [](Compilation& c, int) { startRepeat(c); }, 0,
     "( text )d", kRepeatHelp},
    {')', TokenKind::repeatEnd, ArgumentShape::oneCharacter,
     oneRead(ScoreRead::repeatCount, ") takes a repeat count 0-F"), [](Compilation& c, int) { endRepeat(c); }, 0,
     "( text )d", kRepeatHelp},
    {'/', TokenKind::comment, ArgumentShape::restOfLine, {kNone, kNone}, [](Compilation& c, int) { skipComment(c); },
     0, "/ text", "comment to the end of the line"},
};

// The digit counts must agree with defineInstrument, which reads the digits with its own code and
// does not consult this table: after S or R it reads the values and then one level, after T a
// single digit.
constexpr DefinitionKind kDefinitionKinds[] = {
    {'S', 9, {ScoreRead::harmonics, "J...S takes nine hex digits: eight harmonic strengths and a level"},
     "harmonic instrument definition"},
    {'R', 9, {ScoreRead::noise, "J...R takes nine hex digits: four of seed, four of mask and a level"},
     "noise instrument definition"},
    {'T', 1, {ScoreRead::decay, "J...T takes a decay digit 0-F"}, "decay of the part, 0 none, 1 fastest"},
};

// The reads of a note, which has no row.
constexpr ReadWords kNoteReads[] = {
    {ScoreRead::hexDigit, "expected a hexadecimal digit (0-9 or A-F)"},
    {ScoreRead::noteStart, "expected a note, a rest or a command"},
    {ScoreRead::noteStep, "a + or - before a note takes a scale step (0-9 or A-F, or G after +)"},
    {ScoreRead::stepG, "G (step 16) counts only upward: it is a note in up mode or after +, not in down or fixed-rate "
                       "mode or after -"},
};

// Marks a letter without a row. Row indexes are kept in a byte, so the table may have at most 255
// rows before a real index would equal this mark.
constexpr uint8_t kNoRow = 0xFF;

// Inverts the table: the entry at a letter's code is the index of its row.
constexpr std::array<uint8_t, 256> kRowOfLetter = [] {
    std::array<uint8_t, 256> rows{};
    // Zero is a real index, that of the * row, so the entries have to start from the mark;
    // otherwise a letter without a row would be taken for *.
    rows.fill(kNoRow);
    for (std::size_t i = 0; i < std::size(kCommands); ++i) {
        // A second row with the same letter would replace the first here without any error.
        rows[kCommands[i].letter] = static_cast<uint8_t>(i);
    }
    return rows;
}();

// Picks the words for one error number of a read. An otherNumber of 0 means that the read has no
// separate words, which is why it is tested before the comparison: a failure numbered 0 would
// otherwise match it and get empty words. For R's id, number 4 gives "R takes the id of an earlier
// part" and number 2 gives the general words.
std::string_view wordsFor(const ReadWords& words, int number)
{
    return words.otherNumber != 0 && words.otherNumber == number ? words.otherExpects : words.expects;
}

}  // namespace

std::span<const CommandRow> commandTable()
{
    return kCommands;
}

// A byte can index the whole array, so no range check is needed. The letter is taken as it comes:
// 'V' finds its row, 'v' gives null, so a caller has to upper-case first.
const CommandRow* commandRow(uint8_t letter)
{
    const uint8_t row = kRowOfLetter[letter];
    return row == kNoRow ? nullptr : &kCommands[row];
}

std::span<const DefinitionKind> definitionKinds()
{
    return kDefinitionKinds;
}

// Compares the letter as given, in upper case like the table; with three kinds a plain search is
// enough.
const DefinitionKind* definitionKind(uint8_t letter)
{
    for (const DefinitionKind& kind : kDefinitionKinds) {
        if (kind.letter == letter) {
            return &kind;
        }
    }
    return nullptr;
}

// The searches run from commands to notes, and the first table that knows the read decides. The
// error number matters for commands and J's kinds, but not for the reads of a note.
std::string_view expectedWords(ScoreRead read, int number)
{
    for (const CommandRow& row : kCommands) {
        for (const ReadWords& words : row.reads) {
            // Without the test for empty words, a failed hexDigit read would match the unused slot
            // of the very first row and return nothing, instead of reaching its words among the
            // note reads.
            if (words.read == read && !words.expects.empty()) {
                return wordsFor(words, number);
            }
        }
    }
    for (const DefinitionKind& kind : kDefinitionKinds) {
        if (kind.read.read == read) {
            return wordsFor(kind.read, number);
        }
    }
    for (const ReadWords& words : kNoteReads) {
        if (words.read == read) {
            return words.expects;
        }
    }
    // Reached by a read that none of the three tables names, so a caller gets words to print even
    // then.
    return "error in the score";
}
