/*
 * Cuts a score text into tokens in a single pass, and finds the token at an offset. scanScore
 * skips blanks and hands each first character to scanToken, which asks the command table before it
 * tries a rest or a note; what fits none of them becomes a stray token. The helpers share one
 * Scan: its cursor moves on as they take characters, and its duration, note mode and voice are
 * changed by commands for the tokens that follow.
 */
#include "lsp/ScoreTokens.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>

#include "compiler/CommandTable.h"
#include "lsp/CommandEffect.h"

namespace {

struct Scan {
    const ScoreText& score;
    std::size_t cursor = 0;
    std::vector<ScoreToken> tokens;
    uint8_t duration = 1;
    uint8_t noteMode = 0x00;
    uint8_t voice = 0;
    std::map<std::string, uint8_t> durations;  // units by duration text, as the compiler sets them
};

uint8_t upper(uint8_t c)
{
    return static_cast<uint8_t>(std::toupper(c));
}

// As the compiler's cursor: line feeds are passed over inside a command.
uint8_t peekPast(const Scan& scan)
{
    // An index of its own, so that looking ahead consumes nothing.
    std::size_t at = scan.cursor;
    while (at < scan.score.end && scan.score.text[at] == '\n') {
        ++at;
    }
    return at < scan.score.end ? upper(scan.score.text[at]) : kEndMarker;
}

// Unlike peekPast it sees a line feed, as needed for arguments that a line feed ends.
uint8_t peekHere(const Scan& scan)
{
    return scan.cursor < scan.score.end ? upper(scan.score.text[scan.cursor]) : kEndMarker;
}

void take(Scan& scan, std::string& text)
{
    while (scan.cursor < scan.score.end && scan.score.text[scan.cursor] == '\n') {
        ++scan.cursor;
    }
    if (scan.cursor < scan.score.end) {
        text.push_back(static_cast<char>(upper(scan.score.text[scan.cursor++])));
    }
}

bool takeIf(Scan& scan, std::string& text, std::string_view allowed)
{
    // The cursor moves only on a match, so line feeds after the last argument stay unread and
    // outside the token.
    const uint8_t c = peekPast(scan);
    if (c == kEndMarker || allowed.find(static_cast<char>(c)) == std::string_view::npos) {
        return false;
    }
    take(scan, text);
    return true;
}

void takeCount(Scan& scan, std::string& text, int count)
{
    // Blanks count as characters here. At the end of the score the token simply stays shorter than
    // its shape asks.
    for (int i = 0; i < count && peekPast(scan) != kEndMarker; ++i) {
        take(scan, text);
    }
}

constexpr std::string_view kArticulations = "'\",;";

// Takes an optional step after + or -, then up to two accidentals, then one articulation. -3##' is
// taken whole, while in C### the third # is left for the next token.
void scanNote(Scan& scan, std::string& text, uint8_t first)
{
    if (first == '$') {
        takeIf(scan, text, kArticulations);
        return;
    }
    if (first == '+' || first == '-') {
        takeIf(scan, text, "0123456789ABCDEFG");
    }
    if (takeIf(scan, text, "#%&")) {
        takeIf(scan, text, "#%&");
    }
    takeIf(scan, text, kArticulations);
}

// Reads the arguments of the command `first`, as many characters as its
// row's shape says the compiler reads, and notes the settings that later
// tokens need.
void scanArguments(Scan& scan, std::string& text, ArgumentShape shape)
{
    switch (shape) {
    case ArgumentShape::none:
        break;
    case ArgumentShape::oneCharacter:
        takeCount(scan, text, 1);
        break;
    case ArgumentShape::signedDigit:
        takeIf(scan, text, "+-");
        takeCount(scan, text, 1);
        break;
    case ArgumentShape::twoCharacters:
        takeCount(scan, text, 2);
        break;
    case ArgumentShape::partId:
        // A blank right after the command means a part without an id. peekPast would skip a line
        // feed here and take the id from the next line.
        if (peekHere(scan) != ' ' && peekHere(scan) != '\t' && peekHere(scan) != '\n') {
            takeCount(scan, text, 2);
        }
        break;
    case ArgumentShape::definition: {
        takeCount(scan, text, 2);
        // The size is 3 only when both the letter and the kind were there. An unknown kind takes
        // no digits, and scanning goes on right behind it.
        const DefinitionKind* kind = text.size() == 3 ? definitionKind(static_cast<uint8_t>(text[2])) : nullptr;
        if (kind != nullptr) {
            takeCount(scan, text, kind->digits);
        }
        break;
    }
    case ArgumentShape::durationMarks:
        takeIf(scan, text, ":");
        while (takeIf(scan, text, ".")) {
        }
        break;
    case ArgumentShape::barWord:
        while (peekHere(scan) != ' ' && peekHere(scan) != '\t' && peekHere(scan) != '\n' &&
               peekHere(scan) != kEndMarker) {
            text.push_back(static_cast<char>(upper(scan.score.text[scan.cursor++])));
        }
        break;
    case ArgumentShape::restOfLine:
        while (peekHere(scan) != '\n' && peekHere(scan) != kEndMarker) {
            // Kept as typed, without upper. The line feed is left for scanScore to skip.
            text.push_back(static_cast<char>(scan.score.text[scan.cursor++]));
        }
        break;
    }
}

// What the token changes of the settings that later tokens are shown with.
void noteSettings(Scan& scan, const CommandRow& row, const std::string& text)
{
    switch (row.kind) {
    case TokenKind::bar:
    case TokenKind::part:
    case TokenKind::replay:
        scan.voice = 0;
        break;
    case TokenKind::voice:
        if (text.size() == 2 && text[1] >= '1' && text[1] <= '5') {
            // The digits 1 to 5 become 0 to 4; other text leaves the voice as it was.
            scan.voice = static_cast<uint8_t>(text[1] - '1');
        }
        break;
    case TokenKind::noteMode:
        scan.noteMode = static_cast<uint8_t>(row.value);
        break;
    case TokenKind::duration: {
        auto known = scan.durations.find(text);
        // Equal duration texts are evaluated once per scan and found in the map afterwards.
        if (known == scan.durations.end()) {
            const CommandEffect effect = evaluateCommand(text);
            known = scan.durations.emplace(text, effect.failure ? scan.duration : effect.settings.duration).first;
        }
        scan.duration = known->second;
        break;
    }
    default:
        break;
    }
}

TokenKind scanToken(Scan& scan, std::string& text, uint8_t first)
{
    // The table comes first, so a character with a row there is a command even if it lies in a
    // range that notes use.
    if (const CommandRow* row = commandRow(first)) {
        scanArguments(scan, text, row->shape);
        noteSettings(scan, *row, text);
        return row->kind;
    }
    if (first == '$') {
        scanNote(scan, text, first);
        return TokenKind::rest;
    }
    if (first == '+' || first == '-' || (first >= '0' && first <= '9') || (first >= 'A' && first <= 'G')) {
        scanNote(scan, text, first);
        return TokenKind::note;
    }
    return TokenKind::stray;
}

}  // namespace

