/*
 * Finds passages of a score that compile but may not sound as they read, and words a message for
 * each. While the text is read, the check functions compare CompilerState with what they keep in
 * `state.facts` and append to `facts.warnings`; checkScore adds what only the finished arena or
 * the whole text can show. Order matters: checkMeasure reads the voice buffers before the merge,
 * and checkPartEnd follows it but precedes the closing of the part. Afterwards sortedWarnings
 * orders the list, and kWarningKinds leads from the type of a warning's facts to its name and
 * words.
 */
#include "compiler/Warnings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "compiler/VoiceMap.h"

namespace {

constexpr uint8_t kLeftChannels = 0b00011;   // channels 0 and 1
constexpr uint8_t kRightChannels = 0b11100;  // channels 2, 3 and 4

// `related` stays empty unless the kind has a second place to show. The list keeps the order of
// discovery, duplicates included, until sortedWarnings.
void addWarning(CompilerState& state, TextMark at, WarningFacts facts, TextMark related = {})
{
    state.facts.warnings.push_back({at, facts, related});
}

TextMark markOf(const TextPosition& position)
{
    // The cursor stands just past the character it marks, so the difference is already a 1-based
    // column: with lineStart 10 and cursor 13, the character at offset 12 is column 3.
    return {position.lineNumber, static_cast<int64_t>(position.cursor - position.lineStart)};
}

uint8_t upper(uint8_t c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 0x20) : c;
}

