/*
 * Turns a CompileFailure into what a user sees: a message, a hint about a likely cause, and a
 * place in the text. The message joins the command table's words for the failed read with what was
 * found there. The failure's cursor stands just after the character at fault, so the code looks at
 * cursor - 1. A column of 0 means that nothing was read on the reported line; the message then
 * speaks of the end of the score, and the place is searched backwards from the cursor. Score and
 * failure are read and not changed.
 */
#include "compiler/CompileErrors.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "compiler/CommandTable.h"

namespace {

constexpr uint8_t kLineFeed = 0x0A;

// Just after the last character before `cursor`, skipping the line feeds that
// led to the end: where an editor can show the end of the text.
ErrorPlace endPlace(const ScoreText& score, std::size_t cursor)
{
    std::size_t last = std::min(cursor, score.text.size());
    while (last > 0 && score.text[last - 1] == kLineFeed) {
        --last;
    }
    std::size_t lineStart = last;
    int64_t line = 1;
    while (lineStart > 0 && score.text[lineStart - 1] != kLineFeed) {
        --lineStart;
    }
    for (std::size_t i = 0; i < lineStart; ++i) {
        line += score.text[i] == kLineFeed ? 1 : 0;
    }
    return {line, static_cast<int64_t>(last - lineStart) + 1, lineStart};
}

std::string hexByte(int value)
{
    // Room for two digits and the closing zero; the mask keeps the value to two digits.
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// The character that the failing read returned, as the score has it (not
// upper-cased), or the end of the score.
std::string foundText(const ScoreText& score, const CompileFailure& failure)
{
    // These tests come before the subtraction and the text access below: a cursor of 0 would wrap
    // round, and one beyond the end has no character of the score before it.
    if (failure.column == 0 || failure.cursor == 0 || failure.cursor > score.end) {
        return "the end of the score";
    }
    const std::size_t at = failure.cursor - 1;
    const uint8_t c = score.text[at];
    switch (c) {
    case kEndMarker:
        return "the end of the score (a byte 0xFF)";
    case ' ':
        return "a space";
    case '\t':
        return "a tab";
    case '\r':
        return "a carriage return";
    default:
        break;
    }
    // Control characters would be invisible or upset the terminal, so they are shown by their
    // number.
    if (c < 0x20 || c == 0x7F) {
        return "the byte 0x" + hexByte(c);
    }
    std::string character(1, static_cast<char>(c));
    // The compiler reads bytes, so it fails at the first byte of a UTF-8 character. The bytes of
    // the form 10xxxxxx that follow are added, so that é, which is C3 A9, is quoted whole.
    for (std::size_t i = at + 1; c >= 0x80 && i < score.end && (score.text[i] & 0xC0) == 0x80; ++i) {
        character.push_back(static_cast<char>(score.text[i]));
    }
    return "'" + character + "'";
}

// The end marker stands for "no character", so the hints that look for punctuation or blanks do
// not apply to it.
uint8_t foundChar(const ScoreText& score, const CompileFailure& failure)
{
    return failure.column == 0 || failure.cursor == 0 ? kEndMarker : score.text[failure.cursor - 1];
}

// What the command takes, for any error of its reading: the words of its row.
std::string expected(const CompileFailure& failure)
{
    return std::string(expectedWords(failure.read, failure.number));
}

bool isAnyOf(uint8_t c, std::string_view set)
{
    return set.find(static_cast<char>(c)) != std::string_view::npos;
}

// The word of letters around the character at `at`, if the error stands in one.
std::string_view letterWord(const ScoreText& score, std::size_t at)
{
    // Counts ASCII letters alone, so an accented letter ends the word.
    auto isLetter = [&](std::size_t i) {
        const uint8_t c = score.text[i];
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    if (at >= score.end || !isLetter(at)) {
        return {};
    }
    std::size_t start = at;
    std::size_t end = at + 1;
    while (start > 0 && isLetter(start - 1)) {
        --start;
    }
    while (end < score.end && isLetter(end)) {
        ++end;
    }
    // A view into the score's own text, valid as long as that text is; a caller that keeps the
    // word must copy it.
    return {reinterpret_cast<const char*>(score.text.data()) + start, end - start};
}

}  // namespace

std::string compileErrorMessage(const ScoreText& score, const CompileFailure& failure)
{
    // The words for this read already name the character and explain it, so nothing is added about
    // what was found.
    if (failure.read == ScoreRead::stepG) {
        return expected(failure);
    }
    std::string found = foundText(score, failure);
    // A value of 0 or more means that the argument was read but refused. The value then tells more
    // than the last character: =01 is reported as 01, not as '1'.
    if (failure.value >= 0) {
        switch (failure.read) {
        case ScoreRead::tempo:
            found = hexByte(failure.value);
            break;
        case ScoreRead::partId:
            return expected(failure) + ", found " + hexByte(failure.value) + ", which part " + hexByte(failure.value) +
                   " already has";
        case ScoreRead::replayId:
            // 00 gets its own explanation, since the usual ending would suggest that an earlier
            // part could have that id.
            if (failure.value == 0) {
                return expected(failure) + ", found 00: anonymous parts cannot be replayed";
            }
            return expected(failure) + ", found " + hexByte(failure.value) + ", which no earlier part has";
        case ScoreRead::duration:
            // Written in decimal, like the limit of 255 units in the expected words.
            return expected(failure) + ", found " + std::to_string(failure.value);
        default:
            break;
        }
    }
    return expected(failure) + ", found " + found;
}

// Gives one note at most, for the first cause that fits, so the order of the tests decides: the
// special cases that explain a whole file or line come first, and the general hint about words
// comes last.
std::vector<ErrorNote> compileErrorNotes(const ScoreText& score, const CompileFailure& failure,
                                         const std::vector<ScoreWarning>& warnings)
{
    std::vector<ErrorNote> notes;
    const TextMark here{failure.lineNumber, failure.column};
    const uint8_t found = foundChar(score, failure);

    // A text in UTF-16 with its big-endian mark fails at its first byte (the
    // little-endian one ends the score, which a warning says).
    if (failure.cursor == 1 && score.end > 1 && score.text[0] == 0xFE && score.text[1] == 0xFF) {
        notes.push_back({here, "the file starts with the byte-order mark of UTF-16 (FE FF); save the score as UTF-8 "
                               "or ASCII"});
        return notes;
    }

    // A bar word on this line that began with the / of a comment.
    for (const ScoreWarning& warning : warnings) {
        // Columns count from 1. The offset uses the line start of the failure, so it means
        // something just for a warning on the same line; the condition tests that before it looks
        // at the text.
        const std::size_t word = failure.lineStart + static_cast<std::size_t>(warning.at.column - 1);
        if (std::holds_alternative<BarWord>(warning.facts) && warning.at.line == failure.lineNumber && failure.column > 0 &&
            warning.at.column < failure.column && word < score.end && score.text[word] == '/') {
            notes.push_back({warning.at, "the M before it passes over its word, '/' included, so the comment after "
                                         "it is read as notes and commands; leave a space between M and /"});
            return notes;
        }
    }

    // True for any read but the four named, so it also covers arguments that are letters, such as
    // Y's instrument.
    const bool takesDigits = failure.read != ScoreRead::noteStart && failure.read != ScoreRead::noteStep &&
                             failure.read != ScoreRead::stepG && failure.read != ScoreRead::duration;
    if (failure.read == ScoreRead::noteStart && isAnyOf(found, "#%&")) {
        notes.push_back({here, "an accidental follows its note directly, with no space: 5#, not 5 #"});
    } else if (failure.read == ScoreRead::noteStart && isAnyOf(found, "'\",;")) {
        notes.push_back({here, "an articulation follows its note or accidental directly, and one note takes only one"});
    } else if (failure.read == ScoreRead::noteStart && isAnyOf(found, ".:")) {
        notes.push_back({here, "dots and : follow their duration letter directly: Q., not Q ."});
    } else if (takesDigits && failure.number == 2 && isAnyOf(found, " \t")) {
        // Stands before the test for P, so an id broken by a blank, as in "P1 ", gets this hint,
        // and the next one is left for other characters, as in PV2.
        notes.push_back({here, "a command takes its digits directly, with no space between: V2, not V 2"});
    } else if (failure.read == ScoreRead::partId && failure.number == 2 && found != kEndMarker) {
        notes.push_back({here, "a P without an id needs a space after it: P V2, not PV2"});
    } else if (failure.column > 0) {
        const std::string_view word = letterWord(score, failure.cursor - 1);
        const bool lowerCase = std::any_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        // Three letters with at least one in lower case look like prose, such as "Allegro". A run
        // of capitals may well be meant as commands and notes, so it gets no hint.
        if (word.size() >= 3 && lowerCase) {
            notes.push_back({here, "'" + std::string(word) +
                                       "' is read as notes and commands, letter by letter; a comment starts with /"});
        }
    }
    return notes;
}

ErrorPlace errorPlace(const ScoreText& score, const CompileFailure& failure)
{
    if (failure.column > 0) {
        return {failure.lineNumber, failure.column, failure.lineStart};
    }
    // Nothing was read on the reported line.
    return endPlace(score, failure.cursor);
}

// Entry i is the offset of line i + 1: "A", a line feed and "B" give 0 and 2. A score that ends in
// a line feed gets a last entry equal to its end.
std::vector<std::size_t> lineStartsOf(const ScoreText& score)
{
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < score.end; ++i) {
        if (score.text[i] == kLineFeed) {
            starts.push_back(i + 1);
        }
    }
    return starts;
}

ErrorPlace textPlace(const ScoreText& score, const std::vector<std::size_t>& lineStarts, TextMark mark)
{
    // A mark without a column, or with a line the score does not have, is placed at the end of the
    // text. Lines below 1 are refused before the cast, which would make a negative number huge.
    if (mark.column <= 0 || mark.line < 1 || static_cast<std::size_t>(mark.line) > lineStarts.size()) {
        return endPlace(score, score.end);
    }
    return {mark.line, mark.column, lineStarts[static_cast<std::size_t>(mark.line - 1)]};
}
