#pragma once
// The one start option that a front end may give the compiler: what the
// player's -p and -o mean, and the tool's --piano and --organ.

#include "compiler/CompilerState.h"

enum class StartOption {
    none,
    piano,  // the initial decay is 6, so that notes fade
    organ,  // the level lock: L and J...T read their digit and change nothing
};

inline void applyStartOption(StartOption option, CompilerState& state)
{
    if (option == StartOption::piano) {
        state.decay = 6;
    } else if (option == StartOption::organ) {
        state.levelLock = 1;
    }
}
