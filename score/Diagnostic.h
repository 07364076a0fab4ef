#pragma once
// A warning about a score that compiles but may not play what was meant. The
// compiler and the mix check record the facts; a front end words them and
// decides which to show. Recording one never changes a compiled byte.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <variant>

// A place in the score text: line from 1, column from 1 as the cursor counts
// bytes; column 0 is the end of the text, as for an error found there.
struct TextMark {
    int64_t line = 0;
    int64_t column = 0;

    bool operator==(const TextMark&) const = default;
};

// Score voices count from 0 (V1) to 4 (V5), synthesis channels from 0 to 4.
enum class MixSide : uint8_t { left, right };  // channels 0-1, channels 2-4

// What each kind of warning found, by name. The order of the kinds and of
// their fields is the order in which warnings at one place are given.

// A voice of the bar ends before its longest one.
struct UnevenBar {
    int64_t shorterVoice;
    int64_t longestVoice;
    int64_t unitsShort;
    auto operator<=>(const UnevenBar&) const = default;
};

// M passed over the rest of its word, and the word holds what would have been read.
struct BarWord {
    int64_t wordBytes;
    std::size_t wordStart;  // offset of its first byte in the text
    auto operator<=>(const BarWord&) const = default;
};

enum class RepeatFault : uint8_t {
    unclosed,  // a ( with no ) after it
    replaced,  // a ( while another is open
    strayEnd,  // a ) with nothing open
};
struct RepeatNothing {
    RepeatFault fault;
    auto operator<=>(const RepeatNothing&) const = default;
};

// Notes written after R, which are never heard.
struct UnplayedNotes {
    int64_t replayedPart;
    auto operator<=>(const UnplayedNotes&) const = default;
};

// A note read in a mode set for another voice or in an earlier bar.
struct ModeCarry {
    int64_t modeCharacter;  // '@' or '_'
    int64_t setForVoice;
    bool acrossBarLine;
    int64_t noteVoice;
    auto operator<=>(const ModeCarry&) const = default;
};

// Every sounding voice on one side of the mix.
struct OneSide {
    MixSide side;
    int64_t soundingChannels;  // bit k: channel k sounds
    int64_t voiceMapRow;       // the row in force at the end
    auto operator<=>(const OneSide&) const = default;
};

// A run of bars in which one side's sum of channels wraps around.
struct MixWrap {
    int64_t firstBar;
    int64_t lastBar;
    MixSide side;
    int64_t peakSum;
    int64_t wrappedFrames;
    auto operator<=>(const MixWrap&) const = default;
};

// A part given an id that no R replays.
struct UnusedPart {
    int64_t part;
    auto operator<=>(const UnusedPart&) const = default;
};

// An instrument defined that no sounding voice plays.
struct UnusedInstrument {
    int64_t instrument;  // 0..4 for A..E
    auto operator<=>(const UnusedInstrument&) const = default;
};

// A 0xFF byte in the text, which ends the score before the rest is read.
struct EndByte {
    bool utf16Mark;  // the text starts with FF FE, the byte-order mark of UTF-16
    auto operator<=>(const EndByte&) const = default;
};

// A note or rest read before any duration was given: it lasts 1 unit.
struct NoDuration {
    auto operator<=>(const NoDuration&) const = default;
};

// A K followed by notes in its own bar, which it does not reach.
struct LateKey {
    int64_t step;  // 0..6 for C..B: the first such note's step, which the K changes
    auto operator<=>(const LateKey&) const = default;
};

// In a score with one sounding voice, a bar whose length is not the usual one.
struct BarLength {
    int64_t units;
    int64_t usualUnits;
    auto operator<=>(const BarLength&) const = default;
};

// The settings that a part takes as they stand when it closes.
enum class PartSetting : uint8_t { tempo, tickMultiplier, instrument, decay, voiceMap };

// A part-wide setting after its part's last note, just before the P or R that closes it.
struct SettingBeforePart {
    PartSetting setting;
    auto operator<=>(const SettingBeforePart&) const = default;
};

// A Y or Z between notes of one part, which the whole part takes.
struct PartWideSetting {
    PartSetting setting;  // instrument or voiceMap
    int64_t voice;        // the voice that Y sets
    auto operator<=>(const PartWideSetting&) const = default;
};

// A J R or J S for an instrument that notes have already played.
struct RedefinedInstrument {
    int64_t instrument;  // 0..4 for A..E
    auto operator<=>(const RedefinedInstrument&) const = default;
};

// A plain note that another voice's accidental, earlier in the bar, changes.
struct AccidentalCarry {
    int64_t noteVoice;
    int64_t step;        // 0..6 for C..B
    int64_t semitones;   // what the accidental gives: -2 (double flat) to +2
    int64_t fromVoice;
    auto operator<=>(const AccidentalCarry&) const = default;
};

// After a replay, a note that is not struck: it has the pitch its voice had
// before the R, not the one the replay ends on.
struct UnstruckNote {
    int64_t voice;
    int64_t replayedPart;
    auto operator<=>(const UnstruckNote&) const = default;
};

// One alternative for each kind; compiler/Warnings.cpp gives each its name and words.
using WarningFacts = std::variant<UnevenBar, BarWord, RepeatNothing, UnplayedNotes, ModeCarry, OneSide, MixWrap,
                                  UnusedPart, UnusedInstrument, EndByte, NoDuration, LateKey, BarLength,
                                  SettingBeforePart, PartWideSetting, RedefinedInstrument, AccidentalCarry,
                                  UnstruckNote>;

struct ScoreWarning {
    TextMark at;
    WarningFacts facts;
    TextMark related{};  // a second place the warning names (line 0: none)

    bool operator==(const ScoreWarning&) const = default;
};
