#include "render/ErrorFormat.h"

#include <algorithm>

namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kTab = 0x09;

bool isUtf8Continuation(uint8_t c)
{
    return (c & 0xC0) == 0x80;
}

}  // namespace

std::string compileErrorMessage(int number)
{
    switch (number) {
    case 2:
        return "expected a hexadecimal digit (0-9 or A-F) or a note";
    case 3:
        return "value out of range: voices are 1-5, instruments A-E, voice map rows 0-9, "
               "key signatures 0-7 followed by # or &, tempos 02-FF; J takes R, S or T and N takes H, Q, I, S or T";
    case 4:
        return "wrong part reference: P reuses the id of an earlier part, or R names 00 or an id that no earlier part has";
    case 6:
        return "duration too long: with its : and dots a duration may be at most 255 units";
    default:
        return "error in the score";
    }
}

ErrorPlace errorPlace(const ScoreText& score, const CompileFailure& failure)
{
    if (failure.column > 0) {
        return {failure.lineNumber, failure.column, failure.lineStart};
    }
    // Nothing was read on the reported line: point after the last character
    // before the cursor, skipping the line feeds that led to the end.
    std::size_t last = std::min(failure.cursor, score.text.size());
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

std::string formatCompileError(const std::string& scorePath, const ScoreText& score, const CompileFailure& failure)
{
    const ErrorPlace place = errorPlace(score, failure);
    std::string report = scorePath + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) +
                         ": error " + std::to_string(failure.number) + ": " + compileErrorMessage(failure.number) + "\n";

    // The line as it stands, up to its line feed or the end marker, where the
    // score ends for the compiler too. Control bytes become spaces so that a
    // stray carriage return cannot move the terminal's cursor.
    std::string source;
    std::string caret;
    const std::size_t caretAt = place.lineStart + static_cast<std::size_t>(place.column - 1);
    for (std::size_t i = place.lineStart; i < score.text.size(); ++i) {
        const uint8_t c = score.text[i];
        if (c == kLineFeed || c == kEndMarker) {
            break;
        }
        const bool control = c < 0x20 && c != kTab;
        source.push_back(control ? ' ' : static_cast<char>(c));
        // The caret line copies tabs and takes one space for each character
        // (not each byte of a multi-byte one), so the caret stays under it.
        if (i < caretAt && !isUtf8Continuation(c)) {
            caret.push_back(c == kTab ? '\t' : ' ');
        }
    }
    for (std::size_t i = place.lineStart + source.size(); i < caretAt; ++i) {
        caret.push_back(' ');
    }
    caret.push_back('^');
    return report + source + "\n" + caret + "\n";
}
