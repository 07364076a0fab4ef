#pragma once
// The tokens of a score as the compiler read them: each note, rest, command
// and comment with the characters it took, in text order. The language
// server colours, hovers and completes from these kinds and spans, and the
// playground colours by the same kinds, so no tool has to know a second time
// how many characters a command reads.
//
//   kind     what the token is (one kind per command, and note, rest, comment)
//   command  the first character, upper-cased: the row of the command table
//            (compiler/CommandTable.h) that read it, or the note's first character
//   start    offset of that character in the score text
//   end      one past the last character read for the token; a line feed
//            inside a command is part of it, one after its last character is not
//   line     1-based line of `start`, counted as the compiler counts lines
//   column   1-based byte column of `start` in that line (a tab is one column)
//
// A repeat's later passes read the same characters again; the trace holds
// each token once, from its first pass. A failed compile traces the tokens
// before the one that failed.

#include <cstddef>
#include <cstdint>
#include <vector>

enum class TokenKind : uint8_t {
    note, rest, noteMode, duration,
    voice, key, shift, level, instrument, voiceMap, define, multiplier, tempo, options, transpose,
    bar, part, replay, repeatStart, repeatEnd, comment, stray,
};

struct TracedToken {
    TokenKind kind;
    uint8_t command;
    std::size_t start;
    std::size_t end;
    int64_t line;
    int64_t column;
};

using TokenTrace = std::vector<TracedToken>;
