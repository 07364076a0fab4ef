#pragma once
// The finished part list as JSON, for tests and for the companion tool.

#include <functional>
#include <string>

#include "score/CompiledScore.h"
#include "score/ScoreArena.h"

// One object per part in list order, the list head first, each with its id,
// instruments by channel, decay, tick multiplier, tempo and the events from its
// events position up to the terminator (a replay lists the events it plays):
// {"parts":[{"id":0,"instrument":[3,3,3,3,3],"decay":0,"tickMultiplier":2,"tempo":96,
//   "events":[[48,[39,0,0,0,0],[2,0,0,0,0]]]}]}

// Takes the dump piece by piece, in order; returns false to stop it there.
using DumpWriter = std::function<bool(const std::string& piece)>;

// Hands the dump to `write` in pieces: the opening, then one part each (with
// the comma before it), then the closing, so that no more than the largest
// part is held at once. False when `write` stopped it.
bool dumpScore(const ScoreArena& arena, const DumpWriter& write);

// The whole dump as one string.
std::string dumpScore(const ScoreArena& arena);

// The parts as above, then the map of places in playback order and the
// score's length, which tie the parts to bars, to the text and to time:
// {"parts":[...],"places":[{"kind":"part","bar":1,"part":1,"id":0,"replays":null,
//   "line":1,"column":1,"frame":0,"seconds":0.0},...],"frames":2580,"bars":1}
// The bytes up to the end of "parts" are those of dumpScore. Places are
// handed over a few hundred at a time.
bool dumpScoreWithPlaces(const CompiledScore& score, const DumpWriter& write);

// The whole of that as one string.
std::string dumpScoreWithPlaces(const CompiledScore& score);
