// The playground's entrance to the core, as plain C functions for the page's
// workers. One Playground owns everything; a worker holds its address and
// passes it first to every call. Results the page reads as text are JSON,
// kept in it until the next call replaces them. The large results of a
// compile (its places, notes and tokens) are tables of numbers instead, which
// the page copies out of the module's memory whole: made as JSON they cost
// ten times the compile itself on a long score.

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "compiler/CompileErrors.h"
#include "compiler/StartOption.h"
#include "compiler/Warnings.h"
#include "engine/Engine.h"
#include "engine/MixCheck.h"
#include "engine/PreparedScore.h"
#include "failure/Failure.h"
#include "lsp/Analysis.h"
#include "lsp/Features.h"
#include "lsp/Hover.h"
#include "render/MidiExport.h"
#include "render/PianoRoll.h"
#include "score/NoteList.h"
#include "score/SoundingNotes.h"

namespace {

// The map of a clean compile, as the page draws it: its places (rows of
// kPlaceFields) and notes (rows of kNoteFields).
struct ScoreMap {
    std::vector<double> places;
    std::vector<double> notes;
};

struct Playground {
    std::vector<uint8_t> input;          // the score's UTF-8 bytes, written by the page
    std::string json;                    // the last call's JSON result
    std::optional<ScoreText> text;       // the text of the last compile, for the words of its warnings
    std::optional<PreparedScore> score;  // the last compile with its synthesis tables, when it was clean; none after a failed one
    std::vector<uint8_t> frames;         // the frames of the last render call, or the last MIDI file
    std::optional<Analysis> analysis;    // the language server's reading of the input, made at the first question
    std::vector<int32_t> tokens;         // the last compile's tokens, when it was asked for them
    std::optional<ScoreMap> map;         // the last clean compile's map, made at the first question
};

// The tables' layouts, by which the page reads them.
// A place: kind (0 a bar, 1 a part), line, column, part, partId, replay (0 or 1), bar, frame.
constexpr std::size_t kPlaceFields = 8;
// A note, in onset order: channel, first frame, frames, pitch index.
constexpr std::size_t kNoteFields = 4;
// The tokens as the compiler read them, column by column: every token's first
// editor offset, then every token's end, then every kind (as TokenKind numbers it).
constexpr std::size_t kTokenFields = 3;

// The language server's reading of the text last written, as cadenzor-lsp makes it.
const Analysis& analysisOf(Playground& playground)
{
    if (!playground.analysis) {
        playground.analysis = analyse(std::string(playground.input.begin(), playground.input.end()));
    }
    return *playground.analysis;
}

// What the page asks at a place: the byte offset in the text it wrote.
EditorPosition positionAt(Playground& playground, double offset)
{
    const Analysis& analysis = analysisOf(playground);
    return editorPosition(analysis.map, std::min(static_cast<std::size_t>(std::max(0.0, offset)), analysis.map.document.size()));
}

const char* answer(Playground& playground, std::string json)
{
    playground.json = std::move(json);
    return playground.json.c_str();
}

struct FrameCollector {
    std::vector<uint8_t>& frames;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferBytes);
};

uint8_t* collectFrames(void* context, uint8_t* buffer, int32_t frameCount)
{
    auto& collector = *static_cast<FrameCollector*>(context);
    if (frameCount < 0) {
        return nullptr;
    }
    if (buffer != nullptr) {
        collector.frames.insert(collector.frames.end(), buffer, buffer + 2 * static_cast<std::size_t>(frameCount));
    }
    return collector.buffer.data();
}

// A JSON string of message text. Control characters are left out, C0 as the
// tools' excerpts leave them out and C1 too (U+0080..U+009F, and a stray
// 0x9B byte), since a terminal or a page may act on them.
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
            ++i;
            continue;
        }
        const bool continues = i > 0 && static_cast<unsigned char>(text[i - 1]) >= 0x80;
        if (c < 0x20 || (c == 0x9B && !continues)) {
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += static_cast<char>(c);
    }
    return out + "\"";
}

std::string placed(const char* severity, int64_t line, int64_t column, const std::string& message)
{
    return std::string("{\"severity\":\"") + severity + "\",\"line\":" + std::to_string(std::max<int64_t>(1, line)) +
           ",\"column\":" + std::to_string(std::max<int64_t>(1, column)) + ",\"message\":" + jsonString(message);
}