// What a bar word may hold without hiding a command: bar numbers and marks
// such as M12, M: or M|. A letter or one of these would have been read.
bool hidesCommand(uint8_t c)
{
    // The text keeps its own case, while nextChar would have read a lower-case letter as the
    // command too.
    c = upper(c);
    return (c >= 'A' && c <= 'Z') || std::string_view("/()$*@_=<>").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string voiceName(int64_t voice)
{
    // Voices count from 0 in the state and from 1 in the score, so voice 0 is V1.
    return "V" + std::to_string(voice + 1);
}

std::string partName(int64_t id)
{
    static const char* digits = "0123456789ABCDEF";
    // Two upper-case hex digits, the form that P and R read: 26 has the nibbles 1 and 10 and gives
    // 1A.
    return {digits[(id >> 4) & 15], digits[id & 15]};
}

// A length in units, with its duration letter where it is one.
std::string unitsName(int64_t units)
{
    std::string name = std::to_string(units) + (units == 1 ? " unit" : " units");
    static const std::pair<int, const char*> letters[] = {{192, "a W"}, {96, "an H"}, {48, "a Q"}, {24, "an I"},
                                                          {12, "an S"}, {6, "a T"},   {3, "an X"}};
    // Only an exact, undotted length gets its letter: 48 becomes "48 units (a Q)", while 36 stays
    // "36 units".
    for (const auto& [length, letter] : letters) {
        if (units == length) {
            return name + " (" + letter + ")";
        }
    }
    return name;
}

std::string channelsName(int64_t mask)
{
    std::string names;
    const int count = std::popcount(static_cast<unsigned>(mask));
    int written = 0;
    for (int k = 0; k < kChannels; ++k) {
        if ((mask >> k) & 1) {
            // The separator depends on how many names are still to come: mask 0b11100 gives
            // "channels 2, 3 and 4", with " and " only before the last.
            names += written == 0 ? "" : written + 1 == count ? " and " : ", ";
            names += std::to_string(k);
            ++written;
        }
    }
    return (count == 1 ? "channel " : "channels ") + names;
}

// Goes back from channels to voices through the given row: under row 1 the mask 0b00011 gives "V1,
// V3", since that row puts V3 on channel 1.
std::string voicesOn(int64_t channelMask, int64_t row)
{
    std::string names;
    for (int v = 0; v < kVoiceCount; ++v) {
        if ((channelMask >> kVoiceMap[row][v]) & 1) {
            names += (names.empty() ? "" : ", ") + voiceName(v);
        }
    }
    return names;
}

// The bar word as it stands, quoted; bytes that a terminal would act on as spaces.
std::string quotedWord(const ScoreText& score, const BarWord& barWord)
{
    const std::size_t start = barWord.wordStart;
    std::string word;
    const std::size_t end = std::min(score.end, start + static_cast<std::size_t>(barWord.wordBytes));
    for (std::size_t i = start; i < end; ++i) {
        const std::size_t control = controlCharacterBytes(score.text, i, end);
        // controlCharacterBytes answers 0 for a tab, so tabs are tested on their own. A two-byte
        // control character becomes one space, and the next line steps over its second byte, which
        // would otherwise be copied.
        word.push_back(control > 0 || score.text[i] == '\t' ? ' ' : static_cast<char>(score.text[i]));
        i += control > 0 ? control - 1 : 0;
    }
    return "'" + word + "'";
}

std::string barWordWords(const ScoreText& score, const ScoreWarning&, const BarWord& barWord)
{
    const std::string word = quotedWord(score, barWord);
    // word[0] is the opening quote, so this is the first character of the word itself. The comment
    // case is tested first: in a word such as /a) the ) belongs to the comment that was meant.
    if (word[1] == '/') {
        return "M passes over the rest of its word, " + word +
               ", so no comment starts here and what follows is read as notes; leave a space between M and /";
    }
    if (word.find(')') != std::string::npos) {
        return "M passes over the rest of its word, " + word +
               ", so the ) is not read and the repeat does not happen; leave a space after M";
    }
    return "M passes over the rest of its word, " + word + ", so it is not read as notes or commands; leave a space after M";
}

// A voice map row that puts the voices sounding on `channelMask` under `row`
// on both sides, as advice; -1 when there is none (a single voice).
int splittingRow(int64_t channelMask, int64_t row)
{
    // Turns the channel mask into a voice mask, because the channels change from row to row while
    // the voices that sound stay the same.
    unsigned voices = 0;
    for (int v = 0; v < kVoiceCount; ++v) {
        voices |= ((channelMask >> kVoiceMap[row][v]) & 1) << v;
    }
    // The lowest row that fits wins. With V1 and V2 sounding (0b00011), row 0 has just these two
    // on the left and fails; row 1 has V1 and V3 there (0b00101), which leaves V2 on the right, so
    // 1 is returned.
    for (int candidate = 0; candidate < kVoiceMapRows; ++candidate) {
        unsigned left = 0;
        for (int v = 0; v < kVoiceCount; ++v) {
            left |= kVoiceMap[candidate][v] < 2 ? 1u << v : 0u;
        }
        if ((voices & left) != 0 && (voices & ~left) != 0) {
            return candidate;
        }
    }
    return -1;
}

std::string modeName(int64_t mode)
{
    return mode == '@' ? "down mode (@)" : "fixed-rate mode (_)";
}

std::string sideName(MixSide side)
{
    return side == MixSide::left ? "left" : "right";
}

std::string unevenBarWords(const ScoreText&, const ScoreWarning&, const UnevenBar& w)
{
    return voiceName(w.shorterVoice) + " is " + unitsName(w.unitsShort) + " shorter than " +
           voiceName(w.longestVoice) + " in the bar that ends here, and is silent for the rest of it";
}

std::string repeatWords(const ScoreText&, const ScoreWarning&, const RepeatNothing& w)
{
    switch (w.fault) {
    case RepeatFault::unclosed:
        return "this ( has no ) after it, so nothing is repeated";
    case RepeatFault::replaced:
        return "this ( is replaced by the next ( before any ), so its stretch is not repeated: repeats do not nest";
    case RepeatFault::strayEnd:
        return "this ) has no ( before it that it could close, so it repeats nothing";
    }
    return "";
}

std::string unplayedNotesWords(const ScoreText&, const ScoreWarning&, const UnplayedNotes& w)
{
    return "notes after R" + partName(w.replayedPart) + " are never played: R replays part " +
           partName(w.replayedPart) + " as it was compiled; open a new part with P before writing notes";
}

std::string modeCarryWords(const ScoreText&, const ScoreWarning&, const ModeCarry& w)
{
    return "this note of " + voiceName(w.noteVoice) + " is read in " + modeName(w.modeCharacter) +
           ", which was set for " + voiceName(w.setForVoice) + (w.acrossBarLine ? " in an earlier bar" : "") +
           ": the note mode belongs to no voice and lasts until the next * @ or _; write the mode again before "
           "the note, or give it a + or - prefix";
}

std::string oneSideWords(const ScoreText&, const ScoreWarning&, const OneSide& w)
{
    const MixSide other = w.side == MixSide::left ? MixSide::right : MixSide::left;
    // checkScore reports one side only when two or more channels sound. The ten rows hold each
    // pair of left voices, so some row parts any two voices and splittingRow has a row to name
    // here.
    return "every sounding voice plays on the " + sideName(w.side) + " (" +
           voicesOn(w.soundingChannels, w.voiceMapRow) + " on " + channelsName(w.soundingChannels) + ") and the " +
           sideName(other) + " is silent; choose a voice map with Z that puts a voice on each side, such as Z" +
           std::to_string(splittingRow(w.soundingChannels, w.voiceMapRow)) + " at the start";
}

std::string mixWrapWords(const ScoreText&, const ScoreWarning&, const MixWrap& w)
{
    const std::string bars = w.firstBar == w.lastBar
                                 ? "bar " + std::to_string(w.firstBar)
                                 : "bars " + std::to_string(w.firstBar) + " to " + std::to_string(w.lastBar);
    // Near the limits the peak is given as a bound: a sum of 300 reads "254 or more", while 200 is
    // printed as it is.
    const std::string peak = w.peakSum >= 254    ? "254 or more"
                             : w.peakSum <= -255 ? "-255 or less"
                                                 : std::to_string(w.peakSum);
    return "in " + bars + ", which begins here, the " + sideName(w.side) + " side (" +
           channelsName(w.side == MixSide::left ? kLeftChannels : kRightChannels) + ") adds up to " + peak +
           " and wraps around in " + std::to_string(w.wrappedFrames) +
           " frames, as the 8-bit mix holds -128 to 127; lower the level of a voice there (L, or the instrument's "
           "level) or move a voice to the other side";
}

std::string unusedPartWords(const ScoreText&, const ScoreWarning&, const UnusedPart& w)
{
    return "part " + partName(w.part) + " is given an id, but no R" + partName(w.part) +
           " replays it; P alone opens a part that plays once";
}

std::string endByteWords(const ScoreText&, const ScoreWarning&, const EndByte& w)
{
    if (w.utf16Mark) {
        return "the file starts with the byte-order mark of UTF-16 (FF FE), and the byte 0xFF ends the score, so "
               "nothing of it is read; save the score as UTF-8 or ASCII";
    }
    // The two escapes are the UTF-8 bytes of the letter ÿ, so the message itself is UTF-8 text.
    return "the byte 0xFF ends the score here, so the rest of the text is not read (in Latin-1 it is the letter "
           "\xC3\xBF); leave it out, or save the score as UTF-8";
}

std::string instrumentLetter(int64_t instrument)
{
    return std::string(1, static_cast<char>('A' + instrument));
}

std::string stepName(int64_t step)
{
    // `step` must be 0 to 6. The steps that reach the messages come from stepOf, which keeps to
    // that range.
    return std::string(1, "CDEFGAB"[step]);
}

std::string accidentalName(int64_t semitones)
{
    static const char* names[] = {"double flat", "flat", "natural", "sharp", "double sharp"};
    // Takes -2 to 2 and moves it to the indexes 0 to 4: -1 gives names[1], "flat".
    return names[semitones + 2];
}

// The command and what it sets, as the warnings name them.
std::string settingName(PartSetting setting)
{
    switch (setting) {
    case PartSetting::tempo:
        return "= sets the tempo";
    case PartSetting::tickMultiplier:
        return "N sets the tick multiplier";
    case PartSetting::instrument:
        return "Y sets the instrument";
    case PartSetting::decay:
        return "J T sets the decay";
    case PartSetting::voiceMap:
        return "Z sets the voice map";
    }
    return "";
}

std::string noDurationWords(const ScoreText&, const ScoreWarning&, const NoDuration&)
{
    return "this note lasts 1 unit (a 192nd of a whole note), as no duration has been given yet: every note and "
           "rest takes the latest of W H Q I S T X; give one before the first note, such as Q";
}

std::string lateKeyWords(const ScoreText&, const ScoreWarning&, const LateKey& w)
{
    return "this key signature acts from the next bar line on, so the notes after it in this bar are read without "
           "it (" + stepName(w.step) + " among them); put the bar line before it, as in K1# M at the start";
}

std::string barLengthWords(const ScoreText&, const ScoreWarning&, const BarLength& w)
{
    return "the bar that ends here is " + unitsName(w.units) + " long, but most bars of this score are " +
           unitsName(w.usualUnits) + ": a note or rest may be missing or one too many";
}

std::string settingBeforePartWords(const ScoreText&, const ScoreWarning&, const SettingBeforePart& w)
{
    return "this " + settingName(w.setting) + " of the whole part that the next P or R closes, as it comes after "
           "that part's last note: a part takes its settings as they stand when it closes; write it after the P "
           "or R to change the parts from there on only";
}

std::string partWideSettingWords(const ScoreText&, const ScoreWarning&, const PartWideSetting& w)
{
    // checkNote raises this kind for the instrument and the voice map only, so whatever is not the
    // instrument is worded as the voice map.
    if (w.setting == PartSetting::instrument) {
        return "this Y sets the instrument of " + voiceName(w.voice) + " for the whole part, its notes before the Y "
               "included: a part takes the instruments in force when it closes; open a new part with P where the "
               "sound should change";
    }
    return "this Z comes after bars of its part that keep the earlier voice map, but the part places its "
           "instruments by the row in force when it closes, so in those bars a voice plays another voice's "
           "instrument; change the voice map at the start of a part";
}

std::string redefinedInstrumentWords(const ScoreText&, const ScoreWarning&, const RedefinedInstrument& w)
{
    const std::string letter = instrumentLetter(w.instrument);
    return "instrument " + letter + " is defined here after notes have played it, and the last definition of a "
           "letter holds for the whole score, so those notes sound with this one too; give the new sound a letter "
           "of its own";
}

std::string accidentalCarryWords(const ScoreText&, const ScoreWarning&, const AccidentalCarry& w)
{
    return "this " + stepName(w.step) + " of " + voiceName(w.noteVoice) + " is read as " + stepName(w.step) + " " +
           accidentalName(w.semitones) + ", from the " + accidentalName(w.semitones) + " of " +
           voiceName(w.fromVoice) + " before it in the bar: the voices share their accidentals unless O1 is given; "
           "give the note its own accidental, or O1 at the start";
}

std::string unstruckNoteWords(const ScoreText&, const ScoreWarning&, const UnstruckNote& w)
{
    return "this note of " + voiceName(w.voice) + " is not struck: it has the pitch " + voiceName(w.voice) +
           " had before R" + partName(w.replayedPart) + ", so it starts no new attack and carries on the fading "
           "sound of the replay's last note; end the part before the R with a rest or an articulation such as '";
}

std::string unusedInstrumentWords(const ScoreText&, const ScoreWarning&, const UnusedInstrument& w)
{
    const std::string letter(1, static_cast<char>('A' + w.instrument));
    return "instrument " + letter + " is defined here, but no sounding voice plays it; give a voice Y" + letter +
           " to hear it";
}

// One row for each kind of warning: its name, its words, and what its second place is.
template <class Facts>
struct KindRow {
    const char* name;
    std::string (*words)(const ScoreText&, const ScoreWarning&, const Facts&);
    // Empty for a kind without a second place; warningRelatedMessage hands that empty text on as
    // it is.
    const char* relatedWords = "";
};

// The rows must stand in the order of the alternatives of WarningFacts, because warningName looks
// a name up by the variant's index. The messages find their row by type instead, so each type may
// have one row only. A new kind needs its row at the matching place.
constexpr std::tuple kWarningKinds{
    KindRow<UnevenBar>{"uneven-bar", unevenBarWords},
    KindRow<BarWord>{"bar-word", barWordWords},
    KindRow<RepeatNothing>{"repeat", repeatWords},
    KindRow<UnplayedNotes>{"unplayed-notes", unplayedNotesWords},
    KindRow<ModeCarry>{"mode-carry", modeCarryWords, "the mode was set here"},
    KindRow<OneSide>{"one-side", oneSideWords},
    KindRow<MixWrap>{"mix-wrap", mixWrapWords},
    KindRow<UnusedPart>{"unused-part", unusedPartWords},
    KindRow<UnusedInstrument>{"unused-instrument", unusedInstrumentWords},
    KindRow<EndByte>{"end-byte", endByteWords},
    KindRow<NoDuration>{"missing-duration", noDurationWords},
    KindRow<LateKey>{"late-key", lateKeyWords, "the first note it does not reach"},
    KindRow<BarLength>{"bar-length", barLengthWords},
    KindRow<SettingBeforePart>{"setting-before-part", settingBeforePartWords, "the part closes here"},
    KindRow<PartWideSetting>{"part-wide-setting", partWideSettingWords},
    KindRow<RedefinedInstrument>{"redefined-instrument", redefinedInstrumentWords},
    KindRow<AccidentalCarry>{"accidental-carry", accidentalCarryWords, "the accidental is here"},
    KindRow<UnstruckNote>{"unstruck-note", unstruckNoteWords},
};

// The table holds a row for every kind of WarningFacts, in its order.
template <std::size_t... I>
constexpr bool rowsFollowTheKinds(std::index_sequence<I...>)
{
    // The const of the constexpr table is removed first: elements of a const tuple would come out
    // const themselves and match no KindRow type.
    return (std::is_same_v<std::tuple_element_t<I, std::remove_const_t<decltype(kWarningKinds)>>,
                           KindRow<std::variant_alternative_t<I, WarningFacts>>> && ...);
}
// Compares the sizes on their own, since the check by type below walks the variant's kinds and
// would not notice surplus rows at the end of the table.
static_assert(std::tuple_size_v<decltype(kWarningKinds)> == std::variant_size_v<WarningFacts>);
static_assert(rowsFollowTheKinds(std::make_index_sequence<std::variant_size_v<WarningFacts>>{}));

// Keeps only the names, in table order, so that they can be indexed at run time, which a tuple
// cannot.
constexpr auto kWarningNames = std::apply([](const auto&... row) { return std::array{row.name...}; }, kWarningKinds);

// The scale step (0..6 for C..B) of a scale note's code in a voice shifted
// by `shift`, as the measure merge finds it: octave folds keep the step.
int stepOf(uint8_t code, int shift)
{
    const int degree = code & NoteCode::kDegreeMask;
    // The degree bits run upward, or downward with kDown; a plain degree 0 counts as 16 steps.
    // Degree 3 with shift -1 gives 3 - 1 + 21 = 23 and step 2 (E); with kDown it gives -3 - 1 + 21
    // = 17 and step 3 (F).
    const int steps = (code & NoteCode::kDown) ? -degree : degree == 0 ? 16 : degree;
    // The 21 is three octaves of seven steps, so it leaves the step alone. In C++ the remainder of
    // a negative sum is negative, hence the second addition and remainder: a sum of -2 ends as 5.
    return ((steps + shift + 21) % kScaleSteps + kScaleSteps) % kScaleSteps;
}

// The semitones that an accidental kind (1..5) writes for its step.
constexpr int kAccidentalSemitones[6] = {0, 0, 1, 2, -1, -2};

// Before a measure merge: a plain note that another voice's accidental,
// resolved before it in the merge's order of time, changes. Voices share
// the accidentals unless O1 is given. Said once for each voice and bar.
void checkAccidentalCarry(CompilerState& state)
{
    if (state.options & kPerVoiceAccidentals) {
        return;
    }
    // The latest accidental written on a scale step in this bar; voice -1 means that there has
    // been none yet.
    struct Writer {
        int voice = -1;
        int semitones = 0;
        TextMark at{};
    };
    std::array<Writer, kScaleSteps> writers{};
    std::array<std::size_t, kVoiceCount> head{};
    // Units that remain of the slot at `head`. 0 means that the voice has no slot left, or had
    // none in this bar, and it is passed over from then on.
    std::array<int, kVoiceCount> left{};
    for (int v = 0; v < kVoiceCount; ++v) {
        left[v] = state.voiceWrite[v] > 0 ? state.voiceBuffers[v][0].duration : 0;
    }
    unsigned said = 0;
    for (;;) {
        // Time advances by the shortest remainder among the voices still playing. With V1 holding
        // 48 units and V2 playing 24 and 24, the walk takes two steps of 24, and V1's held note is
        // read in both.
        int step = INT32_MAX;
        for (int v = 0; v < kVoiceCount; ++v) {
            step = left[v] > 0 ? std::min(step, left[v]) : step;
        }
        if (step == INT32_MAX) {
            return;
        }
        for (int v = 0; v < kVoiceCount; ++v) {
            if (left[v] == 0) {
                continue;
            }
            const uint8_t code = state.voiceBuffers[v][head[v]].code;
            const uint8_t kind = NoteCode::kindOf(code);
            const TextMark at = head[v] < state.facts.slotMarks[v].size() ? state.facts.slotMarks[v][head[v]] : TextMark{};
            if (kind >= 1 && kind <= 5) {
                // Within one step of time the voices are taken from V1 up, so an accidental of V1
                // reaches a plain note of V2 that starts with it, but not the other way round.
                writers[stepOf(code, state.voiceShift[v])] = {v, kAccidentalSemitones[kind], at};
            } else if (kind == 0) {
                const int scaleStep = stepOf(code, state.voiceShift[v]);
                const Writer& writer = writers[scaleStep];
                // Quiet when the voice wrote the accidental itself, or when the accidental equals
                // what the step already had before this bar's merge, as the note then sounds no
                // different. Row 0 is the one the voices share.
                if (writer.voice >= 0 && writer.voice != v && writer.semitones != state.accidentalState[0][scaleStep] &&
                    !((said >> v) & 1) && at.line != 0) {
                    said |= 1u << v;
                    addWarning(state, at, AccidentalCarry{v, scaleStep, writer.semitones, writer.voice}, writer.at);
                }
            }
            left[v] -= step;
            // The next slot is loaded only if there is one; otherwise `left` stays 0 and the voice
            // drops out of the walk.
            if (left[v] == 0 && ++head[v] < state.voiceWrite[v]) {
                left[v] = state.voiceBuffers[v][head[v]].duration;
            }
        }
    }
}

// Once the text has ended, in a score with one sounding voice: bars of
// another length than the usual one (the most common, when one is). A
// shorter first bar (an upbeat) and a shorter last one are meant.
void checkBarLengths(CompilerState& state)
{
    const auto& bars = state.facts.barLengths;
    // With more than one voice checkMeasure has dropped the record of bars, and fewer than three
    // bars are too few to call a length usual.
    if (std::popcount(static_cast<unsigned>(state.facts.soundingVoices)) != 1 || bars.size() < 3) {
        return;
    }
    // The usual length is that of the bars as they play: a replay plays its part's bars again.
    std::map<int64_t, int64_t> counts;
    for (const auto& bar : bars) {
        ++counts[bar.first];
    }
    for (const auto& [id, partBars] : state.facts.namedPartBars) {
        for (const auto& [units, count] : partBars) {
            // `replays` counts the replays that have closed, and a replay still open at the end of
            // the text adds one more. A part with four bars of 192 units, replayed twice, adds 8
            // to the count for 192.
            counts[units] += count * (state.facts.replays[id] + (state.facts.replayOpen && state.facts.replayId == id));
        }
    }
    int64_t usual = 0;
    int64_t most = 0;
    for (const auto& [units, count] : counts) {
        if (count > most) {
            usual = units;
            most = count;
        }
    }
    // Two lengths that share the highest count leave nothing to measure against: two bars of 96
    // and two of 192 give no warning at all.
    if (std::count_if(counts.begin(), counts.end(), [&](const auto& entry) { return entry.second == most; }) > 1) {
        return;  // no one usual length
    }
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const bool edge = i == 0 || i + 1 == bars.size();
        // The first and last bar may be shorter, but not longer. With 192 as the usual length, the
        // bars 48, 192, 192, 96 pass, while a first bar of 240 is reported.
        if (bars[i].first != usual && !(edge && bars[i].first < usual)) {
            addWarning(state, bars[i].second, BarLength{bars[i].first, usual});
        }
    }
}

