/*
 * Turns a finished analysis into the protocol's replies for one score, without changing it. A
 * request's position goes through the text map to an offset in the compiler's text, the tokens
 * around it decide the answer, and their offsets go back through the map as editor ranges. The
 * part id requests share one search over the P and R tokens, so references, highlights and rename
 * agree on what counts as a use. Folds, colours and inlay hints are written directly as JSON text,
 * the other replies as json values.
 */
#include "lsp/Features.h"

#include <algorithm>
#include <array>
#include <variant>

#include "compiler/CommandTable.h"
#include "compiler/CompileErrors.h"
#include "compiler/Warnings.h"
#include "lsp/Hover.h"

using nlohmann::json;

namespace {

// The protocol fixes these numbers for highlight, completion and hint kinds and for the snippet
// format; the client reads them as they are, so they can't be renumbered here.
constexpr int kHighlightRead = 2;
constexpr int kHighlightWrite = 3;
constexpr int kCompletionKeyword = 14;
constexpr int kCompletionSnippet = 15;
constexpr int kCompletionValue = 12;
constexpr int kSnippetFormat = 2;
constexpr int kInlayParameter = 2;

// Two steps, as the editor's position refers to the document while the tokens hold offsets of the
// compiler's text. Null when no token is there, so callers check before reading it.
const ScoreToken* tokenUnder(const Analysis& analysis, EditorPosition position)
{
    return tokenAt(analysis.tokens, scoreOffsetAt(analysis.map, documentOffsetAt(analysis.map, position)));
}

// The size test keeps out a P or R whose two digits are not both there, which also makes substr(1)
// a full id for the callers. 00 is no part id: the range is 01 to FF.
bool namesPart(const ScoreToken& token)
{
    return (token.kind == TokenKind::part || token.kind == TokenKind::replay) && token.text.size() == 3 &&
           token.text.substr(1) != "00";
}

// The P and R tokens that name the same part id as the one under `position`.
std::vector<const ScoreToken*> partUses(const Analysis& analysis, EditorPosition position)
{
    // The pointers lead into analysis.tokens, so they hold only while the analysis lives
    // unchanged. The token under the position is itself among them, so an empty result means that
    // no part id stands there.
    std::vector<const ScoreToken*> uses;
    const ScoreToken* under = tokenUnder(analysis, position);
    if (under == nullptr || !namesPart(*under)) {
        return uses;
    }
    const std::string id = under->text.substr(1);
    for (const ScoreToken& token : analysis.tokens) {
        if (namesPart(token) && token.text.substr(1) == id) {
            uses.push_back(&token);
        }
    }
    return uses;
}

// The id's two characters, after the P or R.
json idRange(const Analysis& analysis, const ScoreToken& token)
{
    return scoreRange(analysis.map, token.start + 1, token.end);
}

// Exactly two digits, in either case; 00 passes here and is refused by rename itself.
bool isHexId(const std::string& name)
{
    return name.size() == 2 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
           });
}

// The colour of each kind of token, as the legend names it.
enum class SemanticType { comment, keyword, number, operatorSign, namespaceName, type, macro };
// In the order of SemanticType: the enum's value is sent as the index into this list, so a kind
// added to one must be added at the same place in the other.
constexpr std::array<const char*, 7> kSemanticTypes = {"comment", "keyword", "number", "operator",
                                                       "namespace", "type", "macro"};

// A kind without a case of its own is coloured as a keyword; nullopt makes semanticTokens leave
// the token out.
std::optional<SemanticType> semanticType(TokenKind kind)
{
    switch (kind) {
    case TokenKind::note:
    case TokenKind::rest: return SemanticType::number;
    case TokenKind::duration:
    case TokenKind::noteMode: return SemanticType::type;
    case TokenKind::bar:
    case TokenKind::repeatStart:
    case TokenKind::repeatEnd: return SemanticType::operatorSign;
    case TokenKind::part:
    case TokenKind::replay: return SemanticType::namespaceName;
    case TokenKind::define: return SemanticType::macro;
    case TokenKind::comment: return SemanticType::comment;
    case TokenKind::stray: return std::nullopt;  // the diagnostic marks it
    default: return SemanticType::keyword;
    }
}

