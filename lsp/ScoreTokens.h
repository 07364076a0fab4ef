#pragma once
// The score cut into the notes and commands an editor points at: each with
// the characters the compiler reads for it, and the settings in force there
// in text order. The compiler decides what the score means; this only finds
// where each note and command stands, for hover and navigation.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/ScoreText.h"

enum class TokenKind {
    note, rest, noteMode, duration,
    voice, key, shift, level, instrument, voiceMap, define, multiplier, tempo, options, transpose,
    bar, part, replay, repeatStart, repeatEnd, comment, stray,
};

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
