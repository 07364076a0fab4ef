/*
 * Runs the compiler for the tests and turns its byte arena into plain structs. compileWith does
 * the work: it makes a new CompilerState, lets the caller adjust it, compiles, and has readParts
 * follow the links in the arena. The shorter helpers narrow that result to one part, then to one
 * list of numbers, and compile their text anew on each call, so no state passes between them.
 * Error tests go through errorOf, which turns a thrown CompileFailure into a value for
 * expectErrors to compare.
 */
#pragma once
// Compiles small score texts with fresh state and reads the compiled part
// list back, so that tests can compare parts and events by value.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "compiler/Compilation.h"
#include "compiler/Compiler.h"
#include "failure/Failure.h"

// Arrays are indexed by channel. Held as int, the values print as numbers, where uint8_t would
// stream as characters.
struct Event {
    int duration;
    std::array<int, 5> pitch;
    std::array<int, 5> attack;
    bool operator==(const Event&) const = default;
};

struct Part {
    int id;
    std::array<int, 5> instrument;
    int decay, tickMultiplier, tempo;
    // Arena offset of the first event. A part and its replay list equal events; only an equal
    // offset shows that they share them.
    std::size_t eventsPosition;
    std::vector<Event> events;
};

struct Compiled {
    CompilerState state;
    ScoreArena arena;
    InstrumentDefs instruments = kBuiltinInstruments;
    std::vector<Part> parts;
    CompiledScore compiled;
};

inline std::ostream& operator<<(std::ostream& out, const Event& e)
{
    out << '{' << e.duration << " [";
    for (int p : e.pitch) out << p << ' ';
    out << "] [";
    for (int a : e.attack) out << a << ' ';
    return out << "]}";
}

// Follows the part links from the list head at offset 0. A next link of 0 can serve as the end
// because no part leads back to the head, and testing it after the body puts the head itself in
// the result as element 0.
inline std::vector<Part> readParts(const ScoreArena& arena)
{
    std::vector<Part> parts;
    std::size_t header = 0;
    do {
        const uint8_t* h = arena.bytes.data() + header;
        Part part{h[PartHeader::kId], {}, h[PartHeader::kDecay], h[PartHeader::kTickMultiplier], h[PartHeader::kTempo],
                  loadLink(arena, header + PartHeader::kEvents), {}};
        for (int c = 0; c < 5; ++c) part.instrument[c] = h[PartHeader::kInstrument + c];
        // A duration byte of 0 ends the events. For "Q1 P02 2" the implicit part's events start at
        // 51, where the byte is 48, and the 0 at 51 + 11 = 62 stops the loop after one event.
        for (std::size_t e = part.eventsPosition; arena.bytes[e] != 0; e += kEventRecordBytes) {
            Event event{arena.bytes[e], {}, {}};
            for (int c = 0; c < 5; ++c) {
                event.pitch[c] = arena.bytes[e + EventRecord::kPitch + c];
                event.attack[c] = arena.bytes[e + EventRecord::kAttack + c];
            }
            part.events.push_back(event);
        }
        parts.push_back(part);
        header = loadLink(arena, header + PartHeader::kNext);
    } while (header != 0);
    return parts;
}

// `prepare` stands for the command-line options, applied before compilation.
template <typename Prepare>
Compiled compileWith(const std::string& text, Prepare prepare)
{
    Compiled result;
    prepare(result.state);
    ScoreText score = makeScoreText({text.begin(), text.end()});
    result.compiled = compileScore(score, result.state);
    result.arena = result.compiled.arena;
    result.instruments = result.compiled.instruments;
    result.parts = readParts(result.arena);
    return result;
}

inline Compiled compile(const std::string& text)
{
    return compileWith(text, [](CompilerState&) {});
}

// The events of the implicit part (the one after the empty list head).
inline std::vector<Event> eventsOf(const std::string& text)
{
    return compile(text).parts.at(1).events;
}

// What a channel carries in each event of the implicit part.
inline std::vector<int> pitchesOf(const std::string& text, int channel = 0)
{
    std::vector<int> pitches;
    for (const Event& e : eventsOf(text)) pitches.push_back(e.pitch[channel]);
    return pitches;
}
inline std::vector<int> attacksOf(const std::string& text, int channel = 0)
{
    std::vector<int> attacks;
    for (const Event& e : eventsOf(text)) attacks.push_back(e.attack[channel]);
    return attacks;
}
inline std::vector<int> durationsOf(const std::string& text)
{
    std::vector<int> durations;
    for (const Event& e : eventsOf(text)) durations.push_back(e.duration);
    return durations;
}

struct ExpectedError {
    int number, line, column;
};

// The compile error that `text` raises, or none.
inline std::optional<CompileFailure> errorOf(const std::string& text)
{
    // Only CompileFailure becomes a value; other exceptions pass on to the calling test.
    try {
        compile(text);
    } catch (const CompileFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

struct ErrorCase {
    std::string text;
    ExpectedError expected;
};

inline void expectErrors(const std::vector<ErrorCase>& cases)
{
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE("score: " + c.text);
        const std::optional<CompileFailure> failure = errorOf(c.text);
        // Has to be fatal, as the lines below dereference the optional. It leaves only this
        // function: the remaining cases are skipped, but the calling test goes on.
        ASSERT_TRUE(failure.has_value()) << "no error raised";
        EXPECT_EQ(failure->number, c.expected.number);
        EXPECT_EQ(failure->lineNumber, c.expected.line);
        EXPECT_EQ(failure->column, c.expected.column);
    }
}