// Once the score is compiled: the first notes of a part after a replay that
// the merge left unstruck (attack 0, as their voice held that pitch before
// the R) although the replay ends on another pitch, so that they carry on
// its envelope. Only where the replay's envelope moves (a decay).
void checkNotesAfterReplays(CompilerState& state, const CompiledScore& compiled)
{
    const ScoreArena& arena = compiled.arena;
    for (const CompileFacts::AfterReplay& after : state.facts.afterReplays) {
        // checkPartEnd enters 0 here and checkMeasure replaces it at the first bar with notes, so
        // 0 means that no such bar followed the replay.
        if (after.events == 0) {
            continue;
        }
        std::array<uint8_t, kChannels> lastPitch{};
        for (std::size_t at = after.replayedEvents; arena.bytes[at + EventRecord::kDuration] != 0;
             at += kEventRecordBytes) {
            for (int k = 0; k < kChannels; ++k) {
                // Overwritten at each event, so after the loop this holds the pitches of the
                // replay's last event, or zeros if the part has no events.
                lastPitch[k] = arena.bytes[at + EventRecord::kPitch + k];
            }
        }
        for (int v = 0; v < kVoiceCount; ++v) {
            const int k = kVoiceMap[after.voiceMapRow][v];
            const uint8_t pitch = arena.bytes[after.events + EventRecord::kPitch + k];
            const uint8_t attack = arena.bytes[after.events + EventRecord::kAttack + k];
            // Attack 0 with a pitch means that the note was written as a continuation. That
            // misleads only when the replay left another pitch on the channel. The end event, a
            // silent channel, a replay without decay and a voice with no recorded first note are
            // left out.
            if (arena.bytes[after.events + EventRecord::kDuration] != 0 && attack == 0 && pitch != 0 &&
                pitch != lastPitch[k] && after.decay != 0 && after.firstNotes[v].line != 0) {
                addWarning(state, after.firstNotes[v], UnstruckNote{v, after.replayId});
            }
        }
    }
}

}  // namespace

