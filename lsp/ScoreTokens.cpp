#include "lsp/ScoreTokens.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>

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
    std::size_t at = scan.cursor;
    while (at < scan.score.end && scan.score.text[at] == '\n') {
        ++at;
    }
    return at < scan.score.end ? upper(scan.score.text[at]) : kEndMarker;
}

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
    const uint8_t c = peekPast(scan);
    if (c == kEndMarker || allowed.find(static_cast<char>(c)) == std::string_view::npos) {
        return false;
    }
    take(scan, text);
    return true;
}

void takeCount(Scan& scan, std::string& text, int count)
{
    for (int i = 0; i < count && peekPast(scan) != kEndMarker; ++i) {
        take(scan, text);
    }
}

constexpr std::string_view kHex = "0123456789ABCDEF";
constexpr std::string_view kArticulations = "'\",;";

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

// Reads the arguments of the command `first`, as many characters as the
// compiler reads for it, and notes the settings that later tokens need.
TokenKind scanCommand(Scan& scan, std::string& text, uint8_t first)
{
    switch (first) {
    case '/':
        while (peekHere(scan) != '\n' && peekHere(scan) != kEndMarker) {
            text.push_back(static_cast<char>(scan.score.text[scan.cursor++]));
        }
        return TokenKind::comment;
    case 'M':
        while (peekHere(scan) != ' ' && peekHere(scan) != '\t' && peekHere(scan) != '\n' &&
               peekHere(scan) != kEndMarker) {
            text.push_back(static_cast<char>(upper(scan.score.text[scan.cursor++])));
        }
        scan.voice = 0;
        return TokenKind::bar;
    case 'P':
        if (peekHere(scan) != ' ' && peekHere(scan) != '\t' && peekHere(scan) != '\n') {
            takeCount(scan, text, 2);
        }
        scan.voice = 0;
        return TokenKind::part;
    case 'R':
        takeCount(scan, text, 2);
        scan.voice = 0;
        return TokenKind::replay;
    case '(':
        return TokenKind::repeatStart;
    case ')':
        takeCount(scan, text, 1);
        return TokenKind::repeatEnd;
    case 'V':
        takeCount(scan, text, 1);
        if (text.size() == 2 && text[1] >= '1' && text[1] <= '5') {
            scan.voice = static_cast<uint8_t>(text[1] - '1');
        }
        return TokenKind::voice;
    case 'K':
        takeCount(scan, text, 2);
        return TokenKind::key;
    case 'U':
        takeIf(scan, text, "+-");
        takeCount(scan, text, 1);
        return TokenKind::shift;
    case 'L':
        takeCount(scan, text, 1);
        return TokenKind::level;
    case 'Y':
        takeCount(scan, text, 1);
        return TokenKind::instrument;
    case 'Z':
        takeCount(scan, text, 1);
        return TokenKind::voiceMap;
    case 'N':
        takeCount(scan, text, 1);
        return TokenKind::multiplier;
    case 'O':
        takeCount(scan, text, 1);
        return TokenKind::options;
    case '<':
    case '>':
        takeCount(scan, text, 1);
        return TokenKind::transpose;
    case '=':
        takeCount(scan, text, 2);
        return TokenKind::tempo;
    case 'J':
        takeCount(scan, text, 2);
        if (text.size() == 3 && (text[2] == 'R' || text[2] == 'S')) {
            takeCount(scan, text, 9);
        } else if (text.size() == 3 && text[2] == 'T') {
            takeCount(scan, text, 1);
        }
        return TokenKind::define;
    case 'W': case 'H': case 'Q': case 'I': case 'S': case 'T': case 'X': {
        takeIf(scan, text, ":");
        while (takeIf(scan, text, ".")) {
        }
        auto known = scan.durations.find(text);
        if (known == scan.durations.end()) {
            const CommandEffect effect = evaluateCommand(text);
            known = scan.durations.emplace(text, effect.failure ? scan.duration : effect.state.duration).first;
        }
        scan.duration = known->second;
        return TokenKind::duration;
    }
    case '*':
    case '@':
    case '_':
        scan.noteMode = first == '*' ? 0x00 : first == '@' ? 0x80 : 0x60;
        return TokenKind::noteMode;
    default:
        break;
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
        const std::size_t start = scan.cursor++;
        ScoreToken token{TokenKind::stray, start, start, std::string(1, static_cast<char>(c)), scan.duration,
                         scan.noteMode, scan.voice};
        token.kind = scanCommand(scan, token.text, c);
        token.end = scan.cursor;
        scan.tokens.push_back(std::move(token));
    }
    return std::move(scan.tokens);
}

const ScoreToken* tokenAt(const std::vector<ScoreToken>& tokens, std::size_t offset)
{
    const auto after = std::upper_bound(tokens.begin(), tokens.end(), offset,
                                        [](std::size_t at, const ScoreToken& token) { return at < token.start; });
    if (after == tokens.begin()) {
        return nullptr;
    }
    const ScoreToken& token = *(after - 1);
    return offset < token.end ? &token : nullptr;
}
