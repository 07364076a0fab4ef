/*
 * Analyses a score document for an editor and puts the results into the protocol's JSON. analyse()
 * maps the document to the compiler's text, scans its tokens and compiles it, and the Analysis it
 * returns feeds diagnostics(), definition() and documentSymbols(). The tokens do not depend on the
 * compile, so symbols and definitions still work for a score with errors, with fewer details.
 * Offsets and marks count in the compiler's text, while positions sent to the editor go through
 * the TextMap.
 */
#include "lsp/Analysis.h"

#include <algorithm>
#include <new>
#include <tuple>

#include "compiler/CompileErrors.h"
#include "compiler/Compiler.h"
#include "compiler/Warnings.h"
#include "engine/MixCheck.h"
#include "score/PlaceLookup.h"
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

// Leaves off the token's letter: P07 gives "part 07", R07 gives "replay of part 07", and P00 or a
// lone P the anonymous part. Control characters in the id become spaces.
std::string partName(const ScoreToken& token)
{
    const std::string id = withoutControls(token.text.substr(1));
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

// A DocumentSymbol as JSON text, its children to be added before `closeSymbol`.
void openSymbol(std::string& out, const Analysis& analysis, const std::string& name, const std::string& detail,
                int kind, std::size_t start, std::size_t end, const ScoreToken& selection)
{
    out += "{\"name\":";
    appendJsonString(out, name);
    out += ",\"detail\":";
    appendJsonString(out, detail);
    out += ",\"kind\":" + std::to_string(kind) + ",\"range\":";
    appendScoreRange(out, analysis.map, start, end);
    // The protocol wants this range to lie inside the one before, so `selection` must lie between
    // `start` and `end`.
    out += ",\"selectionRange\":";
    appendScoreRange(out, analysis.map, selection.start, selection.end);
    out += ",\"children\":[";
}

void closeSymbol(std::string& out)
{
    out += "]}";
}

json related(const Analysis& analysis, const std::string& uri, TextMark at, std::string message)
{
    const std::size_t offset = offsetOf(analysis.map, at);
    // Marks one character, or none when the offset is the end of the text, where the minimum is
    // the offset itself.
    return {{"message", std::move(message)},
            {"location", {{"uri", uri},
                          {"range", scoreRange(analysis.map, offset, std::min(offset + 1, analysis.map.score.end))}}}};
}

json warningDiagnostic(const Analysis& analysis, const std::string& uri, const ScoreWarning& warning)
{
    const std::size_t at = offsetOf(analysis.map, warning.at);
    const std::string name = warningName(warning);
    json diagnostic{{"range", scoreRange(analysis.map, at, std::min(at + 1, analysis.map.score.end))},
                    {"severity", kSeverityWarning},
                    {"code", name},
                    {"source", "cadenzor"},
                    {"message", warningMessage(analysis.map.score, warning) + " [-W" + name + "]"}};
    // Lines count from 1, so 0 stands for a warning without a second place.
    if (warning.related.line > 0) {
        diagnostic["relatedInformation"] =
            json::array({related(analysis, uri, warning.related, warningRelatedMessage(warning))});
    }
    return diagnostic;
}

json errorDiagnostic(const Analysis& analysis, const std::string& uri, const CompileFailure& failure)
{
    const ErrorPlace place = errorPlace(analysis.map.score, failure);
    const std::size_t at =
        std::min(place.lineStart + static_cast<std::size_t>(place.column - 1), analysis.map.score.end);
    json diagnostic{{"range", scoreRange(analysis.map, at, std::min(at + 1, analysis.map.score.end))},
                    {"severity", kSeverityError},
                    {"code", failure.number},
                    {"source", "cadenzor"},
                    {"message", "error " + std::to_string(failure.number) + ": " +
                                    compileErrorMessage(analysis.map.score, failure)}};
    // The notes draw on the warnings as well, so analysis.warnings must hold those of the failed
    // compile.
    const std::vector<ErrorNote> notes = compileErrorNotes(analysis.map.score, failure, analysis.warnings);
    if (!notes.empty()) {
        json information = json::array();
        for (const ErrorNote& note : notes) {
            information.push_back(related(analysis, uri, note.at, "note: " + note.text));
        }
        diagnostic["relatedInformation"] = std::move(information);
    }
    return diagnostic;
}

// The place where the implicit first part begins.
const ScorePlace* openingPlace(const Analysis& analysis)
{
    if (!analysis.compiled || analysis.compiled->places.empty()) {
        return nullptr;
    }
    return &analysis.compiled->places.written().front();  // the implicit part, which no replay repeats
}

}  // namespace

