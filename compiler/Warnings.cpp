#include "compiler/Warnings.h"

#include <algorithm>
#include <bit>
#include <tuple>
#include <unordered_map>

#include "compiler/VoiceMap.h"

namespace {

constexpr uint8_t kLeftChannels = 0b00011;   // channels 0 and 1
constexpr uint8_t kRightChannels = 0b11100;  // channels 2, 3 and 4

void addWarning(CompilerState& state, WarningKind kind, TextMark at, std::array<int64_t, 5> values = {},
                TextMark related = {})
{
    state.facts.warnings.push_back({kind, at, values, related});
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
std::string quotedWord(const ScoreText& score, const ScoreWarning& warning)
{
    std::size_t start = 0;
    for (int64_t line = 1; line < warning.at.line && start < score.end; ++start) {
        line += score.text[start] == '\n' ? 1 : 0;
    }
    start += static_cast<std::size_t>(warning.at.column - 1);
    std::string word;
    for (std::size_t i = start; i < start + static_cast<std::size_t>(warning.values[0]) && i < score.end; ++i) {
        const uint8_t c = score.text[i];
        word.push_back(c < 0x20 ? ' ' : static_cast<char>(c));
    }
    return "'" + word + "'";
}

std::string barWordMessage(const ScoreText& score, const ScoreWarning& warning)
{
    const std::string word = quotedWord(score, warning);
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

std::string sideName(int64_t side)
{
    return side == 0 ? "left" : "right";
}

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
            addWarning(state, WarningKind::unevenBar, markRead(score), {v, longest, length[longest] - length[v]});
        }
    }
}

