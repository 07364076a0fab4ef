#pragma once
#include <string>

// What the command line chose: the score file and at most one option.
struct CommandLine {
    std::string fileName;
    char option = 0;  // 'p' initial decay 6, 'o' level lock, 0 none
};

// `argc` counts the program name. A command line that is not
// "SCORE" or "OPTION SCORE" ends the run with exit code 1.
CommandLine parseCommandLine(int argc, const char* const* argv);
