#include "engine/ErrorFormat.h"

namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kTab = 0x09;

bool isUtf8Continuation(uint8_t c)
{
    return (c & 0xC0) == 0x80;
}

}  // namespace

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
