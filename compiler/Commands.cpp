/*
 * Carries out the commands: each handler reads its arguments at the score's cursor and stores the
 * result in the compiler state, or in the instrument table for a J definition. The handlers work
 * together through that state: V chooses the voice that U, L and Y change, K sets the signature
 * that M copies into the accidentals, and ( leaves the mark and count that ) uses. Settings
 * watched for the whole part call settingBefore ahead of the change and checkPartSetting after it,
 * and that order has to stay.
 */
#include "compiler/Commands.h"

#include "compiler/MeasureMerge.h"
#include "compiler/Warnings.h"
#include "failure/Failure.h"

namespace {

constexpr uint8_t kLineFeed = '\n';

// Scale steps counted from C as 0, in the order in which a key signature takes them. Two sharps
// use the first two entries, 3 and 0, which are F and C. The flat order is the same list reversed.
constexpr int kSharpOrder[kScaleSteps] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
constexpr int kFlatOrder[kScaleSteps] = {6, 2, 5, 1, 4, 0, 3};   // B E A D G C F

}  // namespace

void selectVoice(Compilation& c)
{
    const uint8_t d = readHexDigit(c.score, ScoreRead::voice);
    // The read accepts any hex digit, so the range is checked here. Zero has to be caught before
    // the subtraction below, which would turn it into 255.
    if (d == 0 || d > kVoiceCount) {
        compileError(c.score, 3, ScoreRead::voice);
    }
    c.state.currentVoice = static_cast<uint8_t>(d - 1);
}

void setKeySignature(Compilation& c)
{
    const TextMark at = markRead(c.score);
    // Cleared first, so that the new signature replaces the old one: K1# after K3# leaves F alone
    // raised.
    c.state.keySignature.fill(0);
    const uint8_t countChar = nextChar(c.score);
    if (countChar > '7') {
        compileError(c.score, 3, ScoreRead::keyCount);
    }
    // A character below '0' counts as a negative count and raises nothing.
    const int count = countChar - '0';
    // The sign is required even after a count of 0, where it changes nothing.
    const uint8_t sign = nextChar(c.score);
    if (sign != '#' && sign != '&') {
        compileError(c.score, 3, ScoreRead::keySign);
    }
    const int* order = sign == '#' ? kSharpOrder : kFlatOrder;
    // K2& sets steps 6 and 2, B and E, to -1. The check on countChar keeps the count within the
    // seven entries of the order.
    for (int i = 0; i < count; ++i) {
        c.state.keySignature[order[i]] = static_cast<int8_t>(sign == '#' ? 1 : -1);
    }
    keySignatureSet(c.state, at);
}

void setVoiceShift(Compilation& c)
{
    int sign = -1;
    const uint8_t first = nextChar(c.score);
    if (first == '+') {
        sign = 1;
    } else if (first != '-') {
        // The character was not a sign, so it goes back to be read as the digit: U3 gives -3, as
        // U-3 does, and U+3 gives 3.
        ungetChar(c.score);
    }
    c.state.voiceShift[c.state.currentVoice] = static_cast<int8_t>(sign * readHexDigit(c.score, ScoreRead::voiceShift));
}

void setAttackLevel(Compilation& c)
{
    const uint8_t d = readHexDigit(c.score, ScoreRead::level);
    // The digit is read before the lock is tested, so the cursor passes it even when the level is
    // ignored. L0 stores 92 and LF stores 2.
    if (!c.state.levelLock) {
        c.state.attack[c.state.currentVoice] = kLevelTable[d];
    }
}

void setInstrument(Compilation& c)
{
    const SettingBefore before = settingBefore(c.state, markRead(c.score), PartSetting::instrument);
    c.state.instrument[c.state.currentVoice] = readInstrumentLetter(c.score, ScoreRead::instrument);
    checkPartSetting(c.state, before);
}

void setVoiceMapRow(Compilation& c)
{
    const SettingBefore before = settingBefore(c.state, markRead(c.score), PartSetting::voiceMap);
    const uint8_t d = readHexDigit(c.score, ScoreRead::voiceMapRow);
    if (d > 9) {
        compileError(c.score, 3, ScoreRead::voiceMapRow);
    }
    c.state.voiceMapRow = d;
    checkPartSetting(c.state, before);
}

void defineInstrument(Compilation& c)
{
    const TextMark at = markRead(c.score);
    const uint8_t letter = readInstrumentLetter(c.score, ScoreRead::defineLetter);
    const uint8_t what = nextChar(c.score);
    if (what == 'R' || what == 'S') {
        // Filled apart from the table, whose entry must still hold the old definition for the
        // comparison below.
        InstrumentDef definition{static_cast<uint8_t>(what == 'S' ? 1 : 0), {}, 0};
        const ScoreRead read = what == 'S' ? ScoreRead::harmonics : ScoreRead::noise;
        for (uint8_t& value : definition.values) {
            value = readHexDigit(c.score, read);
        }
        definition.level = readHexDigit(c.score, read);
        const InstrumentDef& was = c.instruments[letter];
        // Has to come before the two stores that follow: `was` refers to the table entry itself,
        // so after the first store the definitions would compare equal.
        checkDefinition(c.state, at, letter,
                        was.kind != definition.kind || was.values != definition.values || was.level != definition.level);
        c.instruments[letter] = definition;
        c.state.facts.defined[letter] = at;
    } else if (what == 'T') {
        // The decay belongs to the whole part, not to the instrument named.
        const SettingBefore before = settingBefore(c.state, at, PartSetting::decay);
        const uint8_t d = readHexDigit(c.score, ScoreRead::decay);
        if (!c.state.levelLock) {
            c.state.decay = d;
        }
        checkPartSetting(c.state, before);
    } else {
        compileError(c.score, 3, ScoreRead::defineKind);
    }
}

