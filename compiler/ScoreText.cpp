#include "compiler/ScoreText.h"

#include "failure/Failure.h"

namespace {

constexpr uint8_t kLineFeed = 0x0A;

uint8_t upperCase(uint8_t c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 0x20) : c;
}

}  // namespace

void compileError(const ScoreText& score, int number, ScoreRead read, int value)
{
    const auto column = static_cast<int64_t>(score.cursor - score.lineStart);
    throw CompileFailure{number, score.lineNumber, column, score.lineStart, score.cursor, read, value};
}

ScoreText makeScoreText(std::vector<uint8_t> loaded)
{
    ScoreText score;
    // A loader leaves room for the two bytes; anyone else pays one exact copy
    // rather than a buffer twice the text's size.
    loaded.reserve(loaded.size() + 2);
    score.text = std::move(loaded);
    score.text.push_back(kLineFeed);
    score.text.push_back(kEndMarker);
    score.end = score.text.size() - 1;
    return score;
}

uint8_t nextChar(ScoreText& score)
{
    // Every line break goes through here, so this is the only place that counts lines.
    while (score.cursor < score.end) {
        const uint8_t c = score.text[score.cursor++];
        if (c != kLineFeed) {
            return upperCase(c);
        }
        ++score.lineNumber;
        score.lineStart = score.cursor;
    }
    return kEndMarker;
}

uint8_t peekChar(const ScoreText& score)
{
    return score.cursor < score.end ? upperCase(score.text[score.cursor]) : kEndMarker;
}

void ungetChar(ScoreText& score)
{
    // After the end marker this steps back onto the final line feed, which the
    // next nextChar counts once more: stored scores report such errors one line lower.
    if (score.cursor > 0) {
        --score.cursor;
    }
}

uint8_t readHexDigit(ScoreText& score, ScoreRead read)
{
    const uint8_t c = nextChar(score);
    if (c >= '0' && c <= '9') {
        return static_cast<uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<uint8_t>(c - 'A' + 10);
    }
    compileError(score, 2, read);
}

uint8_t readHexByte(ScoreText& score, ScoreRead read)
{
    const uint8_t high = readHexDigit(score, read);
    const uint8_t low = readHexDigit(score, read);
    return static_cast<uint8_t>(high * 16 + low);
}

uint8_t readInstrumentLetter(ScoreText& score, ScoreRead read)
{
    const auto letter = static_cast<uint8_t>(nextChar(score) - 'A');
    if (letter < 5) {
        return letter;
    }
    compileError(score, 3, read);
}

TextPosition markPosition(const ScoreText& score)
{
    return {score.cursor, score.lineStart, score.lineNumber};
}

void returnToPosition(ScoreText& score, const TextPosition& position)
{
    score.cursor = position.cursor;
    score.lineStart = position.lineStart;
    score.lineNumber = position.lineNumber;
}
