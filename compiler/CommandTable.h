#pragma once
// The score language's commands, one row per command letter: how many
// characters its arguments take, what each of them is read as, the handler
// that carries it out, the words of what it expects when a read fails, and
// its one-line help. The compiler dispatches by it and words its errors from
// it; the language server cuts tokens, hovers and completes from it, and the
// playground colours by its kinds. Adding a command is one row here (with
// its ScoreRead and its handler) plus the editors' grammars.
//
// A character with no row is the start of a note or rest (0-9, A-G, +, -, $),
// or a blank the compiler passes over; anything else is error 2.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "compiler/TokenTrace.h"
#include "failure/Failure.h"

struct Compilation;

// How far a command reads past its letter, as a tool must know to find where
// its token ends without compiling (the compiler reads the same characters).
enum class ArgumentShape : uint8_t {
    none,           // * @ _ (
    oneCharacter,   // V L Y Z N O ) < >: one digit or letter
    signedDigit,    // U: an optional + or -, then a digit
    twoCharacters,  // K (count, sign), = (two hex digits), R (a part id)
    partId,         // P: two hex digits, or none when a blank follows the P
    definition,     // J: a letter and a kind, then nine digits after S or R, one after T
    durationMarks,  // W H Q I S T X: an optional :, then any number of dots
    barWord,        // M: the rest of the word, up to a space, tab or line feed
    restOfLine,     // /: up to the line feed
};

// What the command takes, for any failed read of one of its arguments. A few
// errors of a read say more than its shape (an id in use, a tempo that halves
// to 0): they have words of their own under their error number.
struct ReadWords {
    ScoreRead read;
    std::string_view expects;
    int otherNumber = 0;
    std::string_view otherExpects = {};
};

using CommandHandler = void (*)(Compilation& c, int value);

struct CommandRow {
    uint8_t letter;
    TokenKind kind;
    ArgumentShape shape;
    std::array<ReadWords, 2> reads;  // its arguments' reads in order; a row with one leaves the second's words empty
    CommandHandler handle;
    int value;                   // what the handler is given: a duration's units, a note mode, a shift's sign
    std::string_view signature;  // the command with its arguments as the guide writes them
    std::string_view help;       // its one-line summary, as the guide's command reference gives it
};

// The kinds of instrument definition after J and its letter.
struct DefinitionKind {
    uint8_t letter;  // S, R or T
    int digits;      // hex digits that follow it
    ReadWords read;
    std::string_view help;
};

// Every command, in the guide's order.
std::span<const CommandRow> commandTable();
// The row of `letter` (upper-cased), or null for a note, a blank or a stray character.
const CommandRow* commandRow(uint8_t letter);
// J's kinds, and the one named by `letter`, or null.
std::span<const DefinitionKind> definitionKinds();
const DefinitionKind* definitionKind(uint8_t letter);

// The help lines of the tokens that are not commands.
constexpr std::string_view kNoteHelp = "note: a note of the current duration";
constexpr std::string_view kRestHelp = "rest: silence of the current duration";

// What the compiler expected where the read `read` failed with error `number`:
// a command's argument, or a note's character.
std::string_view expectedWords(ScoreRead read, int number);