json completionItem(const std::string& label, const std::string& detail, int kind)
{
    return {{"label", label}, {"detail", detail}, {"kind", kind}};
}

// The mechanical fix of a diagnostic: one edit, at offsets of the score text.
struct Fix {
    std::string title;
    std::size_t start;
    std::size_t end;
    std::string text;
};

// A mark without a line or column, both counted from 1, stands for the end of the text.
std::size_t offsetOfMark(const TextMap& map, TextMark mark)
{
    if (mark.line <= 0 || mark.column <= 0) {
        return map.score.end - 1;  // the end of the text, before the line feed the loading adds
    }
    return scoreOffsetOf(map, mark.line, mark.column);
}

// The kind of facts the warning carries picks the fix; most edits only insert, with start equal to
// end. Nullopt when no mechanical edit is known.
std::optional<Fix> warningFix(const Analysis& analysis, const ScoreWarning& warning)
{
    const std::size_t at = offsetOfMark(analysis.map, warning.at);
    if (std::holds_alternative<BarWord>(warning.facts)) {
        return Fix{"Put a space after the M", at, at, " "};  // the warning stands at the word after the M
    }
    if (std::holds_alternative<OneSide>(warning.facts)) {
        return Fix{"Put voices on both sides with Z1 at the start", 0, 0, "Z1 "};
    }
    // Only an unclosed repeat is mended by adding text; other faults of a repeat fall through to
    // no fix. The closing goes in before the final line feed and brings its own line break.
    if (const auto* repeat = std::get_if<RepeatNothing>(&warning.facts);
        repeat != nullptr && repeat->fault == RepeatFault::unclosed) {
        return Fix{"Close the repeat at the end of the score", analysis.map.score.end - 1, analysis.map.score.end - 1,
                   ")1\n"};
    }
    if (std::holds_alternative<UnplayedNotes>(warning.facts)) {
        // What stands from the first unheard note to the next P or R.
        std::size_t end = analysis.map.score.end - 1;
        // The tokens stand in order of the text, so the first P or R past the warning bounds the
        // removal. Without one, the removal runs to the end of the text.
        for (const ScoreToken& token : analysis.tokens) {
            if (token.start > at && (token.kind == TokenKind::part || token.kind == TokenKind::replay)) {
                end = token.start;
                break;
            }
        }
        return Fix{"Remove the notes after the R, which are never heard", at, end, ""};
    }
    return std::nullopt;
}

std::optional<Fix> errorFix(const Analysis& analysis, const CompileFailure& failure)
{
    const ErrorPlace place = errorPlace(analysis.map.score, failure);
    // An error at the very end could point past the last byte; the clamp keeps text[at] below a
    // valid read.
    const std::size_t at = std::min(place.lineStart + static_cast<std::size_t>(place.column - 1),
                                    analysis.map.score.end - 1);
    const std::vector<uint8_t>& text = analysis.map.score.text;
    // An accidental, articulation or dot after a space: the space goes.
    if (failure.read == ScoreRead::noteStart && std::string_view("#%&'\",;.:").find(static_cast<char>(text[at])) !=
                                                    std::string_view::npos) {
        // Walks back over the whole run of spaces and tabs, but not over line breaks. For "C  #"
        // the sign is at 3 and start stops at 1, so the edit removes offsets 1 to 3 and leaves
        // "C#".
        std::size_t start = at;
        while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) {
            --start;
        }
        // With no space before the sign the error has another cause, and an empty edit would be
        // offered for nothing.
        if (start < at) {
            return Fix{"Remove the space before " + std::string(1, static_cast<char>(text[at])), start, at, ""};
        }
    }
    return std::nullopt;
}