void checkBarWord(CompilerState& state, const ScoreText& score, std::size_t start, std::size_t length)
{
    for (std::size_t i = start; i < start + length; ++i) {
        if (hidesCommand(score.text[i])) {
            const TextMark at{score.lineNumber, static_cast<int64_t>(start - score.lineStart) + 1};
            addWarning(state, WarningKind::barWord, at, {static_cast<int64_t>(length)});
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
        addWarning(state, WarningKind::unplayedNotes, at, {facts.replayId});
    }
    if (usesMode && !facts.modeNoted &&
        (state.currentVoice != facts.modeVoice || facts.measures != facts.modeMeasure)) {
        facts.modeNoted = true;
        const int64_t mode = state.noteMode == kModeDown ? '@' : '_';
        addWarning(state, WarningKind::modeCarry, at,
                   {mode, facts.modeVoice, facts.measures != facts.modeMeasure ? 1 : 0, state.currentVoice},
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
        addWarning(state, WarningKind::replacedRepeat, markOf(state.repeatStart));
    }
}

void checkRepeatEnd(CompilerState& state, const ScoreText& score)
{
    if (state.repeatCount == -1) {
        state.facts.repeatEnd = score.cursor;
    } else if (state.repeatCount == 0 && score.cursor != state.facts.repeatEnd) {
        addWarning(state, WarningKind::strayRepeatEnd, markRead(score));
    }
}

void checkScore(CompilerState& state, const CompiledScore& compiled)
{
    if (state.repeatCount == -1) {
        addWarning(state, WarningKind::unclosedRepeat, markOf(state.repeatStart));
    }
    for (const auto& [id, at] : state.facts.namedParts) {
        if (!state.facts.replayed[id]) {
            addWarning(state, WarningKind::unusedPart, at, {id});
        }
    }

    // What the playback sounds, part by part as the renderer walks them.
    const ScoreArena& arena = compiled.arena;
    unsigned sounding = 0;
    unsigned usedInstruments = 0;
    // A replay plays its part's events: their channels are found once, by offset.
    std::unordered_map<std::size_t, unsigned> soundingOfEvents;
    for (std::size_t header = loadLink(arena, PartHeader::kNext); header != 0;
         header = loadLink(arena, header + PartHeader::kNext)) {
        const std::size_t events = loadLink(arena, header + PartHeader::kEvents);
        const auto known = soundingOfEvents.find(events);
        unsigned partSounding = known != soundingOfEvents.end() ? known->second : 0;
        for (std::size_t at = events; known == soundingOfEvents.end() && arena.bytes[at + EventRecord::kDuration] != 0;
             at += kEventRecordBytes) {
            for (int k = 0; k < kChannels; ++k) {
                partSounding |= arena.bytes[at + EventRecord::kPitch + k] != 0 ? 1u << k : 0u;
            }
        }
        soundingOfEvents.emplace(events, partSounding);
        for (int k = 0; k < kChannels; ++k) {
            if ((partSounding >> k) & 1) {
                usedInstruments |= 1u << arena.bytes[header + PartHeader::kInstrument + k];
            }
        }
        sounding |= partSounding;
    }
    if (std::popcount(sounding) >= 2 && ((sounding & kRightChannels) == 0 || (sounding & kLeftChannels) == 0)) {
        addWarning(state, WarningKind::oneSide, state.facts.firstNote,
                   {(sounding & kLeftChannels) != 0 ? 0 : 1, sounding, state.voiceMapRow});
    }
    for (int i = 0; i < kInstruments; ++i) {
        if (state.facts.defined[i].line != 0 && !((usedInstruments >> i) & 1)) {
            addWarning(state, WarningKind::unusedInstrument, state.facts.defined[i], {i});
        }
    }
}

std::vector<ScoreWarning> sortedWarnings(std::vector<ScoreWarning> warnings)
{
    // The end of the text (column 0) lies after every other place.
    auto key = [](const ScoreWarning& w) {
        return std::tuple(w.at.column == 0 ? INT64_MAX : w.at.line, w.at.column, w.kind, w.values, w.related.line,
                          w.related.column);
    };
    std::sort(warnings.begin(), warnings.end(), [&](const ScoreWarning& a, const ScoreWarning& b) { return key(a) < key(b); });
    warnings.erase(std::unique(warnings.begin(), warnings.end()), warnings.end());
    return warnings;
}

const char* warningName(WarningKind kind)
{
    switch (kind) {
    case WarningKind::unevenBar:
        return "uneven-bar";
    case WarningKind::barWord:
        return "bar-word";
    case WarningKind::unclosedRepeat:
    case WarningKind::replacedRepeat:
    case WarningKind::strayRepeatEnd:
        return "repeat";
    case WarningKind::unplayedNotes:
        return "unplayed-notes";
    case WarningKind::modeCarry:
        return "mode-carry";
    case WarningKind::oneSide:
        return "one-side";
    case WarningKind::mixWrap:
        return "mix-wrap";
    case WarningKind::unusedPart:
        return "unused-part";
    case WarningKind::unusedInstrument:
        return "unused-instrument";
    }
    return "";
}

const std::vector<const char*>& warningNames()
{
    static const std::vector<const char*> names{"uneven-bar",  "bar-word", "repeat",      "unplayed-notes",
                                                "mode-carry",  "one-side", "mix-wrap",    "unused-part",
                                                "unused-instrument"};
    return names;
}

std::string warningMessage(const ScoreText& score, const ScoreWarning& warning)
{
    const auto& v = warning.values;
    switch (warning.kind) {
    case WarningKind::unevenBar:
        return voiceName(v[0]) + " is " + unitsName(v[2]) + " shorter than " + voiceName(v[1]) +
               " in the bar that ends here, and is silent for the rest of it";
    case WarningKind::barWord:
        return barWordMessage(score, warning);
    case WarningKind::unclosedRepeat:
        return "this ( has no ) after it, so nothing is repeated";
    case WarningKind::replacedRepeat:
        return "this ( is replaced by the next ( before any ), so its stretch is not repeated: repeats do not nest";
    case WarningKind::strayRepeatEnd:
        return "this ) has no ( before it that it could close, so it repeats nothing";
    case WarningKind::unplayedNotes:
        return "notes after R" + partName(v[0]) + " are never played: R replays part " + partName(v[0]) +
               " as it was compiled; open a new part with P before writing notes";
    case WarningKind::modeCarry:
        return "this note of " + voiceName(v[3]) + " is read in " + modeName(v[0]) + ", which was set for " +
               voiceName(v[1]) + (v[2] ? " in an earlier bar" : "") +
               ": the note mode belongs to no voice and lasts until the next * @ or _; write the mode again before "
               "the note, or give it a + or - prefix";
    case WarningKind::oneSide:
        return "every sounding voice plays on the " + sideName(v[0]) + " (" + voicesOn(v[1], v[2]) + " on " +
               channelsName(v[1]) + ") and the " + sideName(1 - v[0]) +
               " is silent; choose a voice map with Z that puts a voice on each side, such as Z" +
               std::to_string(splittingRow(v[1], v[2])) + " at the start";
    case WarningKind::mixWrap: {
        const std::string bars =
            v[0] == v[1] ? "bar " + std::to_string(v[0]) : "bars " + std::to_string(v[0]) + " to " + std::to_string(v[1]);
        const std::string peak = v[3] >= 254 ? "254 or more" : v[3] <= -255 ? "-255 or less" : std::to_string(v[3]);
        return "in " + bars + ", which begins here, the " + sideName(v[2]) + " side (" + channelsName(v[2] == 0 ? kLeftChannels : kRightChannels) +
               ") adds up to " + peak + " and wraps around in " + std::to_string(v[4]) +
               " frames, as the 8-bit mix holds -128 to 127; lower the level of a voice there (L, or the instrument's "
               "level) or move a voice to the other side";
    }
    case WarningKind::unusedPart:
        return "part " + partName(v[0]) + " is given an id, but no R" + partName(v[0]) +
               " replays it; P alone opens a part that plays once";
    case WarningKind::unusedInstrument: {
        const std::string letter(1, static_cast<char>('A' + v[0]));
        return "instrument " + letter + " is defined here, but no sounding voice plays it; give a voice Y" + letter +
               " to hear it";
    }
    }
    return "";
}

std::string warningRelatedMessage(const ScoreWarning& warning)
{
    switch (warning.kind) {
    case WarningKind::modeCarry:
        return "the mode was set here";
    default:
        return "";
    }
}