std::optional<CompiledScore> compileText(const ScoreText& text, std::optional<CompileFailure>& failure,
                                         std::string& refusal)
{
    std::vector<ScoreWarning> warnings;
    return compileText(text, failure, refusal, warnings);
}

// Ends in one of three ways: a score is returned, `failure` is filled in, or `refusal` is. The
// caller passes both empty, since neither is cleared here. A null `trace` asks for no tokens.
std::optional<CompiledScore> compileText(const ScoreText& text, std::optional<CompileFailure>& failure,
                                         std::string& refusal, std::vector<ScoreWarning>& warnings, TokenTrace* trace)
{
    ScoreText score = text;
    try {
        CompileResult result = compile(score, StartOption::none, trace != nullptr ? Trace::tokens : Trace::none);
        if (trace != nullptr) {
            *trace = std::move(result.tokens);
        }
        if (result.failure) {
            failure = result.failure;
            // There is no score to carry the warnings of a failed compile, so they are taken from
            // the result and sorted here.
            warnings = sortedWarnings(std::move(result.warnings));
            return std::nullopt;
        }
        // Copied, not moved: the returned score keeps its own list.
        warnings = result.score->warnings;
        return std::move(result.score);
    } catch (const ExitRequest& request) {
        // diagnostics() knows a refusal by its text not being empty, so an empty reason is given
        // words.
        refusal = request.reason.empty() ? "the score is too large to compile" : request.reason;
    } catch (const std::bad_alloc&) {
        refusal = "out of memory while compiling the score";
    }
    return std::nullopt;
}

Analysis analyse(std::string document)
{
    // The map comes first, because the scan and the compile read its `score`, not the document.
    Analysis analysis{makeTextMap(std::move(document)), {}, std::nullopt, std::nullopt, {}, {}, {}};
    analysis.tokens = scanScore(analysis.map.score);
    analysis.compiled = compileText(analysis.map.score, analysis.failure, analysis.refusal, analysis.warnings);
    if (analysis.compiled) {
        analysis.placeOrder = orderPlacesByText(*analysis.compiled);
    }
    return analysis;
}

std::string withoutControls(const std::string& text)
{
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    std::string shown;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (const std::size_t control = controlCharacterBytes(bytes, i, bytes.size()); control > 0) {
            shown.push_back(' ');
            // The loop's own ++i steps over the last byte: a two-byte control character at 4 sets
            // i to 5, and the next round starts at 6.
            i += control - 1;
        } else {
            shown.push_back(static_cast<char>(bytes[i]));
        }
    }
    return shown;
}