// The edit replaces the fix's range with its text: an empty range inserts, an empty text deletes.
// The diagnostic goes along so that the client can tie the action to the mark it resolves.
json quickFix(const Analysis& analysis, const std::string& uri, const Fix& fix, const json& diagnostic)
{
    return {{"title", fix.title},
            {"kind", "quickfix"},
            {"diagnostics", json::array({diagnostic})},
            {"isPreferred", true},
            {"edit", {{"changes", {{uri, json::array({{{"range", scoreRange(analysis.map, fix.start, fix.end)},
                                                       {"newText", fix.text}}})}}}}}};
}

// Only the line where the range starts counts, both bounds included: a diagnostic that starts
// above fromLine is out even if it reaches into the lines asked for.
bool within(const json& range, int64_t fromLine, int64_t toLine)
{
    const int64_t line = range["start"]["line"].get<int64_t>();
    return line >= fromLine && line <= toLine;
}

}  // namespace

json references(const Analysis& analysis, const std::string& uri, EditorPosition position, bool withDeclaration)
{
    json found = json::array();
    for (const ScoreToken* token : partUses(analysis, position)) {
        // The P is the declaration and each R a use, so without the declaration only the R tokens
        // are left.
        if (withDeclaration || token->kind == TokenKind::replay) {
            found.push_back({{"uri", uri}, {"range", scoreRange(analysis.map, token->start, token->end)}});
        }
    }
    return found;
}

json documentHighlights(const Analysis& analysis, EditorPosition position)
{
    json found = json::array();
    for (const ScoreToken* token : partUses(analysis, position)) {
        found.push_back({{"range", scoreRange(analysis.map, token->start, token->end)},
                         {"kind", token->kind == TokenKind::part ? kHighlightWrite : kHighlightRead}});
    }
    return found;
}

json prepareRename(const Analysis& analysis, EditorPosition position)
{
    const std::vector<const ScoreToken*> uses = partUses(analysis, position);
    if (uses.empty()) {
        return nullptr;
    }
    // Not null here: partUses gives a non-empty list only after finding a part id token at this
    // same position.
    const ScoreToken* under = tokenUnder(analysis, position);
    return {{"range", idRange(analysis, *under)}, {"placeholder", under->text.substr(1)}};
}

json rename(const Analysis& analysis, const std::string& uri, EditorPosition position, const std::string& newName)
{
    // Tested before the search, so a bad name throws even where no part id stands. The accepted
    // name is written as typed, its case kept.
    if (!isHexId(newName) || newName == "00") {
        throw std::invalid_argument("a part id is two hex digits, 01 to FF");
    }
    json edits = json::array();
    for (const ScoreToken* token : partUses(analysis, position)) {
        edits.push_back({{"range", idRange(analysis, *token)}, {"newText", newName}});
    }
    if (edits.empty()) {
        return nullptr;
    }
    return {{"changes", {{uri, std::move(edits)}}}};
}

std::string foldingRanges(const Analysis& analysis)
{
    std::string out = "[";
    // A fold needs at least two lines, so a stretch within one line adds nothing. The size of out
    // tells whether a comma is due: it is 1 while only the bracket is there.
    const auto add = [&](std::size_t start, std::size_t end) {
        const EditorPosition from = editorPositionOfScore(analysis.map, start);
        const EditorPosition to = editorPositionOfScore(analysis.map, end);
        if (to.line > from.line) {
            out += (out.size() > 1 ? ",{\"startLine\":" : "{\"startLine\":") + std::to_string(from.line) +
                   ",\"endLine\":" + std::to_string(to.line) + "}";
        }
    };
    const std::vector<ScoreToken>& tokens = analysis.tokens;
    std::vector<std::size_t> openRepeats;
    std::optional<std::size_t> partStart;
    std::size_t lastEnd = 0;
    for (const ScoreToken& token : tokens) {
        if (token.kind == TokenKind::part || token.kind == TokenKind::replay) {
            // A P or R ends the part before it. lastEnd is still the end of the token before this
            // one, because it is updated at the bottom of the loop.
            if (partStart) {
                add(*partStart, lastEnd);
            }
            partStart = token.start;
        } else if (token.kind == TokenKind::repeatStart) {
            openRepeats.push_back(token.start);
        } else if (token.kind == TokenKind::repeatEnd && !openRepeats.empty()) {
            // The last repeat opened is the one closed, so nested repeats fold inside each other.
            // An end without a start is passed over, and a start never closed gets no fold.
            add(openRepeats.back(), token.end);
            openRepeats.pop_back();
        }
        // Comments don't extend a part, so those standing just before the next P or R stay visible
        // when this part is folded.
        if (token.kind != TokenKind::comment) {
            lastEnd = token.end;
        }
    }
    // The last part has no P or R after it to close it.
    if (partStart) {
        add(*partStart, lastEnd);
    }
    return out + "]";
}

