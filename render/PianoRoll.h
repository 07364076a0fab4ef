#pragma once
// A picture of the compiled score: a piano roll in SVG, one colour per
// channel, in lines one under another like the lines of a score. The title,
// the channels with their voices and the warnings head it; each line has pitch
// names down its side, parts and bar numbers above, seconds below.

#include <cstdint>
#include <string>
#include <vector>

#include "score/CompiledScore.h"
#include "score/NoteList.h"
#include "score/ScoreDump.h"

// Something to point out at a moment of the score: a warning, say.
struct RollMark {
    int64_t frame;
    std::string text;
};

// The whole drawing of `selection` as SVG text; `title` heads it. The
// stretch keeps the score's bar numbers and times; marks outside it are left out.
std::string pianoRollSvg(const CompiledScore& score, const std::string& title, const std::vector<RollMark>& marks = {},
                         const NoteSelection& selection = {});

// Hands the drawing to `write` a megabyte or so at a time, so that the roll of
// a long score is never held whole; false when `write` refused a piece.
bool drawPianoRoll(const CompiledScore& score, const std::string& title, const std::vector<RollMark>& marks,
                   const NoteSelection& selection, const DumpWriter& write);

// Writes the drawing to `path`; a file that cannot be written ends the run with exit code 4.
void writePianoRoll(const CompiledScore& score, const std::string& title, const std::string& path,
                    const std::vector<RollMark>& marks = {}, const NoteSelection& selection = {});
