#pragma once
// The part list in the ScoreArena: the list head, the implicit part, and the
// parts that P opens and R replays. A part's header is filled when it closes,
// so the settings in force at that moment govern the whole part.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "compiler/Compilation.h"

// Writes the PartHeader at `header` from the settings in force, unlinked,
// with instruments placed on channels through the voice map row in force.
void fillHeader(const CompilerState& state, ScoreArena& arena, std::size_t header);

// Fills the list head with an empty event list and points `partEvents` at the
// implicit part's events. Called once, before the first character is read.
void beginScore(CompilerState& state, ScoreArena& arena);

// Merges the pending notes, terminates the open part's events, fills and links
// its header, and reserves the header slot of the part that follows.
void closePart(CompilerState& state, ScoreArena& arena);

// The first closed PartHeader in list order whose id is `id`, if any.
std::optional<std::size_t> findPart(const CompilerState& state, uint8_t id);

// P: closes the open part and opens one that is anonymous (P before a space,
// tab or line feed, or P00) or carries the id read; a non-zero id already in
// use is compile error 4.
void newPart(Compilation& c);

// R: closes the open part and opens a replay that shares the events of the
// closed part it names; id 0 or an unknown id is compile error 4.
void replayPart(Compilation& c);