json semanticTokensLegend()
{
    return {{"tokenTypes", kSemanticTypes}, {"tokenModifiers", json::array()}};
}

std::string semanticTokens(const Analysis& analysis)
{
    // The compiler's own tokens, so that the colours never disagree with what
    // it read; past an error, where it read no more, the scan's.
    struct Span {
        TokenKind kind;
        std::size_t start;
        std::size_t end;
    };
    std::vector<Span> spans;
    // Compiles the score again, so this costs more than a walk over the stored tokens.
    for (const TracedToken& token : compilerTokens(analysis)) {
        spans.push_back({token.kind, token.start, token.end});
    }
    // Where the compiler's reading stopped. The scan's tokens are taken only from here on, so no
    // stretch is coloured twice and the spans stay in ascending order, as the relative numbers
    // below need. With nothing traced it is 0 and the scan gives all of them.
    const std::size_t traced = spans.empty() ? 0 : spans.back().end;
    if (analysis.failure) {
        for (const ScoreToken& token : analysis.tokens) {
            if (token.start >= traced) {
                spans.push_back({token.kind, token.start, token.end});
            }
        }
    }
    std::string data;
    EditorPosition previous{0, 0};
    for (const Span& token : spans) {
        const std::optional<SemanticType> type = semanticType(token.kind);
        if (!type) {
            continue;
        }
        const EditorPosition start = editorPositionOfScore(analysis.map, token.start);
        EditorPosition end = editorPositionOfScore(analysis.map, token.end);
        if (end.line != start.line) {
            // A command read over a line break is coloured on its first line only.
            const std::size_t lineEnd = scoreOffsetOf(analysis.map, scoreLineColumn(analysis.map, token.start).first + 1, 1);
            end = editorPositionOfScore(analysis.map, lineEnd > 0 ? lineEnd - 1 : 0);
            if (end.line != start.line || end.character <= start.character) {
                continue;
            }
        }
        const int64_t deltaLine = start.line - previous.line;
        const int64_t deltaStart = deltaLine == 0 ? start.character - previous.character : start.character;
        data += (data.empty() ? "" : ",") + std::to_string(deltaLine) + "," + std::to_string(deltaStart) + "," +
                std::to_string(end.character - start.character) + "," + std::to_string(static_cast<int>(*type)) +
                ",0";
        // Moved only for a token that was written; those skipped above must not count, or the next
        // difference would be wrong for the client.
        previous = start;
    }
    return "{\"data\":[" + data + "]}";
}

