#include "engine/ErrorFormat.h"

#include "compiler/Warnings.h"

namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kTab = 0x09;
// A line longer than this is quoted only around the column, this many bytes
// of it with the elision marks at the cuts, as compilers do.
constexpr std::size_t kLongLineBytes = 120;
constexpr std::size_t kWindowBytes = 80;
constexpr const char* kElided = "...";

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
    // score ends for the compiler too; a long one only around the column, so
    // that the report stays a few lines whatever the length of the line. The
    // end is looked for only where the quoted window can reach (the caret is
    // on this line): many warnings on one long line cost their windows, not
    // the line each time.
    const std::size_t caretAt = place.lineStart + static_cast<std::size_t>(place.column - 1);
    constexpr std::size_t kLongestCharacter = 4;
    auto isLineEnd = [&](std::size_t i) { return score.text[i] == kLineFeed || score.text[i] == kEndMarker; };
    std::size_t lineEnd = place.lineStart;
    const std::size_t longLineFrom = std::min(score.text.size(), place.lineStart + kLongLineBytes + 1);
    while (lineEnd < longLineFrom && !isLineEnd(lineEnd)) {
        ++lineEnd;
    }
    if (lineEnd == longLineFrom) {
        const std::size_t windowEnd = std::min(score.text.size(), caretAt + kWindowBytes + 1 + kLongestCharacter);
        lineEnd = std::max(lineEnd, std::min(caretAt, windowEnd));
        while (lineEnd < windowEnd && !isLineEnd(lineEnd)) {
            ++lineEnd;
        }
    }
    std::size_t from = place.lineStart;
    std::size_t to = lineEnd;
    if (lineEnd - place.lineStart > kLongLineBytes) {
        to = std::min(lineEnd, std::max(caretAt, place.lineStart + kWindowBytes / 2) + kWindowBytes / 2);
        from = std::max(place.lineStart, to - kWindowBytes);
        // Whole characters only: a window never begins or ends inside one.
        while (from < caretAt && isUtf8Continuation(score.text[from])) {
            ++from;
        }
        while (to < lineEnd && isUtf8Continuation(score.text[to])) {
            ++to;
        }
    }
    std::string source = from > place.lineStart ? kElided : "";
    std::string caret(source.size(), ' ');
    // Control characters (C0 and C1) become one space each, so that a stray
    // carriage return or control sequence cannot move the terminal's cursor.
    // The caret line copies tabs and takes one space for each character (not
    // each byte of a multi-byte one), so the caret stays under it.
    for (std::size_t i = from; i < to; ++i) {
        const uint8_t c = score.text[i];
        if (const std::size_t control = controlCharacterBytes(score.text, i, to); control > 0) {
            source.push_back(' ');
            if (i < caretAt) {
                caret.push_back(' ');
            }
            i += control - 1;
            continue;
        }
        source.push_back(static_cast<char>(c));
        if (i < caretAt && !isUtf8Continuation(c)) {
            caret.push_back(c == kTab ? '\t' : ' ');
        }
    }
    for (std::size_t i = to; i < caretAt; ++i) {
        caret.push_back(' ');
    }
    if (to < lineEnd) {
        source += kElided;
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
