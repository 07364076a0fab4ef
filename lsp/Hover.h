#pragma once
// The help of the note or command under the mouse: its one-line summary, as
// the language guide's command reference gives it, and what it means where
// it stands, as the compiler makes of it.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lsp/Analysis.h"

// The pitch a note sounds at, as a musician names it (D4), when it sounds:
// found by compiling the score once more, so worth asking only of a few.
std::optional<std::string> soundingPitchName(const Analysis& analysis, const ScoreToken& note);

// A Hover, or null where there is nothing to say (spaces, comments).
nlohmann::json hover(const Analysis& analysis, EditorPosition position);