json completion(const Analysis& analysis, EditorPosition position)
{
    json items = json::array();
    const std::size_t offset = scoreOffsetAt(analysis.map, documentOffsetAt(analysis.map, position));
    const auto& text = analysis.map.score.text;
    // The byte before the cursor alone decides the list, in either case. At the start of the text
    // a space stands in, which leads to the full list of commands.
    const char before = offset > 0 ? static_cast<char>(std::toupper(text[offset - 1])) : ' ';
    if (before == 'Y') {
        for (char letter = 'A'; letter <= 'E'; ++letter) {
            items.push_back(completionItem(std::string(1, letter), std::string("instrument ") + letter, kCompletionValue));
        }
        return items;
    }
    if (before == 'R') {
        for (const ScoreToken& token : analysis.tokens) {
            // Only parts that begin before the cursor are offered, as the R being typed replays
            // one already written.
            if (token.kind == TokenKind::part && namesPart(token) && token.start < offset) {
                items.push_back(completionItem(token.text.substr(1), "part " + token.text.substr(1), kCompletionValue));
            }
        }
        return items;
    }
    if (before == 'J') {
        // Each instrument letter with each kind of definition, its digits as placeholders.
        for (char letter = 'A'; letter <= 'E'; ++letter) {
            for (const DefinitionKind& kind : definitionKinds()) {
                // With instrument A, a kind letter T and one digit, the label is AT0 and the
                // inserted text AT${1:0}, which leaves the digits selected to be typed over.
                const std::string head = std::string(1, letter) + static_cast<char>(kind.letter);
                items.push_back({{"label", head + std::string(static_cast<std::size_t>(kind.digits), '0')},
                                 {"detail", std::string(kind.help)},
                                 {"kind", kCompletionSnippet},
                                 {"insertTextFormat", kSnippetFormat},
                                 {"insertText", head + "${1:" + std::string(static_cast<std::size_t>(kind.digits), '0') + "}"}});
            }
        }
        return items;
    }
    // Every command, as the compiler's table has it: its argument shape and its help.
    for (const CommandRow& row : commandTable()) {
        items.push_back({{"label", std::string(1, static_cast<char>(row.letter))},
                         {"detail", std::string(row.signature)},
                         {"documentation", std::string(row.help)},
                         {"kind", kCompletionKeyword}});
    }
    return items;
}

json signatureHelp(const Analysis& analysis, EditorPosition position)
{
    const std::size_t offset = scoreOffsetAt(analysis.map, documentOffsetAt(analysis.map, position));
    // Looks at the character before the cursor, so help stays up while the cursor stands right
    // after the last character typed.
    const ScoreToken* token = tokenAt(analysis.tokens, offset > 0 ? offset - 1 : offset);
    if (token == nullptr || token->kind != TokenKind::define) {
        return nullptr;
    }
    const json signatures = json::array({
        {{"label", "J letter S h1 h2 h3 h4 h5 h6 h7 h8 level"},
         {"documentation", "an instrument of harmonics: the levels of eight harmonics, then its level, in hex"}},
        {{"label", "J letter R seed seed seed seed mask mask mask mask level"},
         {"documentation", "an instrument of noise: the register's seed and mask in hex, then its level"}},
        {{"label", "J letter T decay"}, {"documentation", "the decay of the part: 0 none, 1 fastest"}},
    });
    // The text is J, the instrument letter, then the kind, so the kind is at index 2. While it is
    // not typed yet, the harmonics form is shown.
    const char kind = token->text.size() > 2 ? token->text[2] : 'S';
    // These are indexes into the signatures above and must follow their order; a kind other than R
    // or T selects the first.
    const int active = kind == 'R' ? 1 : kind == 'T' ? 2 : 0;
    return {{"signatures", signatures}, {"activeSignature", active}, {"activeParameter", 0}};
}

