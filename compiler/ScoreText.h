#pragma once
// The score text and the one cursor through which the compiler reads it.
// Characters come out upper-cased, line feeds are passed over and counted,
// and 0xFF marks the end. Positions are offsets into `text`.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "failure/Failure.h"

constexpr uint8_t kEndMarker = 0xFF;

struct ScoreText {
    std::vector<uint8_t> text;  // the loaded bytes, the appended line feed, then the 0xFF sentinel
    std::size_t end = 0;        // position of the sentinel
    std::size_t cursor = 0;     // next byte to read, from 0 to `end`
    std::size_t lineStart = 0;  // just after the last line feed that nextChar consumed
    int64_t lineNumber = 1;
};

// What the repeat command records at '(' and restores at ')'.
struct TextPosition {
    std::size_t cursor;
    std::size_t lineStart;
    int64_t lineNumber;
};

// Makes the ScoreText of bytes as they arrived from the file: appends the line
// feed that every loaded text ends with and the end sentinel after it.
ScoreText makeScoreText(std::vector<uint8_t> loaded);

// The next character, upper-cased; never a line feed; kEndMarker at the end.
uint8_t nextChar(ScoreText& score);
// The character at the cursor, upper-cased, a line feed as itself; kEndMarker at the end.
uint8_t peekChar(const ScoreText& score);
// Gives back the character that nextChar just returned (nothing at the start).
void ungetChar(ScoreText& score);
// 0 to 15 from 0-9 or A-F; compile error 2 otherwise. `read` says for whom.
uint8_t readHexDigit(ScoreText& score, ScoreRead read = ScoreRead::hexDigit);
// Two hex digits, high nibble first.
uint8_t readHexByte(ScoreText& score, ScoreRead read = ScoreRead::hexDigit);
// 0 to 4 from A-E; compile error 3 otherwise.
uint8_t readInstrumentLetter(ScoreText& score, ScoreRead read = ScoreRead::instrument);
// Ends the run with score error `number` at the cursor's line and column. The
// column is a plain byte count from the start of the line, so a tab is one
// column and the end of the text (cursor at lineStart) is column 0. `read`
// and `value` say what was being read and, where one character does not show
// it, the number found.
[[noreturn]] void compileError(const ScoreText& score, int number, ScoreRead read, int value = -1);

TextPosition markPosition(const ScoreText& score);
void returnToPosition(ScoreText& score, const TextPosition& position);
