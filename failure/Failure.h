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
};

[[noreturn]] inline void exitWith(int code, std::string reason = {})
{
    throw ExitRequest{code, std::move(reason)};
}
