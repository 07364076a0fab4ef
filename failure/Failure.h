#pragma once
// What ends a run before its normal end. Raised where the fault is met; only
// each program's main decides what the user sees of it (the player's exit
// line, the tool's message), so every layer below may throw and none prints.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

// The run ends with `code`: 1 command line or score file, 2 memory, 4 output.
// `reason` is one line for standard error; empty when there is nothing to add.
struct ExitRequest {
    int code;
    std::string reason;
};

// What the compiler was reading when it met an error, so that a front end can
// say what the command takes. The player reports only the number.
enum class ScoreRead : uint8_t {
    hexDigit,        // a digit read with no more particular meaning
    noteStart,       // a character that is neither command nor note
    noteStep,        // the step after a + or - prefix
    stepG,           // G where only an upward note may stand
    voice,           // V
    keyCount,        // K's count
    keySign,         // K's # or &
    voiceShift,      // U
    level,           // L
    instrument,      // Y's letter
    voiceMapRow,     // Z
    defineLetter,    // J's letter
    defineKind,      // J letter then R, S or T
    harmonics,       // J letter S's nine digits
    noise,           // J letter R's nine digits
    decay,           // J letter T's digit
    tickMultiplier,  // N
    tempo,           // =
    options,         // O
    repeatCount,     // )
    semitoneDown,    // <
    semitoneUp,      // >
    partId,          // P
    replayId,        // R
    duration,        // a duration letter with its : and dots
};

// An error in the score at a line and column of the text. `lineStart` and
// `cursor` are offsets into the loaded text, so that a tool can show the line
// in which the error stands. Lines and columns are 64-bit: a text may be longer
// than 2^31 lines or bytes.
struct CompileFailure {
    int number;
    int64_t lineNumber;
    int64_t column;
    std::size_t lineStart;
    std::size_t cursor;
    ScoreRead read = ScoreRead::hexDigit;
    int value = -1;  // the number found where one character does not say it (a tempo, an id, a length)
};

[[noreturn]] inline void exitWith(int code, std::string reason = {})
{
    throw ExitRequest{code, std::move(reason)};
}
