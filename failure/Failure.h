#pragma once
// What ends a run before its normal end. Raised where the fault is met; only
// each program's main decides what the user sees of it (the player's exit
// line, the tool's message), so every layer below may throw and none prints.
//
// The one convention below the programs: a fault that ends the run is thrown
// as one of these typed failures, never returned as an empty-on-success
// string or a flag beside a message. A layer that can go on after a fault
// (the compiler for the tools, which show a broken score) hands back a value
// that holds the failure instead (CompileResult). No layer adds the program's
// name: each main adds it once, with failureText.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// The run ends with `code`: 1 command line or score file, 2 memory, 4 output.
// `reason` is one line for standard error, without the program's name;
// empty when there is nothing to add. A `report` is lines already in the
// editors' form (file:line:column: ...), which main prints as they are.
struct ExitRequest {
    int code;
    std::string reason;
    bool report = false;
};

// What main writes to standard error for `request`, without the line's end:
// "program: reason", a report as it is, or nothing.
inline std::string failureText(std::string_view program, const ExitRequest& request)
{
    if (request.reason.empty() || request.report) {
        return request.reason;
    }
    return std::string(program) + ": " + request.reason;
}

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
