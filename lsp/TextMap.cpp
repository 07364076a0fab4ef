#include "lsp/TextMap.h"

#include <algorithm>

#include "engine/ScoreLoader.h"

namespace {

bool isUtf8Continuation(uint8_t c)
{
    return (c & 0xC0) == 0x80;
}

// UTF-16 code units of the UTF-8 character that starts with `lead`; a stray
// continuation byte or an invalid lead counts as one replacement character.
int64_t utf16Units(uint8_t lead)
{
    return lead >= 0xF0 ? 2 : 1;
}

}  // namespace

TextMap makeTextMap(std::string document)
{
    TextMap map{std::move(document), {}, {}, {0}, {0}};
    const std::vector<uint8_t> raw(map.document.begin(), map.document.end());
    map.score = makeScoreText(applyTextMode(raw));

    // The loading only drops bytes (a CR before an LF, everything from a
    // Ctrl-Z on), so the loaded text follows the document in order.
    const std::vector<uint8_t>& text = map.score.text;
    map.documentOffset.resize(text.size());
    std::size_t d = 0;
    const std::size_t loaded = map.score.end - 1;  // without the appended line feed
    for (std::size_t s = 0; s < loaded; ++s) {
        while (d < raw.size() && raw[d] != text[s]) {
            ++d;
        }
        map.documentOffset[s] = d++;
    }
    const std::size_t after = loaded == 0 ? 0 : map.documentOffset[loaded - 1] + 1;
    for (std::size_t s = loaded; s < text.size(); ++s) {
        map.documentOffset[s] = after;
    }

    for (std::size_t i = 0; i < raw.size(); ++i) {
        const bool crlf = raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n';
        if ((raw[i] == '\n' || raw[i] == '\r') && !crlf) {
            map.editorLines.push_back(i + 1);
        }
    }
    for (std::size_t s = 0; s < map.score.end; ++s) {
        if (text[s] == '\n') {
            map.scoreLines.push_back(s + 1);
        }
    }
    return map;
}

EditorPosition editorPosition(const TextMap& map, std::size_t documentOffset)
{
    documentOffset = std::min(documentOffset, map.document.size());
    // The LF of a CR LF stands for the line's end, which is the CR's place.
    if (documentOffset > 0 && documentOffset < map.document.size() && map.document[documentOffset] == '\n' &&
        map.document[documentOffset - 1] == '\r') {
        --documentOffset;
    }
    const auto next = std::upper_bound(map.editorLines.begin(), map.editorLines.end(), documentOffset);
    const auto line = static_cast<std::size_t>(next - map.editorLines.begin()) - 1;
    int64_t character = 0;
    for (std::size_t i = map.editorLines[line]; i < documentOffset; ++i) {
        const auto c = static_cast<uint8_t>(map.document[i]);
        character += isUtf8Continuation(c) ? 0 : utf16Units(c);
    }
    return {static_cast<int64_t>(line), character};
}

namespace {

// The offset of `character` UTF-16 units into the line that starts at
// `offset`; past the line's end is its end.
std::size_t offsetInLine(const std::string& document, std::size_t offset, int64_t character)
{
    int64_t counted = 0;
    while (offset < document.size() && counted < character) {
        const auto c = static_cast<uint8_t>(document[offset]);
        if (c == '\n' || c == '\r') {
            break;
        }
        counted += utf16Units(c);
        ++offset;
        while (offset < document.size() && isUtf8Continuation(static_cast<uint8_t>(document[offset]))) {
            ++offset;
        }
    }
    return offset;
}

}  // namespace

std::size_t documentOffsetAt(const TextMap& map, EditorPosition position)
{
    if (position.line < 0) {
        return 0;
    }
    if (static_cast<std::size_t>(position.line) >= map.editorLines.size()) {
        return map.document.size();
    }
    return offsetInLine(map.document, map.editorLines[static_cast<std::size_t>(position.line)], position.character);
}

std::size_t offsetInDocument(const std::string& document, EditorPosition position)
{
    std::size_t offset = 0;
    for (int64_t line = 0; line < position.line; ++line) {
        while (offset < document.size() && document[offset] != '\n' && document[offset] != '\r') {
            ++offset;
        }
        if (offset == document.size()) {
            return offset;
        }
        offset += document.compare(offset, 2, "\r\n") == 0 ? 2 : 1;
    }
    return offsetInLine(document, offset, position.character);
}

std::size_t scoreOffsetAt(const TextMap& map, std::size_t documentOffset)
{
    const auto found = std::lower_bound(map.documentOffset.begin(), map.documentOffset.begin() + map.score.end,
                                        documentOffset);
    return static_cast<std::size_t>(found - map.documentOffset.begin());
}

std::size_t scoreOffsetOf(const TextMap& map, int64_t line, int64_t column)
{
    const auto index = static_cast<std::size_t>(std::clamp<int64_t>(line, 1, static_cast<int64_t>(map.scoreLines.size())) - 1);
    return std::min(map.scoreLines[index] + static_cast<std::size_t>(std::max<int64_t>(column, 1) - 1), map.score.end);
}
