// The playground's entrance to the core, as plain C functions for the page's
// render worker. One Playground owns everything; the worker holds its
// address and passes it first to every call. Results the page reads as text
// are JSON, kept in it until the next call replaces them.

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "synth/SynthTables.h"
#include "failure/Failure.h"
#include "compiler/CompileErrors.h"
#include "compiler/Warnings.h"
#include "engine/MixCheck.h"
#include "score/NoteList.h"

namespace {

struct Playground {
    std::vector<uint8_t> input;          // the score's UTF-8 bytes, written by the page
    std::string json;                    // the last compile's result
    std::optional<CompiledScore> score;  // the last clean compile: a failed one leaves it playing
    SynthTables tables;                  // built from its instruments once, for every render of it
    std::vector<uint8_t> frames;         // the frames of the last render call
};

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

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        if (static_cast<unsigned char>(c) >= 0x20) {
            out += c;
        }
    }
    return out + "\"";
}

std::string diagnostic(const ScoreText& text, const CompileFailure& failure)
{
    const ErrorPlace place = errorPlace(text, failure);
    return "{\"severity\":\"error\",\"number\":" + std::to_string(failure.number) +
           ",\"line\":" + std::to_string(place.line) + ",\"column\":" + std::to_string(place.column) +
           ",\"message\":" + quoted(compileErrorMessage(text, failure)) + "}";
}

// The warnings of a clean compile, the wraps of the mix included, as
// cadenzor-render gives them; the end of the text (column 0) is shown at line start.
std::string warningDiagnostics(const ScoreText& text, const CompiledScore& score)
{
    std::string json;
    for (const ScoreWarning& warning : warningsWithMixWraps(score)) {
        json += std::string(json.empty() ? "" : ",") + "{\"severity\":\"warning\",\"name\":\"" +
                warningName(warning) + "\",\"line\":" + std::to_string(std::max<int64_t>(1, warning.at.line)) +
                ",\"column\":" + std::to_string(std::max<int64_t>(1, warning.at.column)) +
                ",\"message\":" + quoted(warningMessage(text, warning)) + "}";
    }
    return json;
}

// A run that could not finish for want of memory has no place in the text.
std::string unplacedDiagnostic(const std::string& message)
{
    return "{\"severity\":\"error\",\"line\":1,\"column\":1,\"message\":" + quoted(message) + "}";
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
                ",\"partId\":" + std::to_string(place.partId) + ",\"bar\":" + std::to_string(place.bar) +
                ",\"frame\":" + std::to_string(place.firstFrame) + "}";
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

// Room for a score of `length` bytes; the page writes the text there before cdz_compile.
uint8_t* cdz_input(Playground* playground, int32_t length)
{
    playground->input.assign(static_cast<std::size_t>(length), 0);
    return playground->input.data();
}

// Compiles the input as the programs load a file (text mode), with `option`
// 0 none, 1 piano, 2 organ, and returns the JSON of the result: the
// diagnostics, and for a clean compile its length, map of places and notes.
const char* cdz_compile(Playground* playground, int32_t option)
{
    std::string& json = playground->json;
    ScoreText text = makeScoreText(applyTextMode(playground->input));
    try {
        playground->score = compileScore(text, option == 1 ? StartOption::piano
                                            : option == 2 ? StartOption::organ
                                                          : StartOption::none);
        buildTables(playground->score->instruments, playground->tables);
        json = "{\"diagnostics\":[" + warningDiagnostics(text, *playground->score) + "]" +
               summary(*playground->score) + "}";
    } catch (const CompileFailure& failure) {
        json = "{\"diagnostics\":[" + diagnostic(text, failure) + "]}";
    } catch (const ExitRequest& request) {
        json = "{\"diagnostics\":[" + unplacedDiagnostic(request.reason.empty() ? "out of memory" : request.reason) + "]}";
    } catch (const std::bad_alloc&) {
        json = "{\"diagnostics\":[" + unplacedDiagnostic("out of memory") + "]}";
    }
    return json.c_str();
}

// Renders frames first .. first + count - 1 of the last clean compile and
// returns how many there are (fewer at the end); cdz_frames gives them.
int32_t cdz_render(Playground* playground, int32_t first, int32_t count)
{
    playground->frames.clear();
    if (playground->score) {
        FrameCollector collector{playground->frames};
        renderScore(*playground->score, playground->tables, {&collector, collectFrames}, {first, int64_t{first} + count});
    }
    return static_cast<int32_t>(playground->frames.size() / 2);
}

const uint8_t* cdz_frames(Playground* playground)
{
    return playground->frames.data();
}

}  // extern "C"