// The warnings as cadenzor-render gives them; the end of the text (column 0) is shown at line start.
void addWarnings(std::string& json, const ScoreText& text, const std::vector<ScoreWarning>& warnings)
{
    for (const ScoreWarning& warning : warnings) {
        json += std::string(json.empty() ? "" : ",") +
                placed("warning", warning.at.line, warning.at.column, warningMessage(text, warning)) +
                ",\"name\":\"" + warningName(warning) + "\"}";
    }
}

// The error, then its hints, each at its own place.
void addFailure(std::string& json, const ScoreText& text, const CompileFailure& failure,
                const std::vector<ScoreWarning>& warnings)
{
    const ErrorPlace place = errorPlace(text, failure);
    json += std::string(json.empty() ? "" : ",") +
            placed("error", place.line, place.column, compileErrorMessage(text, failure)) +
            ",\"number\":" + std::to_string(failure.number) + "}";
    for (const ErrorNote& note : compileErrorNotes(text, failure, warnings)) {
        json += "," + placed("note", note.at.line, note.at.column, note.text) + "}";
    }
}

void forgetCompile(Playground& playground)
{
    playground.score.reset();
    playground.map.reset();
    playground.tokens.clear();
}

ScoreMap makeMap(const CompiledScore& score)
{
    ScoreMap map;
    map.places.reserve(score.places.size() * kPlaceFields);
    for (const ScorePlace& place : score.places) {
        map.places.insert(map.places.end(),
                          {place.kind == PlaceKind::part ? 1.0 : 0.0, static_cast<double>(place.line),
                           static_cast<double>(place.column), static_cast<double>(place.part),
                           static_cast<double>(place.partId), place.replay ? 1.0 : 0.0,
                           static_cast<double>(place.bar), static_cast<double>(place.firstFrame)});
    }
    const std::vector<ScoreNote> notes = listNotes(score);
    map.notes.reserve(notes.size() * kNoteFields);
    for (const ScoreNote& note : notes) {
        map.notes.insert(map.notes.end(),
                         {static_cast<double>(note.channel), static_cast<double>(note.startFrame),
                          static_cast<double>(note.frames), static_cast<double>(note.pitch)});
    }
    return map;
}

// The map of the last clean compile; an empty one when the text has an error
// or memory ran out making it (the page then has no map to draw).
const ScoreMap& mapOf(Playground& playground)
{
    if (!playground.map) {
        try {
            playground.map = playground.score ? makeMap(playground.score->score) : ScoreMap{};
        } catch (const std::bad_alloc&) {
            playground.map = ScoreMap{};
        }
    }
    return *playground.map;
}

// The editor counts UTF-16 units of the text that the page wrote; the
// compiler counts bytes of that text after text mode, which drops the CR of
// each CR LF. One walk along the written text keeps both counts, in step with
// the tokens, which come in text order.
struct EditorOffsets {
    const std::vector<uint8_t>& written;
    std::size_t writtenAt = 0;
    std::size_t compiledAt = 0;
    int64_t units = 0;

    // The editor offset of byte `compiled` of the compiled text; the end of
    // the written text for a place past it (the line feed the compiler adds).
    int64_t at(std::size_t compiled)
    {
        while (compiledAt < compiled && writtenAt < written.size()) {
            const uint8_t c = written[writtenAt++];
            if (c == '\r' && writtenAt < written.size() && written[writtenAt] == '\n') {
                ++units;
                continue;
            }
            // A lead byte of four makes a surrogate pair; a continuation byte adds nothing.
            units += (c & 0xC0) == 0x80 ? 0 : c >= 0xF0 ? 2 : 1;
            ++compiledAt;
        }
        return units;
    }
};

void fillTokens(Playground& playground, const TokenTrace& trace)
{
    std::vector<int32_t> from;
    std::vector<int32_t> to;
    std::vector<int32_t> kind;
    from.reserve(trace.size());
    to.reserve(trace.size());
    kind.reserve(trace.size());
    EditorOffsets offsets{playground.input};
    for (const TracedToken& token : trace) {
        const int64_t first = offsets.at(token.start);
        const int64_t end = offsets.at(token.end);
        if (end > first) {
            from.push_back(static_cast<int32_t>(first));
            to.push_back(static_cast<int32_t>(end));
            kind.push_back(static_cast<int32_t>(token.kind));
        }
    }
    playground.tokens = std::move(from);
    playground.tokens.insert(playground.tokens.end(), to.begin(), to.end());
    playground.tokens.insert(playground.tokens.end(), kind.begin(), kind.end());
}

