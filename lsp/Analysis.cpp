#include "lsp/Analysis.h"

#include <algorithm>
#include <new>

#include "compiler/CompileErrors.h"
#include "compiler/Compiler.h"
#include "compiler/Warnings.h"
#include "engine/MixCheck.h"
#include "score/Timing.h"

using nlohmann::json;

namespace {

// The protocol's DiagnosticSeverity and SymbolKind values.
constexpr int kSeverityError = 1;
constexpr int kSeverityWarning = 2;
constexpr int kSeverityInformation = 3;
constexpr int kSymbolNamespace = 3;
constexpr int kSymbolNumber = 16;

json positionJson(EditorPosition position)
{
    return {{"line", position.line}, {"character", position.character}};
}

bool isPartToken(const ScoreToken& token)
{
    return token.kind == TokenKind::part || token.kind == TokenKind::replay;
}

std::string partName(const ScoreToken& token)
{
    const std::string id = token.text.substr(1);
    if (token.kind == TokenKind::replay) {
        return "replay of part " + id;
    }
    return id.empty() || id == "00" ? "part (anonymous)" : "part " + id;
}

// The offset in the compiler's text of a warning's line and column (column 0: the end of the text).
std::size_t offsetOf(const TextMap& map, TextMark mark)
{
    if (mark.column <= 0 || mark.line <= 0 || static_cast<std::size_t>(mark.line) > map.scoreLines.size()) {
        return map.score.end;
    }
    return std::min(map.scoreLines[static_cast<std::size_t>(mark.line - 1)] + static_cast<std::size_t>(mark.column - 1),
                    map.score.end);
}

json symbol(const Analysis& analysis, std::string name, std::string detail, int kind, std::size_t start,
            std::size_t end, const ScoreToken& selection)
{
    return {{"name", std::move(name)},
            {"detail", std::move(detail)},
            {"kind", kind},
            {"range", scoreRange(analysis.map, start, end)},
            {"selectionRange", scoreRange(analysis.map, selection.start, selection.end)},
            {"children", json::array()}};
}

}  // namespace

std::optional<CompiledScore> compileText(const ScoreText& text, std::optional<CompileFailure>& failure,
                                         std::string& refusal)
{
    ScoreText score = text;
    try {
        return compileScore(score);
    } catch (const CompileFailure& raised) {
        failure = raised;
    } catch (const ExitRequest& request) {
        refusal = request.reason.empty() ? "the score is too large to compile" : request.reason;
    } catch (const std::bad_alloc&) {
        refusal = "out of memory while compiling the score";
    }
    return std::nullopt;
}

Analysis analyse(std::string document)
{
    Analysis analysis{makeTextMap(std::move(document)), {}, std::nullopt, std::nullopt, {}};
    analysis.tokens = scanScore(analysis.map.score);
    analysis.compiled = compileText(analysis.map.score, analysis.failure, analysis.refusal);
    return analysis;
}

json scoreRange(const TextMap& map, std::size_t start, std::size_t end)
{
    return {{"start", positionJson(editorPositionOfScore(map, start))},
            {"end", positionJson(editorPositionOfScore(map, end))}};
}

std::pair<int64_t, int64_t> scoreLineColumn(const TextMap& map, std::size_t offset)
{
    const auto next = std::upper_bound(map.scoreLines.begin(), map.scoreLines.end(), offset);
    const auto line = static_cast<std::size_t>(next - map.scoreLines.begin());
    return {static_cast<int64_t>(line), static_cast<int64_t>(offset - map.scoreLines[line - 1]) + 1};
}

const ScorePlace* placeOf(const Analysis& analysis, const ScoreToken& token)
{
    if (!analysis.compiled) {
        return nullptr;
    }
    const auto [line, column] = scoreLineColumn(analysis.map, token.start);
    const PlaceKind kind = token.kind == TokenKind::bar ? PlaceKind::barLine : PlaceKind::part;
    const auto& places = analysis.compiled->places;
    const auto found = std::find_if(places.begin(), places.end(), [&](const ScorePlace& place) {
        return place.kind == kind && place.line == line && place.column == column;
    });
    return found == places.end() ? nullptr : &*found;
}

