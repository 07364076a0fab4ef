#include "compiler/Compiler.h"

#include "compiler/Commands.h"
#include "compiler/Compilation.h"
#include "compiler/Notes.h"
#include "compiler/Parts.h"
#include "compiler/ScorePlaces.h"
#include "compiler/Warnings.h"

namespace {

// The command table: one character, one handler. Everything not listed here
// goes to the note handler, which refuses what cannot begin a note.
void dispatch(Compilation& c, uint8_t character)
{
    switch (character) {
    case '\t':
    case '\r':
    case ' ':
        break;
    case '*':
        c.state.noteMode = kModeUp;
        noteModeSet(c.state, c.score);
        break;
    case '@':
        c.state.noteMode = kModeDown;
        noteModeSet(c.state, c.score);
        break;
    case '_':
        c.state.noteMode = kModeFixedRate;
        noteModeSet(c.state, c.score);
        break;
    case 'W':
        setDuration(c.score, c.state, 192);
        break;
    case 'H':
        setDuration(c.score, c.state, 96);
        break;
    case 'Q':
        setDuration(c.score, c.state, 48);
        break;
    case 'I':
        setDuration(c.score, c.state, 24);
        break;
    case 'S':
        setDuration(c.score, c.state, 12);
        break;
    case 'T':
        setDuration(c.score, c.state, 6);
        break;
    case 'X':
        setDuration(c.score, c.state, 3);
        break;
    case 'V':
        selectVoice(c);
        break;
    case 'K':
        setKeySignature(c);
        break;
    case 'U':
        setVoiceShift(c);
        break;
    case 'L':
        setAttackLevel(c);
        break;
    case 'Y':
        setInstrument(c);
        break;
    case 'Z':
        setVoiceMapRow(c);
        break;
    case 'J':
        defineInstrument(c);
        break;
    case 'N':
        setTickMultiplier(c);
        break;
    case '=':
        setTempo(c);
        break;
    case 'O':
        setOptions(c);
        break;
    case 'M':
        barLine(c);
        break;
    case '(':
        startRepeat(c);
        break;
    case ')':
        endRepeat(c);
        break;
    case '/':
        skipComment(c);
        break;
    case '<':
        setSemitoneShift(c, -1);
        break;
    case '>':
        setSemitoneShift(c, +1);
        break;
    case 'P':
        newPart(c);
        break;
    case 'R':
        replayPart(c);
        break;
    default:
        compileNote(c.score, c.state, character);
        break;
    }
}

}  // namespace

CompiledScore compileScore(ScoreText& score, CompilerState& state)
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
        dispatch(c, character);
    }
    checkEndOfText(state, score);
    // Unlike M, the end of the text leaves the accidentals as they are.
    checkMeasure(state, score);
    closePart(state, compiled.arena);
    compiled.startEnvelope = state.attack;
    compiled.routing = state.routing;
    mapPlaces(state.partMarks, state.barMarks, compiled);
    checkScore(state, compiled);
    compiled.warnings = sortedWarnings(state.facts.warnings);
    return compiled;
}

CompiledScore compileScore(ScoreText& score, StartOption option)
{
    CompilerState state;
    applyStartOption(option, state);
    return compileScore(score, state);
}