// Marks the character that nextChar has just returned, by the same count as markOf. At the end of
// the text the cursor is at lineStart, which gives column 0; sortedWarnings relies on that.
TextMark markRead(const ScoreText& score)
{
    return {score.lineNumber, static_cast<int64_t>(score.cursor - score.lineStart)};
}

// Must run while the voice buffers still hold the bar, before closePart or a bar line merges them.
// It compares the lengths of the voices, then moves the bar's facts into those of the part and the
// score. A voice that wrote nothing in the bar takes no part in the comparison.
void checkMeasure(CompilerState& state, const ScoreText& score)
{
    if (state.facts.replayOpen) {
        return;  // never heard, which checkNote already says
    }
    std::array<int64_t, kVoiceCount> length{};
    int longest = -1;
    for (int v = 0; v < kVoiceCount; ++v) {
        for (std::size_t slot = 0; slot < state.voiceWrite[v]; ++slot) {
            length[v] += state.voiceBuffers[v][slot].duration;
        }
        // Strictly longer, so the lowest voice wins a tie and `longest` stays -1 when the bar is
        // empty.
        if (state.voiceWrite[v] > 0 && (longest < 0 || length[v] > length[longest])) {
            longest = v;
        }
    }
    for (int v = 0; v < kVoiceCount; ++v) {
        if (state.voiceWrite[v] > 0 && length[v] < length[longest]) {
            // With 192 units in V1 and 144 in V2 this reports voice 1 as 48 units shorter than
            // voice 0, which reads as V2 being a Q short of V1.
            addWarning(state, markRead(score), UnevenBar{v, longest, length[longest] - length[v]});
        }
    }

    CompileFacts& facts = state.facts;
    // The voices of the bar join those of the part and the score before the count below, so a
    // second voice ends the record in the very bar where it first sounds.
    facts.soundingVoices |= facts.measureVoices;
    facts.partVoices |= facts.measureVoices;
    facts.measureVoices = 0;
    if (longest >= 0) {
        // Bar lengths matter only while one voice sounds: a second one ends the record.
        if (std::popcount(static_cast<unsigned>(facts.soundingVoices)) <= 1) {
            facts.barLengths.push_back({length[longest], markRead(score)});
            ++facts.openPartBars[length[longest]];
        } else if (!facts.barLengths.empty()) {
            // soundingVoices only gains bits here, so once the record has been dropped it does not
            // start again.
            facts.barLengths = {};
            facts.openPartBars.clear();
            facts.namedPartBars.clear();
        }
        if (facts.readingAfterReplay) {
            // `partEvents` is the start of the new part, where the merge to come will write its
            // first event; checkNotesAfterReplays looks there for the attacks.
            facts.afterReplays.back().events = state.partEvents;  // no event written before this measure
            facts.afterReplays.back().voiceMapRow = state.voiceMapRow;
            facts.readingAfterReplay = false;
        }
        // Last in the function, but still ahead of the merge: it needs the slots of the bar and
        // the accidentals as they stood when the bar began.
        checkAccidentalCarry(state);
    }
}

