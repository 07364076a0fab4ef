#pragma once
// The one start option that a front end may give the compiler: what the
// player's -p and -o mean, and the tool's --piano and --organ.

enum class StartOption {
    none,
    piano,  // the initial decay is 6, so that notes fade
    organ,  // the level lock: L and J...T read their digit and change nothing
};
