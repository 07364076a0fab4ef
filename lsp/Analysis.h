#pragma once
// One open score as the server knows it: the text in its three namings, its
// notes and commands, and what the compiler made of it.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/MixCheck.h"
#include "failure/Failure.h"
#include "compiler/TokenTrace.h"
#include "lsp/ScoreTokens.h"
#include "lsp/TextMap.h"
#include "score/CompiledScore.h"
#include "score/PlaceLookup.h"

struct Analysis {
    TextMap map;
    std::vector<ScoreToken> tokens;
    std::optional<CompiledScore> compiled;  // when the score compiles
    std::optional<CompileFailure> failure;  // when it does not
    std::vector<ScoreWarning> warnings;     // the compiler's, in order of place; those before the failure too
    std::string refusal;                    // a score the compiler cannot hold at all, in its words
    TextPlaceOrder placeOrder;              // for placeAtText: compiled's written places in the order of the text
};

// Which warnings are shown, as the client configures them.
struct DiagnosticSettings {
    bool warnings = true;
    std::set<std::string> disabled;  // by -W name
};

Analysis analyse(std::string document);

// What the compiler makes of `text`: the compiled score, or the failure
// stored in `failure` (nullopt then).
std::optional<CompiledScore> compileText(const ScoreText& text, std::optional<CompileFailure>& failure,
                                         std::string& refusal);
// The same, with the compiler's warnings in order of place (those met before
// the failure when it fails), and the tokens it read when `trace` is given.
std::optional<CompiledScore> compileText(const ScoreText& text, std::optional<CompileFailure>& failure,
                                         std::string& refusal, std::vector<ScoreWarning>& warnings,
                                         TokenTrace* trace = nullptr);


// The protocol's Range of a stretch of the compiler's text.
nlohmann::json scoreRange(const TextMap& map, std::size_t start, std::size_t end);

// The compiler line and 1-based column of an offset in its text.
std::pair<int64_t, int64_t> scoreLineColumn(const TextMap& map, std::size_t offset);

// The place that the compiler noted for the P, R or M token, at its first pass.
const ScorePlace* placeOf(const Analysis& analysis, const ScoreToken& token);

// The tokens as the compiler reads them, up to a failure: compiled again when
// asked, as a long score's trace is larger than its text.
TokenTrace compilerTokens(const Analysis& analysis);

// Whether the mix check's warning would be shown: only then is it worth its render.
bool mixWrapsShown(const DiagnosticSettings& settings);

// Diagnostic[] as --check gives them: the warnings, each named by its -W name
// in `code`, then the compile error with its notes. The wraps of `mixCheck`
// are added in order of place when the mix has been measured, and a note at
// the bar it reached when it stopped early.
nlohmann::json diagnostics(const Analysis& analysis, const std::string& uri, const DiagnosticSettings& settings,
                           const BoundedMixCheck* mixCheck);
// The P that a replay token plays, or none.
const ScoreToken* partOfReplay(const Analysis& analysis, const ScoreToken& replay);
// Location of the P that the R under `position` replays, or null.
nlohmann::json definition(const Analysis& analysis, const std::string& uri, EditorPosition position);
// DocumentSymbol[] as JSON text (a long score has many): each part, with its bars inside.
std::string documentSymbols(const Analysis& analysis);

// `text` with each control character (C0 but tab, C1 in UTF-8, a lone byte
// 80 to 9F) as one space, as the compiler's excerpts show them.
std::string withoutControls(const std::string& text);

// Pieces of JSON text, for the replies that are written directly.
void appendJsonString(std::string& out, const std::string& value);
void appendScoreRange(std::string& out, const TextMap& map, std::size_t start, std::size_t end);
