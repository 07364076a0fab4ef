#pragma once
// The command line of cadenzor-live.

#include <string>

#include "compiler/StartOption.h"

struct LiveOptions {
    std::string scorePath;
    std::string from;  // a bar number or Pnn; empty: the first bar
    std::string to;    // the last bar to play; empty: the last bar
    bool watch = false;
    bool loop = false;
    std::string positions;  // --positions DEST, or empty
    std::string control;    // --control SRC, or empty
    int tempoPercent = 100;  // --tempo: the practice tempo
    StartOption option = StartOption::none;  // --piano or --organ: the player's -p and -o
};

// Parses the arguments (program name first). --help and --version print on
// standard output and end the run with code 0; a bad command line ends it
// with code 1 and the reason, both through exitWith.
LiveOptions parseLiveOptions(int argc, const char* const* argv);
