#pragma once
// A warning about a score that compiles but may not play what was meant. The
// compiler and the mix check record the facts; a front end words them and
// decides which to show. Recording one never changes a compiled byte.

#include <array>
#include <cstdint>

// What was found, and what `values` hold for it.
enum class WarningKind : uint8_t {
    unevenBar,         // {shorter voice 0..4, longest voice 0..4, units shorter}
    barWord,           // {bytes of the word that the M passed over}
    unclosedRepeat,    // {}
    replacedRepeat,    // {}: a ( while another is open
    strayRepeatEnd,    // {}
    unplayedNotes,     // {id of the part replayed}
    modeCarry,         // {mode character, voice 0..4 that set it, 1 when it crossed a bar line}
    oneSide,           // {0 left or 1 right, mask of the sounding channels, voice map row at the end}
    mixWrap,           // {first bar, last bar, 0 left or 1 right, peak sum, frames that wrap}
    unusedPart,        // {part id}
    unusedInstrument,  // {instrument 0..4}
};

// A place in the score text: line from 1, column from 1 as the cursor counts
// bytes; column 0 is the end of the text, as for an error found there.
struct TextMark {
    int64_t line = 0;
    int64_t column = 0;

    bool operator==(const TextMark&) const = default;
};

struct ScoreWarning {
    WarningKind kind;
    TextMark at;
    std::array<int64_t, 5> values{};
    TextMark related{};  // a second place the warning names (line 0: none)

    bool operator==(const ScoreWarning&) const = default;
};