void appendJsonString(std::string& out, const std::string& value)
{
    // The library quotes and escapes the text. Bytes that are not valid UTF-8 become the
    // replacement character, where the default handler would throw.
    out += json(value).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Writes the same object as scoreRange() builds, but as text, so the two must keep the same shape.
void appendScoreRange(std::string& out, const TextMap& map, std::size_t start, std::size_t end)
{
    const EditorPosition from = editorPositionOfScore(map, start);
    const EditorPosition to = editorPositionOfScore(map, end);
    out += "{\"start\":{\"line\":" + std::to_string(from.line) + ",\"character\":" + std::to_string(from.character) +
           "},\"end\":{\"line\":" + std::to_string(to.line) + ",\"character\":" + std::to_string(to.character) + "}}";
}

// Compiles the text once more with tracing on and keeps only the tokens; the trace stays empty
// when compile() throws.
TokenTrace compilerTokens(const Analysis& analysis)
{
    TokenTrace trace;
    std::optional<CompileFailure> failure;
    std::string refusal;
    std::vector<ScoreWarning> warnings;
    compileText(analysis.map.score, failure, refusal, warnings, &trace);
    return trace;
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

// Finds where the compiler put a P, R or M, by the token's line and column. Any kind other than
// `bar` is looked up as a part, so callers should pass no other tokens. Null when the score did
// not compile.
const ScorePlace* placeOf(const Analysis& analysis, const ScoreToken& token)
{
    if (!analysis.compiled) {
        return nullptr;
    }
    const std::pair<int64_t, int64_t> at = scoreLineColumn(analysis.map, token.start);
    const PlaceKind kind = token.kind == TokenKind::bar ? PlaceKind::barLine : PlaceKind::part;
    return placeAtText(*analysis.compiled, analysis.placeOrder, kind, at.first, at.second);
}

bool mixWrapsShown(const DiagnosticSettings& settings)
{
    return settings.warnings && settings.disabled.count(warningNameOf<MixWrap>()) == 0;
}

json diagnostics(const Analysis& analysis, const std::string& uri, const DiagnosticSettings& settings,
                 const BoundedMixCheck* mixCheck)
{
    json found = json::array();
    std::vector<ScoreWarning> warnings = analysis.warnings;
    if (mixCheck != nullptr && !mixCheck->warnings.empty()) {
        warnings.insert(warnings.end(), mixCheck->warnings.begin(), mixCheck->warnings.end());
        // Both lists are sorted together, so that wraps are not simply left behind the compiler's
        // warnings.
        warnings = sortedWarnings(std::move(warnings));
    }
    if (settings.warnings) {
        for (const ScoreWarning& warning : warnings) {
            if (settings.disabled.count(warningName(warning)) == 0) {
                found.push_back(warningDiagnostic(analysis, uri, warning));
            }
        }
    }
    // This entry does not look at `settings`; a null `mixCheck` keeps it out. It marks how far the
    // check came.
    if (mixCheck != nullptr && !mixCheck->complete) {
        const std::size_t at = offsetOf(analysis.map, mixCheck->stoppedAt);
        found.push_back({{"range", scoreRange(analysis.map, at, std::min(at + 1, analysis.map.score.end))},
                         {"severity", kSeverityInformation},
                         {"code", warningNameOf<MixWrap>()},
                         {"source", "cadenzor"},
                         {"message", unfinishedMixCheckNote(*mixCheck)}});
    }
    if (analysis.failure) {
        found.push_back(errorDiagnostic(analysis, uri, *analysis.failure));
    } else if (!analysis.refusal.empty()) {
        // A refusal has no place in the text, so it is put at the very start with an empty range.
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
    // Only a replay with two characters of id, such as R07, can be looked up. The null pointer
    // becomes JSON null, which tells the editor that there is no definition.
    if (replay == nullptr || replay->kind != TokenKind::replay || replay->text.size() != 3) {
        return nullptr;
    }
    const ScoreToken* part = partOfReplay(analysis, *replay);
    if (part == nullptr) {
        return nullptr;
    }
    return {{"uri", uri}, {"range", scoreRange(analysis.map, part->start, part->end)}};
}

// The pointer returned is into analysis.tokens, so it lasts no longer than they do.
const ScoreToken* partOfReplay(const Analysis& analysis, const ScoreToken& replay)
{
    // The first P with that id: the one that R finds, as the compiler looks parts up.
    const auto part = std::find_if(analysis.tokens.begin(), analysis.tokens.end(), [&](const ScoreToken& token) {
        return token.kind == TokenKind::part && token.text.size() == 3 && token.text.substr(1) == replay.text.substr(1);
    });
    // Tokens stand in the order of the text, so when the first match lies after the replay, no
    // earlier one exists.
    return part == analysis.tokens.end() || part->start > replay.start ? nullptr : &*part;
}

std::string documentSymbols(const Analysis& analysis)
{
    std::string out = "[";
    const std::vector<ScoreToken>& tokens = analysis.tokens;
    std::size_t i = 0;
    // A part's stretch of tokens runs to the next P or R; its bars end at each
    // M, and a bar is listed by its own first token, under the number that the
    // P, R or M before it starts. What follows a part's last M up to the next
    // P or R is a bar only when it holds more than comments.
    while (i < tokens.size()) {
        // False for the first stretch at most: each later one begins where the loop below stopped,
        // at a P or R.
        const bool opener = isPartToken(tokens[i]);
        const std::size_t first = i;
        std::size_t end = opener ? i + 1 : i;
        while (end < tokens.size() && !isPartToken(tokens[end])) {
            ++end;
        }
        std::size_t last = end;  // the stretch's last token other than a comment, + 1
        while (last > first && tokens[last - 1].kind == TokenKind::comment) {
            --last;
        }
        if (!opener && last == first) {
            i = end;  // only comments before the first part
            continue;
        }
        std::size_t headIndex = first;
        while (tokens[headIndex].kind == TokenKind::comment) {
            ++headIndex;
        }
        const ScoreToken& head = tokens[headIndex];
        // Null when the score did not compile: the symbols are still listed, without bar numbers
        // or times.
        const ScorePlace* start = opener ? placeOf(analysis, head) : openingPlace(analysis);
        std::string detail;
        if (opener && start != nullptr) {
            detail = "bar " + std::to_string(start->bar) + ", at " + formatAudioTime(start->firstFrame);
        } else if (!opener) {
            detail = "before the first P";
        }
        if (opener && head.kind == TokenKind::replay) {
            const ScoreToken* played = partOfReplay(analysis, head);
            detail = (played ? "plays " + partName(*played) : "plays no part") + (detail.empty() ? "" : "; " + detail);
        }
        if (out.size() > 1) {
            out += ',';
        }
        openSymbol(out, analysis, opener ? partName(head) : "opening part", detail, kSymbolNamespace, head.start,
                   tokens[std::max(last, first + 1) - 1].end, head);
        // A replay gets no children: the bars it plays are listed under the part itself.
        if (head.kind != TokenKind::replay) {
            std::size_t b = opener ? first + 1 : first;
            bool firstBar = true;
            while (b < last) {
                while (b < last && tokens[b].kind == TokenKind::comment) {
                    ++b;
                }
                if (b == last) {
                    break;
                }
                std::size_t close = b;
                while (close < last && tokens[close].kind != TokenKind::bar) {
                    ++close;
                }
                // The closing M belongs to the bar it ends; a last bar without one runs to `last`.
                const std::size_t barEnd = close < last ? close + 1 : last;
                if (!firstBar) {
                    out += ',';
                }
                firstBar = false;
                openSymbol(out, analysis, start ? "bar " + std::to_string(start->bar) : "bar",
                           start ? "starts at " + formatAudioTime(start->firstFrame) : "", kSymbolNumber,
                           tokens[b].start, tokens[barEnd - 1].end, tokens[b]);
                closeSymbol(out);
                // The M just passed holds the place of the bar after it: if P07 starts bar 5 and
                // its first M has a place in bar 6, the next symbol is named "bar 6". Without an M
                // the loop ends here, so the null is not used.
                start = close < last ? placeOf(analysis, tokens[close]) : nullptr;
                b = barEnd;
            }
        }
        closeSymbol(out);
        i = end;
    }
    return out + "]";
}
