#pragma once
// The command line as cadenzor-render and cadenzor-live share it, on CLI11:
// how a mistake is reported, what --help and --version do, and the start
// options -p/--piano and --organ.

#include <CLI/CLI.hpp>
#include <string>

#include "compiler/StartOption.h"

// Ends the run with exit code 1 and, on standard error, `reason` after the
// program's name and a pointer to its --help.
[[noreturn]] void rejectCommandLine(const CLI::App& app, const std::string& reason);

// Parses the arguments into `app`. --help and --version print on standard
// output and end the run with exit code 0; a parse error is rejected.
void parseCommandLine(CLI::App& app, int argc, const char* const* argv);

// The player's start options, of which one at most may be given.
struct StartOptionFlags {
    bool piano = false;
    bool organ = false;
};

void addStartOptionFlags(CLI::App& app, StartOptionFlags& flags);

// The start option the flags give; both given are rejected.
StartOption startOptionOf(const CLI::App& app, const StartOptionFlags& flags);
