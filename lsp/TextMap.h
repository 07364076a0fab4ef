#pragma once
// The three names of a place in an open score: an offset in the editor's
// document, an offset in the text that the compiler reads (the document as the
// player's text-mode loading delivers it), and the protocol's line and UTF-16
// character. Editors end lines at LF, CR LF and a lone CR; the compiler only
// at LF, so lines are counted apart for each.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/ScoreText.h"

struct TextMap {
    std::string document;
    ScoreText score;                          // the compiler's text, cursor at its start
    std::vector<std::size_t> documentOffset;  // by offset in score.text
    std::vector<std::size_t> editorLines;     // document offset at which each editor line starts
    std::vector<std::size_t> scoreLines;      // score.text offset at which each compiler line starts
};

// A line and a character counted in UTF-16 code units, both from 0.
struct EditorPosition {
    int64_t line;
    int64_t character;
};

TextMap makeTextMap(std::string document);

EditorPosition editorPosition(const TextMap& map, std::size_t documentOffset);
// The document offset of a position; past the end of its line is the line's end.
std::size_t documentOffsetAt(const TextMap& map, EditorPosition position);
// The same in a text that has no map yet, as a change's range names it.
std::size_t offsetInDocument(const std::string& document, EditorPosition position);

// The offset in score.text of the character at a document offset (the next
// one the compiler reads, where the loading dropped that byte).
std::size_t scoreOffsetAt(const TextMap& map, std::size_t documentOffset);
// The offset in score.text of a compiler line and 1-based byte column.
std::size_t scoreOffsetOf(const TextMap& map, int64_t line, int64_t column);

inline EditorPosition editorPositionOfScore(const TextMap& map, std::size_t scoreOffset)
{
    return editorPosition(map, map.documentOffset[std::min(scoreOffset, map.documentOffset.size() - 1)]);
}
