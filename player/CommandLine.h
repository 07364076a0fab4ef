#pragma once
#include <string>

#include "compiler/StartOption.h"

// What the command line chose: the score file and at most one option.
struct CommandLine {
    std::string fileName;
    StartOption option = StartOption::none;
};

// `argc` counts the program name. A command line that is not
// "SCORE" or "OPTION SCORE" ends the run with exit code 1.
CommandLine parseCommandLine(int argc, const char* const* argv);
