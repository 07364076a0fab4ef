#include "compiler/Compiler.h"

#include <utility>

#include "compiler/CommandTable.h"
#include "compiler/Compilation.h"
#include "compiler/Notes.h"
#include "compiler/Parts.h"
#include "compiler/ScorePlaces.h"
#include "compiler/Warnings.h"

namespace {

constexpr uint8_t kLineFeed = '\n';

// A command by its row; everything without one goes to the note handler,
// which refuses what cannot begin a note.
void dispatch(Compilation& c, const CommandRow* row, uint8_t character)
{
    if (row != nullptr) {
        row->handle(c, row->value);
    } else {
        compileNote(c.score, c.state, character);
    }
}

// Notes the token that began at `start` and ended where the cursor stands,
// once: a repeat's later passes begin before the end of what was traced.
void traceToken(TokenTrace& trace, const Compilation& c, const CommandRow* row, uint8_t character,
                std::size_t start, int64_t line, int64_t column)
{
    if (!trace.empty() && start < trace.back().end) {
        return;
    }
    const ScoreText& score = c.score;
    // A ) that sent the cursor back ended where it was sent from. A read that
    // looked past the token's last character and gave it back leaves the
    // cursor after the line feeds it passed over.
    std::size_t end = score.cursor > start ? score.cursor : c.state.repeatSentBackFrom;
    while (end > start + 1 && score.text[end - 1] == kLineFeed) {
        --end;
    }
    const TokenKind kind = row != nullptr ? row->kind : character == '$' ? TokenKind::rest : TokenKind::note;
    trace.push_back({kind, character, start, end, line, column});
}

CompilerSettings settingsOf(const CompilerState& state)
{
    return {state.currentVoice, state.duration,      state.noteMode, state.attack,         state.voiceShift,
            state.semitoneShift, state.keySignature, state.options,  state.voiceMapRow,    state.instrument,
            state.decay,         state.tickMultiplier, state.tempo};
}

}  // namespace

CompiledScore compileScore(ScoreText& score, CompilerState& state, TokenTrace* trace)
{
    CompiledScore compiled;
    Compilation c{score, state, compiled.arena, compiled.instruments};
    for (int v = 0; v < kVoiceCount; ++v) {
        state.voiceWrite[v] = 0;
        state.voiceBuffers[v][0].duration = kVoiceEndMark;
    }
    beginScore(state, compiled.arena);
    // A 0xFF byte inside the text ends the score just as the sentinel does.
    for (uint8_t character = nextChar(score); character != kEndMarker; character = nextChar(score)) {
        if (character == ' ' || character == '\t' || character == '\r') {
            continue;
        }
        const CommandRow* row = commandRow(character);
        if (trace == nullptr) {
            dispatch(c, row, character);
            continue;
        }
        const std::size_t start = score.cursor - 1;
        const int64_t line = score.lineNumber;
        const auto column = static_cast<int64_t>(score.cursor - score.lineStart);
        dispatch(c, row, character);
        traceToken(*trace, c, row, character, start, line, column);
    }
    checkEndOfText(state, score);
    // Unlike M, the end of the text leaves the accidentals as they are.
    checkMeasure(state, score);
    closePart(state, compiled.arena);
    compiled.startEnvelope = state.attack;
    compiled.routing = state.routing;
    compiled.origins = std::move(state.origins);
    compiled.origins.setLines(score.text, score.end);
    mapPlaces(state.partMarks, state.barMarks, compiled);
    checkScore(state, compiled);
    compiled.warnings = sortedWarnings(state.facts.warnings);
    return compiled;
}

CompileResult compile(ScoreText& score, StartOption option, Trace trace)
{
    CompilerState state;
    applyStartOption(option, state);
    CompileResult result;
    try {
        result.score = compileScore(score, state, trace == Trace::tokens ? &result.tokens : nullptr);
    } catch (const CompileFailure& failure) {
        result.failure = failure;
    }
    result.warnings = std::move(state.facts.warnings);
    result.settings = settingsOf(state);
    return result;
}

CompiledScore compileScore(ScoreText& score, StartOption option)
{
    CompilerState state;
    applyStartOption(option, state);
    return compileScore(score, state);
}