void checkBarWord(CompilerState& state, const ScoreText& score, std::size_t start, std::size_t length)
{
    for (std::size_t i = start; i < start + length; ++i) {
        if (hidesCommand(score.text[i])) {
            // The column is that of the word's first character, not of the one that gave it away,
            // so 1 is added to the offset: start 14 with lineStart 10 is column 5. One warning
            // covers the whole word.
            const TextMark at{score.lineNumber, static_cast<int64_t>(start - score.lineStart) + 1};
            addWarning(state, at, BarWord{static_cast<int64_t>(length), start});
            return;
        }
    }
}

// Call this before the note or rest is appended, since it files the mark under the slot that
// voiceWrite will fill next. `usesMode` says whether the note takes its direction from the note
// mode rather than from a prefix of its own.
void checkNote(CompilerState& state, TextMark at, uint8_t code, bool usesMode)
{
    CompileFacts& facts = state.facts;
    const uint8_t voice = state.currentVoice;
    if (facts.firstNote.line == 0) {
        // Kept for the whole score: checkScore points the one-side warning at it, as that fault
        // has no place of its own.
        facts.firstNote = at;
    }
    if (facts.replayOpen && !facts.replayNoted) {
        facts.replayNoted = true;
        addWarning(state, at, UnplayedNotes{facts.replayId});
    }
    if (facts.replayOpen) {
        return;  // never heard: nothing else about it matters
    }

    // The note mode, once for each mode command, then again in each later
    // bar where it changes what a note sounds.
    const bool carried = usesMode && state.noteMode != kModeUp &&
                         (voice != facts.modeVoice || facts.measures != facts.modeMeasure);
    // In down mode a note of degree 0 is not taken as changed by the mode, so it does not bring
    // the warning up again.
    const bool changesSound = !(state.noteMode == kModeDown && (code & NoteCode::kDegreeMask) == 0);
    // modeReported holds the bar of the last report, or -1. If @ is reported in bar 3, further
    // notes of bar 3 stay quiet, and the next carried note with a degree other than 0 in bar 4 is
    // reported again.
    const bool laterBar = facts.modeReported >= 0 && facts.measures > facts.modeReported && changesSound;
    if (carried && (!facts.modeNoted || laterBar)) {
        facts.modeNoted = true;
        facts.modeReported = facts.measures;
        const int64_t mode = state.noteMode == kModeDown ? '@' : '_';
        addWarning(state, at, ModeCarry{mode, facts.modeVoice, facts.measures != facts.modeMeasure, voice},
                   facts.modeAt);
    }

    const uint8_t kind = NoteCode::kindOf(code);
    if (state.duration == 1 && !facts.durationNoted) {
        facts.durationNoted = true;  // no duration command gives 1 unit
        addWarning(state, at, NoDuration{});
    }
    if (kind == 0 && facts.keyAt.line != 0 && facts.keyMeasure == facts.measures) {
        const int step = stepOf(code, state.voiceShift[voice]);
        // Under O1 a voice has its own row of accidentals; otherwise row 0 serves all voices.
        const int row = (state.options & kPerVoiceAccidentals) ? voice : 0;
        // The key signature is already the new one, while the accidentals in force still date from
        // before it. Where the two agree on this step the note reads the same either way. Clearing
        // `keyAt` limits this to one warning for a key command.
        if (state.keySignature[step] != state.accidentalState[row][step]) {
            addWarning(state, facts.keyAt, LateKey{step}, at);
            facts.keyAt = {};
        }
    }
    if (state.voiceWrite[voice] >= facts.slotMarks[voice].size()) {
        facts.slotMarks[voice].resize(state.voiceWrite[voice] + 1);
    }
    // Same index as the note's slot in voiceBuffers, so that checkAccidentalCarry can go from a
    // slot back to its place in the text. Marks of earlier bars are overwritten as slots are used
    // again.
    facts.slotMarks[voice][state.voiceWrite[voice]] = at;
    // Only the first one of each voice after the P is kept, as only the first event of the part is
    // compared with the end of the replay.
    if (facts.readingAfterReplay && facts.afterReplays.back().firstNotes[voice].line == 0) {
        facts.afterReplays.back().firstNotes[voice] = at;
    }

    // Settings given since the part's last note hold for the whole part, this note's bar included.
    for (const CompileFacts::PendingSetting& setting : facts.settingsAfterNotes) {
        if (setting.setting == PartSetting::instrument || setting.setting == PartSetting::voiceMap) {
            addWarning(state, setting.at, PartWideSetting{setting.setting, setting.voice});
        }
    }
    // Tempo, tick multiplier and decay are dropped here without a warning; they are reported only
    // when the part closes before another note or rest comes.
    facts.settingsAfterNotes.clear();
    // A rest settles the pending settings above, but it makes neither its voice nor its instrument
    // count as heard.
    if (kind != NoteCode::kindOf(NoteCode::kRest)) {
        facts.measureVoices |= static_cast<uint8_t>(1u << voice);
        facts.usedInstruments |= static_cast<uint8_t>(1u << state.instrument[voice]);
    }
}

