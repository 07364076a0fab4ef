// The playground's entrance to the core, as plain C functions for the page's
// workers. One Playground owns everything; a worker holds its address and
// passes it first to every call. Results the page reads as text are JSON,
// kept in it until the next call replaces them.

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

struct Playground {
    std::vector<uint8_t> input;          // the score's UTF-8 bytes, written by the page
    std::string json;                    // the last call's JSON result
    std::optional<ScoreText> text;       // the text of the last compile, for the words of its warnings
    std::optional<PreparedScore> score;  // the last compile with its tables, when it was clean; none after a failed one
    std::vector<uint8_t> frames;         // the frames of the last render call, or the last MIDI file
    std::optional<Analysis> analysis;    // the language server's reading of the input, made at the first question
};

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

std::string summary(const CompiledScore& score)
{
    std::string json = ",\"totalFrames\":" + std::to_string(score.totalFrames) +
                       ",\"barCount\":" + std::to_string(score.barCount) + ",\"places\":[";
    for (std::size_t i = 0; i < score.places.size(); ++i) {
        const ScorePlace& place = score.places[i];
        json += (i == 0 ? "{" : ",{") + std::string("\"kind\":") +
                (place.kind == PlaceKind::part ? "\"part\"" : "\"bar\"") + ",\"line\":" + std::to_string(place.line) +
                ",\"column\":" + std::to_string(place.column) + ",\"part\":" + std::to_string(place.part) +
                ",\"partId\":" + std::to_string(place.partId) + ",\"replay\":" + (place.replay ? "true" : "false") +
                ",\"bar\":" + std::to_string(place.bar) + ",\"frame\":" + std::to_string(place.firstFrame) + "}";
    }
    json += "],\"notes\":[";
    bool first = true;
    for (const ScoreNote& note : listNotes(score)) {
        json += (first ? "[" : ",[") + std::to_string(note.channel) + "," + std::to_string(note.startFrame) + "," +
                std::to_string(note.frames) + "," + std::to_string(note.pitch) + "]";
        first = false;
    }
    return json + "]";
}

// The tokens as the compiler read them, for the editor's colours: [kind,
// line, byte column, bytes], the kind as TokenKind numbers it.
std::string tokens(const TokenTrace& trace)
{
    std::string json = ",\"tokens\":[";
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const TracedToken& token = trace[i];
        json += (i == 0 ? "[" : ",[") + std::to_string(static_cast<int>(token.kind)) + "," + std::to_string(token.line) +
                "," + std::to_string(token.column) + "," + std::to_string(token.end - token.start) + "]";
    }
    return json + "]";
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
// and for a clean compile its length and, `withSummary`, its map of places and notes.
const char* cdz_compile(Playground* playground, int32_t option, int32_t withSummary)
{
    std::string& json = playground->json;
    playground->score.reset();
    playground->text = makeScoreText(applyTextMode(playground->input));
    ScoreText& text = *playground->text;
    std::string diagnostics;
    try {
        CompileResult result = compile(text, startOptionOf(option), withSummary != 0 ? Trace::tokens : Trace::none);
        if (result.failure) {
            addWarnings(diagnostics, text, sortedWarnings(result.warnings));
            addFailure(diagnostics, text, *result.failure, result.warnings);
            json = "{\"diagnostics\":[" + diagnostics + "]" + (withSummary != 0 ? tokens(result.tokens) : "") + "}";
            return json.c_str();
        }
        playground->score = prepareScore(std::move(*result.score));
        const CompiledScore& score = playground->score->score;
        addWarnings(diagnostics, text, score.warnings);
        json = "{\"diagnostics\":[" + diagnostics + "]" +
               (withSummary != 0 ? summary(score) + tokens(result.tokens)
                                 : ",\"totalFrames\":" + std::to_string(score.totalFrames)) +
               "}";
    } catch (const ExitRequest& request) {
        playground->score.reset();
        json = "{\"diagnostics\":[" + placed("error", 1, 1, request.reason.empty() ? "out of memory" : request.reason) +
               "}]}";
    } catch (const std::bad_alloc&) {
        playground->score.reset();
        json = "{\"diagnostics\":[" + placed("error", 1, 1, "out of memory") + "}]}";
    }
    return json.c_str();
}

// The wraps of the mix in the last clean compile, as warnings: a pass through
// the score, which the page runs apart from the compile, for as long as an
// edit waits; one that stops says up to which bar it checked.
const char* cdz_mix_check(Playground* playground)
{
    std::string diagnostics;
    try {
        if (playground->score) {
            const BoundedMixCheck check = findMixWrapsWithin(playground->score->score, kMixCheckWaitBudget);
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
