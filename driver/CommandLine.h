#pragma once
#include <string>

#include "compiler/CompilerState.h"

// What the command line chose: the score file and at most one option.
struct CommandLine {
    std::string fileName;
    char option = 0;  // 'p' initial decay 6, 'o' level lock, 0 none
};

// `argc` counts the program name. A command line that is not
// "SCORE" or "OPTION SCORE" ends the run with exit code 1.
CommandLine parseCommandLine(int argc, const char* const* argv);

// What the option changes, before compilation: 'p' the initial decay 6, so
// that notes fade; 'o' the level lock, which makes L and J...T read their digit
// and change nothing. 0 changes nothing.
void applyOption(char option, CompilerState& state);
