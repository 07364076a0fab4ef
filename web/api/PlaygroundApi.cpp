// The playground's entrance to the core, as plain C functions for the page's
// render worker. One PlaygroundSession owns everything; the worker holds its
// address and passes it first to every call. Results the page reads as text
// are JSON, kept in the session until the next call replaces them.

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "web/api/RollNotes.h"
#include "compiler/Compiler.h"
#include "driver/CommandLine.h"
#include "driver/Diagnostics.h"
#include "driver/ScoreLoader.h"
#include "synth/Renderer.h"
#include "synth/SynthTables.h"
#include "tools/ErrorFormat.h"

namespace {

struct PlaygroundSession {
    std::vector<uint8_t> input;  // the score's UTF-8 bytes, written by the page
    std::string json;            // the last compile's result
    bool compiled = false;
    std::vector<uint8_t> frames;  // the whole render of the last clean compile
    std::vector<uint8_t> range;   // the frames of the last render call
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

void appendDiagnostic(std::string& json, const ScoreText& score, const CompileFailure& failure)
{
    const ErrorPlace place = errorPlace(score, failure);
    std::string message;
    for (char c : compileErrorMessage(failure.number)) {
        if (c == '"' || c == '\\') {
            message += '\\';
        }
        message += c;
    }
    json += "{\"severity\":\"error\",\"number\":" + std::to_string(failure.number) +
            ",\"line\":" + std::to_string(place.line) + ",\"column\":" + std::to_string(place.column) +
            ",\"message\":\"" + message + "\"}";
}

}  // namespace

extern "C" {

PlaygroundSession* cdz_open()
{
    return new PlaygroundSession;
}

void cdz_close(PlaygroundSession* session)
{
    delete session;
}

// Room for a score of `length` bytes; the page writes the text there before cdz_compile.
uint8_t* cdz_input(PlaygroundSession* session, int32_t length)
{
    session->input.assign(static_cast<std::size_t>(length), 0);
    return session->input.data();
}

// Compiles the input as the programs load a file (text mode, then the
// option 'p', 'o' or 0) and returns the JSON of the result.
const char* cdz_compile(PlaygroundSession* session, int32_t option)
{
    session->compiled = false;
    session->frames.clear();
    CompilerState state;
    applyOption(static_cast<char>(option), state);
    ScoreArena arena;
    InstrumentDefs instruments = kBuiltinInstruments;
    ScoreText score = makeScoreText(applyTextMode(session->input));
    std::string& json = session->json;
    json = "{\"diagnostics\":[";
    try {
        compileScore(score, state, arena, instruments);
    } catch (const CompileFailure& failure) {
        appendDiagnostic(json, score, failure);
        json += "]}";
        return json.c_str();
    }
    SynthTables tables;
    buildTables(instruments, tables);
    FrameCollector collector{session->frames};
    renderScore(arena, tables, state.attack, {&collector, collectFrames});
    session->compiled = true;
    json += "],\"totalFrames\":" + std::to_string(session->frames.size() / 2) + ",\"places\":[],\"notes\":[";
    bool first = true;
    for (const RollNote& note : rollNotes(arena, tables.tickTable)) {
        json += first ? "[" : ",[";
        first = false;
        json += std::to_string(note.channel) + "," + std::to_string(note.firstFrame) + "," +
                std::to_string(note.frames) + "," + std::to_string(note.pitch) + "]";
    }
    json += "]}";
    return json.c_str();
}

// Renders frames first .. first + count - 1 of the last clean compile into the
// range buffer and returns how many there are (fewer at the end of the score).
int32_t cdz_render(PlaygroundSession* session, int32_t first, int32_t count)
{
    const std::size_t total = session->frames.size() / 2;
    const std::size_t begin = std::min<std::size_t>(static_cast<std::size_t>(first), total);
    const std::size_t end = std::min<std::size_t>(begin + static_cast<std::size_t>(count), total);
    session->range.assign(session->frames.begin() + 2 * begin, session->frames.begin() + 2 * end);
    return static_cast<int32_t>(end - begin);
}

const uint8_t* cdz_range(PlaygroundSession* session)
{
    return session->range.data();
}

}  // extern "C"