json diagnostics(const Analysis& analysis, const std::string& uri)
{
    json found = json::array();
    if (analysis.failure) {
        const ErrorPlace place = errorPlace(analysis.map.score, *analysis.failure);
        const std::size_t at = std::min(place.lineStart + static_cast<std::size_t>(place.column - 1),
                                        analysis.map.score.end);
        found.push_back({{"range", scoreRange(analysis.map, at, std::min(at + 1, analysis.map.score.end))},
                         {"severity", kSeverityError},
                         {"code", analysis.failure->number},
                         {"source", "cadenzor"},
                         {"message", "error " + std::to_string(analysis.failure->number) + ": " +
                                         compileErrorMessage(analysis.map.score, *analysis.failure)}});
    } else if (analysis.compiled) {
        const BoundedMixCheck check = warningsWithMixWrapsWithin(*analysis.compiled, kMixCheckWaitBudget);
        for (const ScoreWarning& warning : check.warnings) {
            const std::size_t at = offsetOf(analysis.map, warning.at);
            const std::string name = warningName(warning.kind);
            json diagnostic{{"range", scoreRange(analysis.map, at, std::min(at + 1, analysis.map.score.end))},
                            {"severity", kSeverityWarning},
                            {"code", name},
                            {"source", "cadenzor"},
                            {"message", warningMessage(analysis.map.score, warning) + " [-W" + name + "]"}};
            if (warning.related.line > 0) {
                const std::size_t related = offsetOf(analysis.map, warning.related);
                diagnostic["relatedInformation"] = json::array(
                    {{{"message", warningRelatedMessage(warning)},
                      {"location", {{"uri", uri},
                                    {"range", scoreRange(analysis.map, related,
                                                         std::min(related + 1, analysis.map.score.end))}}}}});
            }
            found.push_back(std::move(diagnostic));
        }
        if (!check.complete) {
            const std::size_t at = offsetOf(analysis.map, check.stoppedAt);
            found.push_back({{"range", scoreRange(analysis.map, at, std::min(at + 1, analysis.map.score.end))},
                             {"severity", kSeverityInformation},
                             {"code", warningName(WarningKind::mixWrap)},
                             {"source", "cadenzor"},
                             {"message", unfinishedMixCheckNote(check)}});
        }
    } else if (!analysis.refusal.empty()) {
        found.push_back({{"range", scoreRange(analysis.map, 0, 0)},
                         {"severity", kSeverityError},
                         {"source", "cadenzor"},
                         {"message", analysis.refusal}});
    }
    return found;
}

json definition(const Analysis& analysis, const std::string& uri, EditorPosition position)
{
    const std::size_t offset = scoreOffsetAt(analysis.map, documentOffsetAt(analysis.map, position));
    const ScoreToken* replay = tokenAt(analysis.tokens, offset);
    if (replay == nullptr || replay->kind != TokenKind::replay || replay->text.size() != 3) {
        return nullptr;
    }
    // The first P with that id: the one that R finds, as the compiler looks parts up.
    const auto part = std::find_if(analysis.tokens.begin(), analysis.tokens.end(), [&](const ScoreToken& token) {
        return token.kind == TokenKind::part && token.text.substr(1) == replay->text.substr(1);
    });
    if (part == analysis.tokens.end() || part->start > replay->start) {
        return nullptr;
    }
    return {{"uri", uri}, {"range", scoreRange(analysis.map, part->start, part->end)}};
}

json documentSymbols(const Analysis& analysis)
{
    json parts = json::array();
    const auto& tokens = analysis.tokens;
    const std::size_t textEnd = analysis.map.score.end;
    // Where each part's stretch of text ends: at the next P or R.
    auto nextPart = [&](std::size_t from) {
        const auto found = std::find_if(tokens.begin() + static_cast<std::ptrdiff_t>(from), tokens.end(), isPartToken);
        return found == tokens.end() ? textEnd : found->start;
    };
    auto nextBreak = [&](std::size_t from) {
        const auto found = std::find_if(tokens.begin() + static_cast<std::ptrdiff_t>(from), tokens.end(),
                                        [](const ScoreToken& t) { return isPartToken(t) || t.kind == TokenKind::bar; });
        return found == tokens.end() ? textEnd : found->start;
    };

    // What stands before the first P or R is the implicit first part; it has
    // a symbol when it holds more than comments.
    const auto firstPart = std::find_if(tokens.begin(), tokens.end(), isPartToken);
    const auto firstMusic = std::find_if(tokens.begin(), firstPart,
                                         [](const ScoreToken& t) { return t.kind != TokenKind::comment; });
    if (firstMusic != firstPart) {
        parts.push_back(symbol(analysis, "opening part", "before the first P", kSymbolNamespace, firstMusic->start,
                               nextPart(0), *firstMusic));
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const ScoreToken& token = tokens[i];
        const ScorePlace* place = placeOf(analysis, token);
        if (isPartToken(token)) {
            std::string detail = place ? "bar " + std::to_string(place->bar) + ", at " + formatAudioTime(place->firstFrame) : "";
            parts.push_back(symbol(analysis, partName(token), std::move(detail), kSymbolNamespace, token.start,
                                   nextPart(i + 1), token));
        } else if (token.kind == TokenKind::bar) {
            const std::string name = place ? "bar " + std::to_string(place->bar) : "bar line";
            const std::string detail = place ? "starts at " + formatAudioTime(place->firstFrame) : "";
            json bar = symbol(analysis, name, detail, kSymbolNumber, token.start, nextBreak(i + 1), token);
            parts.back()["children"].push_back(std::move(bar));
        }
    }
    return parts;
}
