/*
 * Builds the linked list of part headers and their event runs in the arena while the score is
 * read. beginScore fills the list head; after that a P or R first closes the open part, whose
 * header goes into the slot set aside ahead of its events. `partEvents` says which run a header
 * will link to, so a replay is just a header that points at an older run.
 */
#include "compiler/Parts.h"

#include "compiler/MeasureMerge.h"
#include "compiler/VoiceMap.h"
#include "compiler/Warnings.h"
#include "failure/Failure.h"
#include "score/ScoreView.h"

namespace {

// Links are four bytes wide; an arena beyond their reach counts as no memory.
uint32_t linkTo(std::size_t position)
{
    if (position > UINT32_MAX) {
        exitWith(2);
    }
    return static_cast<uint32_t>(position);
}

// Parts close in list order, so the first one noted for an id stays its first.
void noteClosedPart(CompilerState& state, std::size_t header)
{
    // R leaves `partId` as it was, so a replay closes under the id of the part before it. Keeping
    // the earlier entry stops the replay from taking that id over.
    std::size_t& first = state.firstPartWithId[state.partId];
    if (first == kNoPart) {
        first = header;
    }
}

}  // namespace

void fillHeader(const CompilerState& state, ScoreArena& arena, std::size_t header)
{
    reserveArena(arena, header + kPartHeaderBytes);
    storeLink(arena, header + PartHeader::kNext, 0);
    storeLink(arena, header + PartHeader::kEvents, linkTo(state.partEvents));
    // Taken after the reserve, since growing the arena may move its bytes.
    uint8_t* bytes = arena.bytes.data() + header;
    bytes[PartHeader::kId] = state.partId;
    for (int v = 0; v < kVoiceCount; ++v) {
        bytes[PartHeader::kInstrument + channelOf(state, v)] = state.instrument[v];
    }
    bytes[PartHeader::kDecay] = state.decay;
    bytes[PartHeader::kTickMultiplier] = state.tickMultiplier;
    bytes[PartHeader::kTempo] = state.tempo;
}

void beginScore(CompilerState& state, ScoreArena& arena)
{
    fillHeader(state, arena, arena.lastHeader);
    noteClosedPart(state, arena.lastHeader);
    reserveArena(arena, state.partEvents + kEventRecordBytes);
    arena.bytes[state.partEvents + EventRecord::kDuration] = 0;
    // Moved on only now, because the header above had to link to the list head's own empty run.
    state.partEvents = arena.eventWrite;
}

void closePart(CompilerState& state, ScoreArena& arena)
{
    mergeMeasure(state, arena);
    reserveArena(arena, arena.eventWrite + kEventRecordBytes + kPartHeaderBytes);
    arena.bytes[arena.eventWrite + EventRecord::kDuration] = 0;
    arena.eventWrite += kEventRecordBytes;

    storeLink(arena, arena.lastHeader + PartHeader::kNext, linkTo(arena.openHeader));
    fillHeader(state, arena, arena.openHeader);
    noteClosedPart(state, arena.openHeader);
    arena.lastHeader = arena.openHeader;

    arena.openHeader = arena.eventWrite;
    arena.eventWrite += kPartHeaderBytes;
    state.partEvents = arena.eventWrite;
}

std::optional<std::size_t> findPart(const CompilerState& state, uint8_t id)
{
    const std::size_t header = state.firstPartWithId[id];
    return header == kNoPart ? std::nullopt : std::optional<std::size_t>(header);
}

void newPart(Compilation& c)
{
    const SourceMark mark = markCommand(c.score, 0);
    // Both checks read what closePart uses up, the pending notes and the old `partEvents`, so they
    // come first, with the cursor still just past the P.
    checkMeasure(c.state, c.score);
    checkPartEnd(c.state, c.score);
    closePart(c.state, c.arena);
    c.state.facts.replayOpen = false;
    c.state.partMarks.push_back(mark);
    const uint8_t after = peekChar(c.score);
    if (after == ' ' || after == '\n' || after == '\t') {
        c.state.partId = 0;
        return;
    }
    c.state.partId = readHexByte(c.score, ScoreRead::partId);
    // closePart has already entered the part just closed, so its id counts as taken too.
    if (c.state.partId != 0 && findPart(c.state, c.state.partId)) {
        compileError(c.score, 4, ScoreRead::partId, c.state.partId);
    }
    if (c.state.partId != 0) {
        c.state.facts.namedParts.emplace_back(c.state.partId, TextMark{mark.line, mark.column});
    }
}

void replayPart(Compilation& c)
{
    const SourceMark mark = markCommand(c.score, 0);
    checkMeasure(c.state, c.score);
    checkPartEnd(c.state, c.score);
    closePart(c.state, c.arena);
    c.state.partMarks.push_back(mark);
    const uint8_t id = readHexByte(c.score, ScoreRead::replayId);
    const std::optional<std::size_t> header = id == 0 ? std::nullopt : findPart(c.state, id);
    if (!header) {
        compileError(c.score, 4, ScoreRead::replayId, id);
    }
    c.state.facts.replayed.set(id);
    c.state.facts.replayOpen = true;
    c.state.facts.replayNoted = false;
    c.state.facts.replayId = id;
    // Set after closePart, which needed the old value. The next close writes this offset into the
    // replay's header, so notes merged meanwhile lie outside the run it plays.
    c.state.partEvents = partAt(c.arena, *header).eventsOffset();
}