// Call this after the mode has changed, since it reads the new one. It records the voice and the
// bar that the mode was meant for, which checkNote compares with later notes. Returning to up mode
// counts as already noted, so there is nothing to report.
void noteModeSet(CompilerState& state, const ScoreText& score)
{
    CompileFacts& facts = state.facts;
    facts.modeVoice = state.currentVoice;
    facts.modeMeasure = facts.measures;
    facts.modeAt = markRead(score);
    facts.modeNoted = state.noteMode == kModeUp;
    facts.modeReported = -1;
}

// Remembers the bar of the command, so that checkNote asks only about notes of the same bar. A
// later key command replaces the mark.
void keySignatureSet(CompilerState& state, TextMark at)
{
    state.facts.keyAt = at;
    state.facts.keyMeasure = state.facts.measures;
}

// Takes the value of one setting together with the current voice. Call it before the command
// changes the state; checkPartSetting calls it again afterwards to see whether the value moved.
SettingBefore settingBefore(const CompilerState& state, TextMark at, PartSetting setting)
{
    const uint8_t voice = state.currentVoice;
    switch (setting) {
    case PartSetting::tempo:
        return {at, setting, state.tempo, voice};
    case PartSetting::tickMultiplier:
        return {at, setting, state.tickMultiplier, voice};
    case PartSetting::instrument:
        return {at, setting, state.instrument[voice], voice};
    case PartSetting::decay:
        return {at, setting, state.decay, voice};
    case PartSetting::voiceMap:
        return {at, setting, state.voiceMapRow, voice};
    }
    return {at, setting, 0, voice};
}

