#include "compiler/Warnings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "compiler/VoiceMap.h"

namespace {

constexpr uint8_t kLeftChannels = 0b00011;   // channels 0 and 1
constexpr uint8_t kRightChannels = 0b11100;  // channels 2, 3 and 4

void addWarning(CompilerState& state, TextMark at, WarningFacts facts, TextMark related = {})
{
    state.facts.warnings.push_back({at, facts, related});
}

TextMark markOf(const TextPosition& position)
{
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
    c = upper(c);
    return (c >= 'A' && c <= 'Z') || std::string_view("/()$*@_=<>").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string voiceName(int64_t voice)
{
    return "V" + std::to_string(voice + 1);
}

std::string partName(int64_t id)
{
    static const char* digits = "0123456789ABCDEF";
    return {digits[(id >> 4) & 15], digits[id & 15]};
}

// A length in units, with its duration letter where it is one.
std::string unitsName(int64_t units)
{
    std::string name = std::to_string(units) + (units == 1 ? " unit" : " units");
    static const std::pair<int, const char*> letters[] = {{192, "a W"}, {96, "an H"}, {48, "a Q"}, {24, "an I"},
                                                          {12, "an S"}, {6, "a T"},   {3, "an X"}};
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
            names += written == 0 ? "" : written + 1 == count ? " and " : ", ";
            names += std::to_string(k);
            ++written;
        }
    }
    return (count == 1 ? "channel " : "channels ") + names;
}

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
        word.push_back(control > 0 || score.text[i] == '\t' ? ' ' : static_cast<char>(score.text[i]));
        i += control > 0 ? control - 1 : 0;
    }
    return "'" + word + "'";
}

std::string barWordWords(const ScoreText& score, const ScoreWarning&, const BarWord& barWord)
{
    const std::string word = quotedWord(score, barWord);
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
    unsigned voices = 0;
    for (int v = 0; v < kVoiceCount; ++v) {
        voices |= ((channelMask >> kVoiceMap[row][v]) & 1) << v;
    }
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
    return "the byte 0xFF ends the score here, so the rest of the text is not read (in Latin-1 it is the letter "
           "\xC3\xBF); leave it out, or save the score as UTF-8";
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
    const char* relatedWords = "";
};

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
};

// The table holds a row for every kind of WarningFacts, in its order.
template <std::size_t... I>
constexpr bool rowsFollowTheKinds(std::index_sequence<I...>)
{
    return (std::is_same_v<std::tuple_element_t<I, std::remove_const_t<decltype(kWarningKinds)>>,
                           KindRow<std::variant_alternative_t<I, WarningFacts>>> && ...);
}
static_assert(std::tuple_size_v<decltype(kWarningKinds)> == std::variant_size_v<WarningFacts>);
static_assert(rowsFollowTheKinds(std::make_index_sequence<std::variant_size_v<WarningFacts>>{}));

constexpr auto kWarningNames = std::apply([](const auto&... row) { return std::array{row.name...}; }, kWarningKinds);

}  // namespace

TextMark markRead(const ScoreText& score)
{
    return {score.lineNumber, static_cast<int64_t>(score.cursor - score.lineStart)};
}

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
        if (state.voiceWrite[v] > 0 && (longest < 0 || length[v] > length[longest])) {
            longest = v;
        }
    }
    for (int v = 0; v < kVoiceCount; ++v) {
        if (state.voiceWrite[v] > 0 && length[v] < length[longest]) {
            addWarning(state, markRead(score), UnevenBar{v, longest, length[longest] - length[v]});
        }
    }
}

void checkBarWord(CompilerState& state, const ScoreText& score, std::size_t start, std::size_t length)
{
    for (std::size_t i = start; i < start + length; ++i) {
        if (hidesCommand(score.text[i])) {
            const TextMark at{score.lineNumber, static_cast<int64_t>(start - score.lineStart) + 1};
            addWarning(state, at, BarWord{static_cast<int64_t>(length), start});
            return;
        }
    }
}

void checkNote(CompilerState& state, TextMark at, bool usesMode)
{
    CompileFacts& facts = state.facts;
    if (facts.firstNote.line == 0) {
        facts.firstNote = at;
    }
    if (facts.replayOpen && !facts.replayNoted) {
        facts.replayNoted = true;
        addWarning(state, at, UnplayedNotes{facts.replayId});
    }
    if (usesMode && !facts.modeNoted &&
        (state.currentVoice != facts.modeVoice || facts.measures != facts.modeMeasure)) {
        facts.modeNoted = true;
        const int64_t mode = state.noteMode == kModeDown ? '@' : '_';
        addWarning(state, at,
                   ModeCarry{mode, facts.modeVoice, facts.measures != facts.modeMeasure, state.currentVoice},
                   facts.modeAt);
    }
}