std::string inlayHints(const Analysis& analysis, EditorPosition from, EditorPosition to, bool pitches)
{
    std::string out = "[";
    // A label before its token is padded on the right, one after it on the left, so that it
    // doesn't touch the note or bar line.
    const auto add = [&](std::size_t offset, const std::string& label, const std::string& tooltip, bool before) {
        const EditorPosition at = editorPositionOfScore(analysis.map, offset);
        out += (out.size() > 1 ? "," : "") + std::string("{\"position\":{\"line\":") + std::to_string(at.line) +
               ",\"character\":" + std::to_string(at.character) + "},\"label\":";
        appendJsonString(out, label);
        out += ",\"kind\":" + std::to_string(kInlayParameter) + (before ? ",\"paddingRight\":true" : ",\"paddingLeft\":true") +
               ",\"tooltip\":";
        appendJsonString(out, tooltip);
        out += "}";
    };
    std::size_t pitchesGiven = 0;
    for (const ScoreToken& token : analysis.tokens) {
        const EditorPosition at = editorPositionOfScore(analysis.map, token.start);
        // Whole lines are compared: the characters of from and to play no part, and both end lines
        // are included.
        if (at.line < from.line || at.line > to.line) {
            continue;
        }
        if (token.kind == TokenKind::bar) {
            // A bar line for which the compiler noted no place has no number to show and gets no
            // hint.
            if (const ScorePlace* place = placeOf(analysis, token)) {
                add(token.end, std::to_string(place->bar), "bar " + std::to_string(place->bar) + " starts here", false);
            }
        } else if (pitches && token.kind == TokenKind::note && pitchesGiven < kMostPitchHints) {
            // Counted before the pitch is asked for, so that notes without a pitch use up the
            // limit too; it bounds the compiles, not the hints shown.
            ++pitchesGiven;
            if (const std::optional<std::string> pitch = soundingPitchName(analysis, token)) {
                add(token.start, *pitch, "sounds " + *pitch, true);
            }
        }
    }
    return out + "]";
}

json codeActions(const Analysis& analysis, const std::string& uri, EditorPosition from, EditorPosition to)
{
    json actions = json::array();
    // The default settings hide no warning. That keeps the warnings in the diagnostics in step
    // with analysis.warnings, which the index below relies on; the client's own settings would
    // shift the pairs.
    const DiagnosticSettings all;
    const json found = diagnostics(analysis, uri, all, nullptr);
    std::size_t warningIndex = 0;
    for (const json& diagnostic : found) {
        const bool isError = diagnostic["severity"] == 1;
        std::optional<Fix> fix;
        // The index moves on for each warning, also one without a fix or outside the lines asked
        // for, as the range is tested only afterwards.
        if (!isError && warningIndex < analysis.warnings.size()) {
            fix = warningFix(analysis, analysis.warnings[warningIndex++]);
        } else if (isError && analysis.failure) {
            fix = errorFix(analysis, *analysis.failure);
        }
        if (fix && within(diagnostic["range"], from.line, to.line)) {
            actions.push_back(quickFix(analysis, uri, *fix, diagnostic));
        }
    }
    // The two commands are offered whatever the diagnostics say, and the bar is taken from the
    // start of the selection.
    const int bar = barAt(analysis, from);
    actions.push_back({{"title", "Play from bar " + std::to_string(bar)},
                       {"command", {{"title", "Play from here"}, {"command", "cadenzor.playFromHere"},
                                    {"arguments", json::array({uri, bar})}}}});
    actions.push_back({{"title", "Render this score"},
                       {"command", {{"title", "Render this score"}, {"command", "cadenzor.render"},
                                    {"arguments", json::array({uri})}}}});
    return actions;
}

int barAt(const Analysis& analysis, EditorPosition position)
{
    const std::size_t offset = scoreOffsetAt(analysis.map, documentOffsetAt(analysis.map, position));
    // Stays 1 when no token before the position has a noted place.
    int bar = 1;
    for (const ScoreToken& token : analysis.tokens) {
        // A token that starts right at the position doesn't count: with the cursor just before a
        // bar line, play starts from the bar which that line ends.
        if (token.start >= offset) {
            break;
        }
        if (token.kind == TokenKind::bar || token.kind == TokenKind::part || token.kind == TokenKind::replay) {
            // A token without a place leaves the last known bar standing, so past a compile error
            // the answer is the last bar reached.
            if (const ScorePlace* place = placeOf(analysis, token)) {
                bar = place->bar;
            }
        }
    }
    return bar;
}