void setTickMultiplier(Compilation& c)
{
    const SettingBefore before = settingBefore(c.state, markRead(c.score), PartSetting::tickMultiplier);
    switch (nextChar(c.score)) {
    case 'H':
        c.state.tickMultiplier = 1;
        break;
    case 'Q':
        c.state.tickMultiplier = 2;
        break;
    case 'I':
        c.state.tickMultiplier = 4;
        break;
    case 'S':
        c.state.tickMultiplier = 8;
        break;
    case 'T':
        c.state.tickMultiplier = 16;
        break;
    default:
        compileError(c.score, 3, ScoreRead::tickMultiplier);
    }
    checkPartSetting(c.state, before);
}

void setTempo(Compilation& c)
{
    const SettingBefore before = settingBefore(c.state, markRead(c.score), PartSetting::tempo);
    const uint8_t value = readHexByte(c.score, ScoreRead::tempo);
    // Halving drops the lowest bit, so =06 and =07 both give 3, and =00 and =01 both give 0. The
    // error gets the value as written, which the message shows.
    const uint8_t tempo = static_cast<uint8_t>(value >> 1);
    if (tempo == 0) {
        compileError(c.score, 3, ScoreRead::tempo, value);
    }
    c.state.tempo = tempo;
    checkPartSetting(c.state, before);
}

void setOptions(Compilation& c)
{
    const uint8_t d = readHexDigit(c.score, ScoreRead::options);
    // Options add up: O1 and then O2 leaves both bits set, and O0 clears them.
    c.state.options = d == 0 ? 0 : static_cast<uint8_t>(c.state.options | d);
}

void barLine(Compilation& c)
{
    // The check looks at the measure before the merge, and the bar mark takes the arena's write
    // position after it, so these three steps cannot change places.
    checkMeasure(c.state, c.score);
    mergeMeasure(c.state, c.arena);
    c.state.barMarks.push_back(markCommand(c.score, c.arena.eventWrite));
    if (!(c.state.options & kHoldAccidentals)) {
        c.state.accidentalState.fill(c.state.keySignature);
    }
    // Cleared after the test above has used it, so one O2 holds the accidentals over a single bar
    // line.
    c.state.options = static_cast<uint8_t>(c.state.options & ~kHoldAccidentals);
    // A bar line may carry a measure number or label up to the next blank; a
    // carriage return is part of the word.
    const std::size_t wordStart = c.score.cursor;
    for (uint8_t next = peekChar(c.score); next != kEndMarker && next != ' ' && next != kLineFeed && next != '\t';
         next = peekChar(c.score)) {
        nextChar(c.score);
    }
    checkBarWord(c.state, c.score, wordStart, c.score.cursor - wordStart);
}

void startRepeat(Compilation& c)
{
    checkRepeatStart(c.state);
    // The mark lies after the parenthesis, so going back to it does not run this command again and
    // the count survives. A count of -1 says that no ) has set it yet.
    c.state.repeatStart = markPosition(c.score);
    c.state.repeatCount = -1;
}

void endRepeat(Compilation& c)
{
    checkRepeatEnd(c.state, c.score);
    const uint8_t d = readHexDigit(c.score, ScoreRead::repeatCount);
    // With )2 the first arrival sets 2, lowers it to 1 and goes back; the second lowers it to 0
    // and goes back; the third finds 0 and goes on, after three passes. The digit is read again on
    // each arrival, but counts on the first.
    if (c.state.repeatCount == -1) {
        c.state.repeatCount = d;
    }
    if (c.state.repeatCount != 0) {
        --c.state.repeatCount;
        // Taken before the next line moves the cursor away.
        c.state.repeatSentBackFrom = c.score.cursor;
        returnToPosition(c.score, c.state.repeatStart);
    }
}

void skipComment(Compilation& c)
{
    // Stops at the line feed without reading it, so the main loop still meets the end of the line.
    for (uint8_t next = peekChar(c.score); next != kEndMarker && next != kLineFeed; next = peekChar(c.score)) {
        nextChar(c.score);
    }
}

// Replaces the shift and does not add to it: >3 followed by <1 leaves -1.
void setSemitoneShift(Compilation& c, int sign)
{
    const ScoreRead read = sign < 0 ? ScoreRead::semitoneDown : ScoreRead::semitoneUp;
    c.state.semitoneShift = static_cast<int8_t>(sign * readHexDigit(c.score, read));
}
