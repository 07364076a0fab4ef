#pragma once
// The score cut into the notes and commands an editor points at: each with
// the characters the compiler reads for it (by the shapes of the command
// table), and the settings in force there in text order. Unlike the
// compiler's trace it goes on past an error, so that the rest of a broken
// score still has its tokens; the two agree on every token before it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/ScoreText.h"
#include "compiler/TokenTrace.h"


struct ScoreToken {
    TokenKind kind;
    std::size_t start;  // offsets in the score text; `end` is one past the last character
    std::size_t end;
    std::string text;   // the characters read, upper-cased, line feeds left out
    // In force where the token stands, in text order (a repeat's later passes
    // may see others):
    uint8_t duration;   // units, for notes and rests
    uint8_t noteMode;   // 0x00 up, 0x80 down, 0x60 fixed rate
    uint8_t voice;      // 0..4
};

std::vector<ScoreToken> scanScore(const ScoreText& score);

// The token that covers `offset`, or none.
const ScoreToken* tokenAt(const std::vector<ScoreToken>& tokens, std::size_t offset);