void noteModeSet(CompilerState& state, const ScoreText& score)
{
    CompileFacts& facts = state.facts;
    facts.modeVoice = state.currentVoice;
    facts.modeMeasure = facts.measures;
    facts.modeAt = markRead(score);
    facts.modeNoted = state.noteMode == kModeUp;
}

void checkRepeatStart(CompilerState& state)
{
    if (state.repeatCount == -1) {
        addWarning(state, markOf(state.repeatStart), RepeatNothing{RepeatFault::replaced});
    }
}

void checkRepeatEnd(CompilerState& state, const ScoreText& score)
{
    if (state.repeatCount == -1) {
        state.facts.repeatEnd = score.cursor;
    } else if (state.repeatCount == 0 && score.cursor != state.facts.repeatEnd) {
        addWarning(state, markRead(score), RepeatNothing{RepeatFault::strayEnd});
    }
}

void checkEndOfText(CompilerState& state, const ScoreText& score)
{
    // nextChar stops at the sentinel without reading it, and leaves the cursor
    // just past any 0xFF byte of the text that it returned.
    if (score.cursor == 0 || score.cursor > score.end || score.text[score.cursor - 1] != kEndMarker) {
        return;
    }
    bool blanksOnly = true;
    for (std::size_t i = score.cursor; i < score.end && blanksOnly; ++i) {
        blanksOnly = std::string_view(" \t\r\n").find(static_cast<char>(score.text[i])) != std::string_view::npos;
    }
    if (!blanksOnly) {
        const bool utf16Mark = score.cursor == 1 && score.end > 1 && score.text[1] == 0xFE;
        addWarning(state, markRead(score), EndByte{utf16Mark});
    }
}

std::size_t controlCharacterBytes(const std::vector<uint8_t>& text, std::size_t at, std::size_t end)
{
    const uint8_t c = text[at];
    if (c < 0x20) {
        return c == '\t' ? 0 : 1;
    }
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
        const std::size_t length = lead >= 0xF0 && lead <= 0xF7 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
        return lead >= 0xC2 && lead <= 0xF7 && back < length ? 0 : 1;
    }
    return 1;
}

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
    for (std::size_t header = loadLink(arena, PartHeader::kNext); header != 0;
         header = loadLink(arena, header + PartHeader::kNext)) {
        unsigned partSounding = 0;
        for (std::size_t at = loadLink(arena, header + PartHeader::kEvents);
             arena.bytes[at + EventRecord::kDuration] != 0; at += kEventRecordBytes) {
            for (int k = 0; k < kChannels; ++k) {
                partSounding |= arena.bytes[at + EventRecord::kPitch + k] != 0 ? 1u << k : 0u;
            }
        }
        for (int k = 0; k < kChannels; ++k) {
            if ((partSounding >> k) & 1) {
                usedInstruments |= 1u << arena.bytes[header + PartHeader::kInstrument + k];
            }
        }
        sounding |= partSounding;
    }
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
}

std::vector<ScoreWarning> sortedWarnings(std::vector<ScoreWarning> warnings)
{
    // The end of the text (column 0) lies after every other place.
    auto key = [](const ScoreWarning& w) {
        return std::tuple(w.at.column == 0 ? INT64_MAX : w.at.line, w.at.column, w.facts, w.related.line,
                          w.related.column);
    };
    std::sort(warnings.begin(), warnings.end(), [&](const ScoreWarning& a, const ScoreWarning& b) { return key(a) < key(b); });
    warnings.erase(std::unique(warnings.begin(), warnings.end()), warnings.end());
    return warnings;
}

std::span<const char* const> warningNames()
{
    return kWarningNames;
}

const char* warningName(const ScoreWarning& warning)
{
    return kWarningNames[warning.facts.index()];
}

std::string warningMessage(const ScoreText& score, const ScoreWarning& warning)
{
    return std::visit(
        [&](const auto& facts) {
            return std::get<KindRow<std::decay_t<decltype(facts)>>>(kWarningKinds).words(score, warning, facts);
        },
        warning.facts);
}

std::string warningRelatedMessage(const ScoreWarning& warning)
{
    return std::visit(
        [](const auto& facts) -> std::string {
            return std::get<KindRow<std::decay_t<decltype(facts)>>>(kWarningKinds).relatedWords;
        },
        warning.facts);
}