void checkPartSetting(CompilerState& state, const SettingBefore& before)
{
    CompileFacts& facts = state.facts;
    // The same lookup now gives the value after the command, so a command that repeats the value
    // in force ends here.
    if (facts.replayOpen || settingBefore(state, before.at, before.setting).value == before.value) {
        return;  // after R a setting is the replay's own, as meant
    }
    // Voices of the part's merged bars and those of the bar still being read; with neither, the
    // setting stands before the part's first sounding note and reaches just what follows it.
    const uint8_t sounded = facts.partVoices | facts.measureVoices;
    bool changesHeard = sounded != 0;
    if (before.setting == PartSetting::instrument) {
        // An instrument belongs to one voice, so notes of the other voices do not matter.
        changesHeard = ((sounded >> before.voice) & 1) != 0;
    } else if (before.setting == PartSetting::voiceMap) {
        // Bars already merged keep their channels; the part's instruments
        // follow the new row, so a voice there may play another's instrument.
        changesHeard = false;
        for (int v = 0; v < kVoiceCount; ++v) {
            if ((facts.partVoices >> v) & 1) {
                // The channel on which voice v's merged notes lie. Going from row 0 to row 1, V2's
                // notes stay on channel 1, which row 1 gives to V3; the header will then put V3's
                // instrument there, and that is heard only if it differs from V2's.
                const uint8_t channel = kVoiceMap[before.value][v];
                for (int w = 0; w < kVoiceCount; ++w) {
                    changesHeard |= kVoiceMap[state.voiceMapRow][w] == channel && state.instrument[w] != state.instrument[v];
                }
            }
        }
    }
    if (changesHeard) {
        // Held back because the warning depends on what comes next: a note in the same part makes
        // it part-wide (checkNote), the end of the part makes it a setting that came too late
        // (checkPartEnd).
        facts.settingsAfterNotes.push_back({before.at, before.setting, before.voice});
    }
}

// An instrument's bit is set in usedInstruments when checkNote meets a sounding note, so a
// definition that comes ahead of the letter's first note is not reported, whatever it changes.
void checkDefinition(CompilerState& state, TextMark at, uint8_t instrument, bool changed)
{
    if (changed && ((state.facts.usedInstruments >> instrument) & 1)) {
        addWarning(state, at, RedefinedInstrument{instrument});
    }
}

// Closes the record of a part. It runs after checkMeasure, which adds the last bar to
// `openPartBars`, and before closePart, while `partEvents` and `decay` are still those of the part
// that ends. The cursor must stand just past the P or R.
void checkPartEnd(CompilerState& state, const ScoreText& score)
{
    CompileFacts& facts = state.facts;
    // Read from the text itself, where letters keep their case, so both forms are tested.
    const bool opensPart = score.text[score.cursor - 1] == 'P' || score.text[score.cursor - 1] == 'p';
    for (const CompileFacts::PendingSetting& setting : facts.settingsAfterNotes) {
        addWarning(state, setting.at, SettingBeforePart{setting.setting}, markRead(score));
    }
    facts.settingsAfterNotes.clear();
    facts.partVoices = 0;
    if (facts.replayOpen) {
        // A replay adds to the count of the part it names. Its own bars are not filed, which also
        // protects the entry of the part before it, whose `partId` is still in force.
        ++facts.replays[facts.replayId];
    } else if (state.partId != 0) {
        facts.namedPartBars[state.partId] = facts.openPartBars;
    }
    facts.openPartBars.clear();
    // Only a P after a replay opens a part with notes of its own to check; a second R in a row
    // starts another replay.
    facts.readingAfterReplay = facts.replayOpen && opensPart;
    if (facts.readingAfterReplay) {
        // `partEvents` still points at the events that the replay played. The zeros are filled in
        // by checkMeasure and the empty marks by checkNote, once the new part has its first bar.
        facts.afterReplays.push_back({0, state.partEvents, facts.replayId, 0, state.decay, {}});
    }
}

// Call this before the new ( is recorded: a count of -1 means that the earlier ( is still waiting
// for its ), and the warning points at that earlier place.
void checkRepeatStart(CompilerState& state)
{
    if (state.repeatCount == -1) {
        addWarning(state, markOf(state.repeatStart), RepeatNothing{RepeatFault::replaced});
    }
}

// Call this before the count changes. The first time a ) closes its (, the count is -1 and the
// cursor is kept. The same ) met again with the count at 0 has the same cursor and stays quiet; if
// that was 20, a ) at 31 with the count at 0 is a stray one.
void checkRepeatEnd(CompilerState& state, const ScoreText& score)
{
    if (state.repeatCount == -1) {
        state.facts.repeatEnd = score.cursor;
    } else if (state.repeatCount == 0 && score.cursor != state.facts.repeatEnd) {
        addWarning(state, markRead(score), RepeatNothing{RepeatFault::strayEnd});
    }
}

// Tells a 0xFF byte in the text from the real end, as nextChar returns the same value for both. At
// the real end the byte before the cursor is the line feed that makeScoreText appended, so the
// function returns at once.
void checkEndOfText(CompilerState& state, const ScoreText& score)
{
    // nextChar stops at the sentinel without reading it, and leaves the cursor
    // just past any 0xFF byte of the text that it returned.
    if (score.cursor == 0 || score.cursor > score.end || score.text[score.cursor - 1] != kEndMarker) {
        return;
    }
    // When only blanks follow the byte, no music is lost and nothing is said.
    bool blanksOnly = true;
    for (std::size_t i = score.cursor; i < score.end && blanksOnly; ++i) {
        blanksOnly = std::string_view(" \t\r\n").find(static_cast<char>(score.text[i])) != std::string_view::npos;
    }
    if (!blanksOnly) {
        // Cursor 1 means that the 0xFF was the very first byte, and with FE after it the two form
        // the byte-order mark.
        const bool utf16Mark = score.cursor == 1 && score.end > 1 && score.text[1] == 0xFE;
        addWarning(state, markRead(score), EndByte{utf16Mark});
    }
}

