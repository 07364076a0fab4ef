#pragma once
// The finished part list as JSON, for tests and for the companion tool.

#include <string>

#include "score/ScoreArena.h"

// One object per part in list order, the list head first, each with its id,
// instruments by channel, decay, tick multiplier, tempo and the events from its
// events position up to the terminator (a replay lists the events it plays):
// {"parts":[{"id":0,"instrument":[3,3,3,3,3],"decay":0,"tickMultiplier":2,"tempo":96,
//   "events":[[48,[39,0,0,0,0],[2,0,0,0,0]]]}]}
std::string dumpScore(const ScoreArena& arena);