std::vector<ScoreToken> scanScore(const ScoreText& score)
{
    Scan scan{score, 0, {}, 1, 0x00, 0, {}};
    while (scan.cursor < score.end) {
        const uint8_t c = upper(score.text[scan.cursor]);
        if (c == kEndMarker) {
            break;  // a 0xFF inside the text ends the score for the compiler too
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++scan.cursor;
            continue;
        }
        // At least this character is consumed on each pass, so the loop ends whatever the text
        // holds.
        const std::size_t start = scan.cursor++;
        // The settings are copied before scanToken runs, so a command that changes one still
        // carries the value from before it.
        ScoreToken token{TokenKind::stray, start, start, std::string(1, static_cast<char>(c)), scan.duration,
                         scan.noteMode, scan.voice};
        token.kind = scanToken(scan, token.text, c);
        token.end = scan.cursor;
        scan.tokens.push_back(std::move(token));
    }
    return std::move(scan.tokens);
}

const ScoreToken* tokenAt(const std::vector<ScoreToken>& tokens, std::size_t offset)
{
    // Finds the first token that starts after the offset; the one before it is the only candidate,
    // which needs tokens in order of start. With tokens over 0 to 2 and 3 to 5 (ends excluded),
    // offset 2 leads to the first, whose end is 2, so nothing covers it. The result points into
    // the vector and is good only while that stays unchanged.
    const auto after = std::upper_bound(tokens.begin(), tokens.end(), offset,
                                        [](std::size_t at, const ScoreToken& token) { return at < token.start; });
    if (after == tokens.begin()) {
        return nullptr;
    }
    const ScoreToken& token = *(after - 1);
    return offset < token.end ? &token : nullptr;
}