// Answers how many bytes at `at` form a control character, 0 for none, with a tab counted as none.
// A caller must step over all the bytes reported: asked about the second byte of a two-byte one,
// this answers 0.
std::size_t controlCharacterBytes(const std::vector<uint8_t>& text, std::size_t at, std::size_t end)
{
    const uint8_t c = text[at];
    if (c < 0x20) {
        return c == '\t' ? 0 : 1;
    }
    // In UTF-8 the control characters U+0080 to U+009F are written as C2 followed by 80 to 9F.
    // `end` keeps the look ahead inside the caller's range.
    if (c == 0xC2 && at + 1 < end && text[at + 1] >= 0x80 && text[at + 1] <= 0x9F) {
        return 2;
    }
    if (c < 0x80 || c > 0x9F) {
        return 0;
    }
    // A continuation byte: part of a character when a lead byte within reach
    // covers it and every byte between is a continuation too.
    for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
        const uint8_t lead = text[at - back];
        if ((lead & 0xC0) == 0x80) {
            continue;
        }
        // The lead byte tells the length of its character. In E2 80 94, a dash, the 80 is one byte
        // and the 94 two bytes behind a lead of length 3, so both give 0. A 9B right after the
        // letter A has no lead that covers it and gives 1.
        const std::size_t length = lead >= 0xF0 && lead <= 0xF7 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
        return lead >= 0xC2 && lead <= 0xF7 && back < length ? 0 : 1;
    }
    // Reached at the start of the text, or after three continuation bytes in a row, where no lead
    // byte can cover this one.
    return 1;
}

// Runs once the compilation is complete: it needs the linked part list, and facts that later text
// could still change, such as which parts are replayed. Its warnings point back into the text, so
// they join the list out of order.
void checkScore(CompilerState& state, const CompiledScore& compiled)
{
    if (state.repeatCount == -1) {
        addWarning(state, markOf(state.repeatStart), RepeatNothing{RepeatFault::unclosed});
    }
    for (const auto& [id, at] : state.facts.namedParts) {
        if (!state.facts.replayed[id]) {
            addWarning(state, at, UnusedPart{id});
        }
    }

    // What the playback sounds, part by part as the renderer walks them.
    const ScoreArena& arena = compiled.arena;
    unsigned sounding = 0;
    unsigned usedInstruments = 0;
    // A replay plays its part's events: their channels are found once, by offset.
    std::unordered_map<std::size_t, unsigned> soundingOfEvents;
    // Starts from the link of the list head at offset 0, which plays nothing itself. A link of 0
    // ends the list.
    for (std::size_t header = loadLink(arena, PartHeader::kNext); header != 0;
         header = loadLink(arena, header + PartHeader::kNext)) {
        const std::size_t events = loadLink(arena, header + PartHeader::kEvents);
        const auto known = soundingOfEvents.find(events);
        // With the channels already known, the loop below does not run at all, so a score with
        // many replays of a long part walks its events once.
        unsigned partSounding = known != soundingOfEvents.end() ? known->second : 0;
        for (std::size_t at = events; known == soundingOfEvents.end() && arena.bytes[at + EventRecord::kDuration] != 0;
             at += kEventRecordBytes) {
            for (int k = 0; k < kChannels; ++k) {
                partSounding |= arena.bytes[at + EventRecord::kPitch + k] != 0 ? 1u << k : 0u;
            }
        }
        soundingOfEvents.emplace(events, partSounding);
        // Done for each header rather than kept with the events: a replay has its own instruments,
        // so the same events may sound with others.
        for (int k = 0; k < kChannels; ++k) {
            if ((partSounding >> k) & 1) {
                usedInstruments |= 1u << arena.bytes[header + PartHeader::kInstrument + k];
            }
        }
        sounding |= partSounding;
    }
    // One channel alone cannot be on both sides, so at least two must sound. The mask 0b01100 has
    // nothing on the left and is reported; 0b00101 has both sides and is not.
    if (std::popcount(sounding) >= 2 && ((sounding & kRightChannels) == 0 || (sounding & kLeftChannels) == 0)) {
        addWarning(state, state.facts.firstNote,
                   OneSide{(sounding & kLeftChannels) != 0 ? MixSide::left : MixSide::right, sounding,
                           state.voiceMapRow});
    }
    for (int i = 0; i < kInstruments; ++i) {
        if (state.facts.defined[i].line != 0 && !((usedInstruments >> i) & 1)) {
            addWarning(state, state.facts.defined[i], UnusedInstrument{i});
        }
    }
    checkBarLengths(state);
    checkNotesAfterReplays(state, compiled);
}

// Takes the list by value, so the caller's own list keeps its order unless it is moved in. The
// checks append as they find things, some of them only at the end, and a repeat can give the same
// warning again on each pass.
std::vector<ScoreWarning> sortedWarnings(std::vector<ScoreWarning> warnings)
{
    // The end of the text (column 0) lies after every other place.
    auto key = [](const ScoreWarning& w) {
        // Column 0 stands for the end of the text, and a line of INT64_MAX puts it last. The facts
        // and the related place break ties, so the order does not depend on which check ran first,
        // and equal warnings come to lie side by side.
        return std::tuple(w.at.column == 0 ? INT64_MAX : w.at.line, w.at.column, w.facts, w.related.line,
                          w.related.column);
    };
    std::sort(warnings.begin(), warnings.end(), [&](const ScoreWarning& a, const ScoreWarning& b) { return key(a) < key(b); });
    // Removes neighbours only, which is enough after the sort above.
    warnings.erase(std::unique(warnings.begin(), warnings.end()), warnings.end());
    return warnings;
}

std::span<const char* const> warningNames()
{
    // The span points into a constant that lives as long as the program, so it can be kept.
    return kWarningNames;
}

const char* warningName(const ScoreWarning& warning)
{
    // The index of the variant is the row number; the assertions below the table hold the two
    // orders together.
    return kWarningNames[warning.facts.index()];
}

std::string warningMessage(const ScoreText& score, const ScoreWarning& warning)
{
    return std::visit(
        [&](const auto& facts) {
            // The row is picked by type at compile time, so its function gets the facts in their
            // own type without a cast. `score` must be the text that was compiled, as a bar word
            // is quoted from its offsets.
            return std::get<KindRow<std::decay_t<decltype(facts)>>>(kWarningKinds).words(score, warning, facts);
        },
        warning.facts);
}

std::string warningRelatedMessage(const ScoreWarning& warning)
{
    return std::visit(
        [](const auto& facts) -> std::string {
            // The return type is spelled out so that the row's plain characters become the string
            // that the caller receives.
            return std::get<KindRow<std::decay_t<decltype(facts)>>>(kWarningKinds).relatedWords;
        },
        warning.facts);
}
