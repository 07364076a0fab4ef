#include "engine/ErrorFormat.h"

namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kTab = 0x09;

bool isUtf8Continuation(uint8_t c)
{
    return (c & 0xC0) == 0x80;
}

std::string placeText(const std::string& scorePath, const ErrorPlace& place)
{
    return scorePath + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) + ": ";
}

}  // namespace

std::string sourceLineAndCaret(const ScoreText& score, const ErrorPlace& place)
{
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
    return source + "\n" + caret + "\n";
}

std::string formatCompileError(const std::string& scorePath, const ScoreText& score, const CompileFailure& failure,
                               const std::vector<ScoreWarning>& warnings)
{
    const ErrorPlace place = errorPlace(score, failure);
    std::string report = placeText(scorePath, place) + "error " + std::to_string(failure.number) + ": " +
                         compileErrorMessage(score, failure) + "\n" + sourceLineAndCaret(score, place);
    const std::vector<std::size_t> lineStarts = lineStartsOf(score);
    for (const ErrorNote& note : compileErrorNotes(score, failure, warnings)) {
        const bool atError = note.at == TextMark{failure.lineNumber, failure.column};
        const ErrorPlace notePlace = atError ? place : textPlace(score, lineStarts, note.at);
        report += placeText(scorePath, notePlace) + "note: " + note.text + "\n";
        if (!atError) {
            report += sourceLineAndCaret(score, notePlace);
        }
    }
    return report;
}
