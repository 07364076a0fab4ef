#pragma once
// What an editor asks of an open score beyond its errors and hover: the uses
// of a part id, folds, colours, completion, hints at bar lines and quick
// fixes. Each reads the analysis; none changes it.

#include <string>

#include <nlohmann/json.hpp>

#include "lsp/Analysis.h"

// Location[] of every P and R that names the part id under `position`.
nlohmann::json references(const Analysis& analysis, const std::string& uri, EditorPosition position,
                          bool withDeclaration);
// DocumentHighlight[] of the same, the P as written to and each R as read.
nlohmann::json documentHighlights(const Analysis& analysis, EditorPosition position);
// The range of the id under `position`, when a rename may start there.
nlohmann::json prepareRename(const Analysis& analysis, EditorPosition position);
// A WorkspaceEdit giving the part id a new two-digit hex name everywhere.
nlohmann::json rename(const Analysis& analysis, const std::string& uri, EditorPosition position,
                      const std::string& newName);

// FoldingRange[]: each part that spans lines, and each repeat.
std::string foldingRanges(const Analysis& analysis);

// The legend that semanticTokens' numbers refer to, and the tokens as the
// protocol's relative five-number groups.
nlohmann::json semanticTokensLegend();
std::string semanticTokens(const Analysis& analysis);

// CompletionItem[] where `position` stands: instrument letters after Y, the
// part ids after R, otherwise every command with its argument shape.
nlohmann::json completion(const Analysis& analysis, EditorPosition position);
// SignatureHelp for the J definition under `position`, or null.
nlohmann::json signatureHelp(const Analysis& analysis, EditorPosition position);

// InlayHint[] between `from` and `to`: the number of the bar that each bar
// line starts, and with `pitches` the pitch each note sounds at (each costs a
// compile, so only the first kMostPitchHints notes of the range have one).
constexpr std::size_t kMostPitchHints = 200;
std::string inlayHints(const Analysis& analysis, EditorPosition from, EditorPosition to, bool pitches);

// CodeAction[] for the diagnostics between `from` and `to`, where the fix is
// mechanical, and the commands that play from there.
nlohmann::json codeActions(const Analysis& analysis, const std::string& uri, EditorPosition from,
                           EditorPosition to);

// The bar that the text at `position` plays in, for "play from here"; 1 when
// the score does not compile.
int barAt(const Analysis& analysis, EditorPosition position);