StartOption startOptionOf(int32_t option)
{
    return option == 1 ? StartOption::piano : option == 2 ? StartOption::organ : StartOption::none;
}

}  // namespace

extern "C" {

Playground* cdz_open()
{
    return new Playground;
}

void cdz_close(Playground* playground)
{
    delete playground;
}

// Room for a score of `length` bytes; the page writes the text there before
// cdz_compile. The module's memory may grow here, so the page reads its view
// of the memory only after this returns.
uint8_t* cdz_input(Playground* playground, int32_t length)
{
    playground->input.assign(static_cast<std::size_t>(length), 0);
    playground->analysis.reset();
    return playground->input.data();
}

// Compiles the input as the programs load a file (text mode), with `option`
// 0 none, 1 piano, 2 organ, and returns the JSON of the result: the
// diagnostics as cadenzor-render --check gives them without the mix check
// (the warnings found before an error too, and the error's hints as notes),
// and for a clean compile its length in frames and bars. `withTokens` keeps
// the tokens read (up to an error too) for cdz_tokens. The map of a clean
// compile (cdz_places, cdz_notes) is made when it is first asked for, so
// that the diagnostics never wait for it.
const char* cdz_compile(Playground* playground, int32_t option, int32_t withTokens)
{
    std::string& json = playground->json;
    forgetCompile(*playground);
    playground->text = makeScoreText(applyTextMode(playground->input));
    ScoreText& text = *playground->text;
    std::string diagnostics;
    try {
        CompileResult result = compile(text, startOptionOf(option), withTokens != 0 ? Trace::tokens : Trace::none);
        fillTokens(*playground, result.tokens);
        if (result.failure) {
            addWarnings(diagnostics, text, sortedWarnings(result.warnings));
            addFailure(diagnostics, text, *result.failure, result.warnings);
            json = "{\"diagnostics\":[" + diagnostics + "]}";
            return json.c_str();
        }
        playground->score = prepareScore(std::move(*result.score));
        const CompiledScore& score = playground->score->score;
        addWarnings(diagnostics, text, score.warnings);
        json = "{\"diagnostics\":[" + diagnostics + "],\"totalFrames\":" + std::to_string(score.totalFrames) +
               ",\"barCount\":" + std::to_string(score.barCount) + "}";
    } catch (const ExitRequest& request) {
        forgetCompile(*playground);
        json = "{\"diagnostics\":[" + placed("error", 1, 1, request.reason.empty() ? "out of memory" : request.reason) +
               "}]}";
    } catch (const std::bad_alloc&) {
        forgetCompile(*playground);
        json = "{\"diagnostics\":[" + placed("error", 1, 1, "out of memory") + "}]}";
    }
    return json.c_str();
}

// The last compile's tables (see cdz_compile): the first value, and the
// count of rows. Making the map may grow the module's memory, so the page
// asks for both of a table before it reads it.
const double* cdz_places(Playground* playground)
{
    return mapOf(*playground).places.data();
}

int32_t cdz_place_count(Playground* playground)
{
    return static_cast<int32_t>(mapOf(*playground).places.size() / kPlaceFields);
}

const double* cdz_notes(Playground* playground)
{
    return mapOf(*playground).notes.data();
}

int32_t cdz_note_count(Playground* playground)
{
    return static_cast<int32_t>(mapOf(*playground).notes.size() / kNoteFields);
}

const int32_t* cdz_tokens(Playground* playground)
{
    return playground->tokens.data();
}

int32_t cdz_token_count(Playground* playground)
{
    return static_cast<int32_t>(playground->tokens.size() / kTokenFields);
}

// The wraps of the mix in the last clean compile, as warnings: a pass through
// the score, which the page runs apart from the compile, for as long as an
// edit waits; one that stops says up to which bar it checked.
const char* cdz_mix_check(Playground* playground)
{
    std::string diagnostics;
    try {
        if (playground->score) {
            const BoundedMixCheck check = findMixWrapsWithin(*playground->score, kMixCheckWaitBudget);
            addWarnings(diagnostics, *playground->text, check.warnings);
            if (!check.complete) {
                diagnostics += std::string(diagnostics.empty() ? "" : ",") +
                               placed("warning", check.stoppedAt.line, check.stoppedAt.column,
                                      unfinishedMixCheckNote(check)) +
                               ",\"name\":\"" + warningNameOf<MixWrap>() + "\"}";
            }
        }
    } catch (const std::bad_alloc&) {
        diagnostics = placed("error", 1, 1, "out of memory while checking the mix") + "}";
    }
    playground->json = "{\"diagnostics\":[" + diagnostics + "]}";
    return playground->json.c_str();
}

// Renders frames first .. first + count - 1 of the last clean compile, with
// the voices of `muted` (V1 the lowest bit) left out, and returns how many
// there are (fewer at the end; -1 when memory ran out); cdz_frames gives them.
int32_t cdz_render(Playground* playground, double first, int32_t count, int32_t muted)
{
    playground->frames.clear();
    try {
        if (playground->score) {
            FrameCollector collector{playground->frames};
            const auto from = static_cast<int64_t>(first);
            renderPrepared(*playground->score, {&collector, collectFrames}, {from, from + count}, 1,
                           VoiceMask{static_cast<uint8_t>(muted)});
        }
    } catch (const std::bad_alloc&) {
        playground->frames.clear();
        return -1;
    }
    return static_cast<int32_t>(playground->frames.size() / 2);
}

const uint8_t* cdz_frames(Playground* playground)
{
    return playground->frames.data();
}

// The piano roll of the last clean compile as cadenzor-render draws it (SVG
// text, empty when the text has an error), headed by `title`, a C string.
const char* cdz_roll_svg(Playground* playground, const char* title)
{
    try {
        return answer(*playground, playground->score ? pianoRollSvg(playground->score->score, title) : std::string());
    } catch (const std::bad_alloc&) {
        return answer(*playground, std::string());
    }
}

// The last clean compile's MIDI file as cadenzor-render writes it, kept in
// the Playground until the next call; its length, or -1 when there is none
// (the text has an error, or memory ran out). cdz_frames gives the bytes.
int32_t cdz_midi(Playground* playground)
{
    playground->frames.clear();
    try {
        if (!playground->score) {
            return -1;
        }
        const std::string bytes = midiFileBytes(playground->score->score);
        playground->frames.assign(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return static_cast<int32_t>(playground->frames.size());
}

// The notes of the text that sound at `frame` of the last clean compile, as
// cadenzor-live's positions name them: {"notes":[{"voice":1,"line":4,"column":7},...]},
// voices 1-5 with nothing sounding left out; lines and columns 1-based, the
// column in bytes of the line as the diagnostics count it. No notes when the
// text has an error or the frame is outside the score.
const char* cdz_sounding_at(Playground* playground, double frame)
{
    std::string json = "{\"notes\":[";
    if (playground->score) {
        const char* separator = "";
        for (const SoundingNote& note : soundingNotesAt(playground->score->score, static_cast<int64_t>(frame))) {
            json += separator;
            json += "{\"voice\":" + std::to_string(note.voice + 1) + ",\"line\":" + std::to_string(note.line) +
                    ",\"column\":" + std::to_string(note.column) + "}";
            separator = ",";
        }
    }
    return answer(*playground, json + "]}");
}

// The language server's answers about the text last written, in its JSON:
// the Hover at a byte offset of the text, the Location of the part that a
// replay there plays, the outline of parts and bars (DocumentSymbol[]) and
// the CompletionItem[] at a byte offset.
// Places are the protocol's lines and UTF-16 characters.
const char* cdz_hover(Playground* playground, double offset)
{
    return answer(*playground, hover(analysisOf(*playground), positionAt(*playground, offset)).dump());
}

const char* cdz_definition(Playground* playground, double offset)
{
    return answer(*playground, definition(analysisOf(*playground), "score", positionAt(*playground, offset)).dump());
}

const char* cdz_outline(Playground* playground)
{
    return answer(*playground, documentSymbols(analysisOf(*playground)));
}

const char* cdz_completion(Playground* playground, double offset)
{
    return answer(*playground, completion(analysisOf(*playground), positionAt(*playground, offset)).dump());
}

}  // extern "C"
