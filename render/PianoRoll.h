#pragma once
// A picture of the compiled score: a piano roll in SVG, one colour per
// channel, pitch names up the side, bars and seconds along the top and
// bottom, the parts and replays marked where they begin.

#include <cstdint>
#include <string>
#include <vector>

#include "score/CompiledScore.h"

// Something to point out at a moment of the score: a warning, say.
struct RollMark {
    int64_t frame;
    std::string text;
};

// The whole drawing as SVG text; `title` heads it.
std::string pianoRollSvg(const CompiledScore& score, const std::string& title, const std::vector<RollMark>& marks = {});

// Writes the drawing to `path`; a file that cannot be written ends the run with exit code 4.
void writePianoRoll(const CompiledScore& score, const std::string& title, const std::string& path,
                    const std::vector<RollMark>& marks = {});
