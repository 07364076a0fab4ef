#include "compiler/CompileErrors.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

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
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// The character that the failing read returned, as the score has it (not
// upper-cased), or the end of the score.
std::string foundText(const ScoreText& score, const CompileFailure& failure)
{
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
    if (c < 0x20 || c == 0x7F) {
        return "the byte 0x" + hexByte(c);
    }
    std::string character(1, static_cast<char>(c));
    for (std::size_t i = at + 1; c >= 0x80 && i < score.end && (score.text[i] & 0xC0) == 0x80; ++i) {
        character.push_back(static_cast<char>(score.text[i]));
    }
    return "'" + character + "'";
}

uint8_t foundChar(const ScoreText& score, const CompileFailure& failure)
{
    return failure.column == 0 || failure.cursor == 0 ? kEndMarker : score.text[failure.cursor - 1];
}

// What each command takes, for any error of its reading.
std::string expected(const CompileFailure& failure)
{
    switch (failure.read) {
    case ScoreRead::hexDigit:
        return "expected a hexadecimal digit (0-9 or A-F)";
    case ScoreRead::noteStart:
        return "expected a note, a rest or a command";
    case ScoreRead::noteStep:
        return "a + or - before a note takes a scale step (0-9 or A-F, or G after +)";
    case ScoreRead::stepG:
        return "G (step 16) counts only upward: it is a note in up mode or after +, not in down or fixed-rate mode "
               "or after -";
    case ScoreRead::voice:
        return "V takes a voice number 1-5";
    case ScoreRead::keyCount:
        return "K takes a count 0-7 and then # or &";
    case ScoreRead::keySign:
        return "K takes # (sharps) or & (flats) after its count";
    case ScoreRead::voiceShift:
        return "U takes an optional + or - and a digit 0-F";
    case ScoreRead::level:
        return "L takes a level digit 0-F";
    case ScoreRead::instrument:
        return "Y takes an instrument letter A-E";
    case ScoreRead::voiceMapRow:
        return "Z takes a voice map row 0-9";
    case ScoreRead::defineLetter:
        return "J takes an instrument letter A-E";
    case ScoreRead::defineKind:
        return "J and its letter take S (harmonics), R (noise) or T (decay)";
    case ScoreRead::harmonics:
        return "J...S takes nine hex digits: eight harmonic strengths and a level";
    case ScoreRead::noise:
        return "J...R takes nine hex digits: four of seed, four of mask and a level";
    case ScoreRead::decay:
        return "J...T takes a decay digit 0-F";
    case ScoreRead::tickMultiplier:
        return "N takes H, Q, I, S or T";
    case ScoreRead::tempo:
        return failure.number == 3 ? "= takes a tempo 02-FF, which is halved and may not become 0"
                                   : "= takes a tempo of two hex digits, 02-FF";
    case ScoreRead::options:
        return "O takes an option digit 0-F";
    case ScoreRead::repeatCount:
        return ") takes a repeat count 0-F";
    case ScoreRead::semitoneDown:
        return "< takes a semitone count 0-F";
    case ScoreRead::semitoneUp:
        return "> takes a semitone count 0-F";
    case ScoreRead::partId:
        return failure.number == 4 ? "P takes an id that no earlier part has"
                                   : "P takes a part id of two hex digits, or a space for an anonymous part";
    case ScoreRead::replayId:
        return failure.number == 4 ? "R takes the id of an earlier part" : "R takes a part id of two hex digits";
    case ScoreRead::duration:
        return "a duration may be at most 255 units with its : and dots";
    }
    return "error in the score";
}

bool isAnyOf(uint8_t c, std::string_view set)
{
    return set.find(static_cast<char>(c)) != std::string_view::npos;
}

// The word of letters around the character at `at`, if the error stands in one.
std::string_view letterWord(const ScoreText& score, std::size_t at)
{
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
    return {reinterpret_cast<const char*>(score.text.data()) + start, end - start};
}

}  // namespace

std::string compileErrorMessage(const ScoreText& score, const CompileFailure& failure)
{
    if (failure.read == ScoreRead::stepG) {
        return expected(failure);
    }
    std::string found = foundText(score, failure);
    if (failure.value >= 0) {
        switch (failure.read) {
        case ScoreRead::tempo:
            found = hexByte(failure.value);
            break;
        case ScoreRead::partId:
            return expected(failure) + ", found " + hexByte(failure.value) + ", which part " + hexByte(failure.value) +
                   " already has";
        case ScoreRead::replayId:
            if (failure.value == 0) {
                return expected(failure) + ", found 00: anonymous parts cannot be replayed";
            }
            return expected(failure) + ", found " + hexByte(failure.value) + ", which no earlier part has";
        case ScoreRead::duration:
            return expected(failure) + ", found " + std::to_string(failure.value);
        default:
            break;
        }
    }
    return expected(failure) + ", found " + found;
}

std::vector<ErrorNote> compileErrorNotes(const ScoreText& score, const CompileFailure& failure,
                                         const std::vector<ScoreWarning>& warnings)
{
    std::vector<ErrorNote> notes;
    const TextMark here{failure.lineNumber, failure.column};
    const uint8_t found = foundChar(score, failure);

    // A bar word on this line that began with the / of a comment.
    for (const ScoreWarning& warning : warnings) {
        const std::size_t word = failure.lineStart + static_cast<std::size_t>(warning.at.column - 1);
        if (std::holds_alternative<BarWord>(warning.facts) && warning.at.line == failure.lineNumber && failure.column > 0 &&
            warning.at.column < failure.column && word < score.end && score.text[word] == '/') {
            notes.push_back({warning.at, "the M before it passes over its word, '/' included, so the comment after "
                                         "it is read as notes and commands; leave a space between M and /"});
            return notes;
        }
    }

    const bool takesDigits = failure.read != ScoreRead::noteStart && failure.read != ScoreRead::noteStep &&
                             failure.read != ScoreRead::stepG && failure.read != ScoreRead::duration;
    if (failure.read == ScoreRead::noteStart && isAnyOf(found, "#%&")) {
        notes.push_back({here, "an accidental follows its note directly, with no space: 5#, not 5 #"});
    } else if (failure.read == ScoreRead::noteStart && isAnyOf(found, "'\",;")) {
        notes.push_back({here, "an articulation follows its note or accidental directly, and one note takes only one"});
    } else if (failure.read == ScoreRead::noteStart && isAnyOf(found, ".:")) {
        notes.push_back({here, "dots and : follow their duration letter directly: Q., not Q ."});
    } else if (takesDigits && failure.number == 2 && isAnyOf(found, " \t")) {
        notes.push_back({here, "a command takes its digits directly, with no space between: V2, not V 2"});
    } else if (failure.read == ScoreRead::partId && failure.number == 2 && found != kEndMarker) {
        notes.push_back({here, "a P without an id needs a space after it: P V2, not PV2"});
    } else if (failure.column > 0) {
        const std::string_view word = letterWord(score, failure.cursor - 1);
        const bool lowerCase = std::any_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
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
    if (mark.column <= 0 || mark.line < 1 || static_cast<std::size_t>(mark.line) > lineStarts.size()) {
        return endPlace(score, score.end);
    }
    return {mark.line, mark.column, lineStarts[static_cast<std::size_t>(mark.line - 1)]};
}
