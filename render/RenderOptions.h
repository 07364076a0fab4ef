#pragma once
// The command line of cadenzor-render.

#include <string>

#include "compiler/StartOption.h"
#include "render/RenderSelection.h"
#include "render/WarningReport.h"

struct RenderOptions {
    std::string scorePath;
    std::string outputPath;  // "-" for the raw frames on standard output; empty for none
    std::string eventsPath;  // "-" for standard output; empty for none
    bool check = false;      // compile only
    StartOption option = StartOption::none;  // --piano or --organ: the player's -p and -o
    int jobs = 0;                            // threads for the frames; 0: every core
    SelectionOptions selection;              // what to render of the score, and how
    WarningSettings warnings;                // -W and -w
};

// Parses the arguments (program name first). --help and --version print on
// standard output and end the run with code 0; a bad command line ends it
// with code 1 and the reason, both through exitWith.
RenderOptions parseRenderOptions(int argc, const char* const* argv);
