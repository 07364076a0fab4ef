#include "compiler/CompileErrors.h"

#include <algorithm>

namespace {

constexpr uint8_t kLineFeed = 0x0A;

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
