#pragma once
// The help of the note or command under the mouse: its one-line summary, as
// the language guide's command reference gives it, and what it means where
// it stands, as the compiler makes of it.

#include <nlohmann/json.hpp>

#include "lsp/Analysis.h"

// A Hover, or null where there is nothing to say (spaces, comments).
nlohmann::json hover(const Analysis& analysis, EditorPosition position);
