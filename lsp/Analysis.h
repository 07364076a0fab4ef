#pragma once
// One open score as the server knows it: the text in its three namings, its
// notes and commands, and what the compiler made of it.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "failure/Failure.h"
#include "lsp/ScoreTokens.h"
#include "lsp/TextMap.h"
#include "score/CompiledScore.h"

struct Analysis {
    TextMap map;
    std::vector<ScoreToken> tokens;
    std::optional<CompiledScore> compiled;  // when the score compiles
    std::optional<CompileFailure> failure;  // when it does not
    std::string refusal;                    // a score the compiler cannot hold at all, in its words
};

Analysis analyse(std::string document);

// What the compiler makes of `text`: the compiled score, or the failure
// stored in `failure` (nullopt then).
std::optional<CompiledScore> compileText(const ScoreText& text, std::optional<CompileFailure>& failure,
                                         std::string& refusal);


// The protocol's Range of a stretch of the compiler's text.
nlohmann::json scoreRange(const TextMap& map, std::size_t start, std::size_t end);

// The compiler line and 1-based column of an offset in its text.
std::pair<int64_t, int64_t> scoreLineColumn(const TextMap& map, std::size_t offset);

// The place that the compiler noted for the P, R or M token, at its first pass.
const ScorePlace* placeOf(const Analysis& analysis, const ScoreToken& token);

// Diagnostic[]: the compile error, if any; otherwise every warning, named by
// its -W name in `code`, the wraps of the mix included.
nlohmann::json diagnostics(const Analysis& analysis, const std::string& uri);
// Location of the P that the R under `position` replays, or null.
nlohmann::json definition(const Analysis& analysis, const std::string& uri, EditorPosition position);
// DocumentSymbol[]: each part, with its bar lines inside.
nlohmann::json documentSymbols(const Analysis& analysis);
