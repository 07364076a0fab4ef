#pragma once
// The command line as cadenzor-render and cadenzor-live share it, on CLI11:
// how a mistake is reported (always in the project's own words), what --help
// and --version do, the readers of numbers and repeated options, and the
// start options -p/--piano and --organ.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/StartOption.h"

// Ends the run with exit code 1: `reason`, then a line that points to the
// program's --help. Main puts the program's name before it, as before any failure.
[[noreturn]] void rejectCommandLine(const CLI::App& app, const std::string& reason);

// Parses the arguments into `app`. --help and --version print on standard
// output and end the run with exit code 0, or with 1 when standard output
// cannot take them; a parse error, or an option given an empty value, is
// rejected in the project's words.
void parseCommandLine(CLI::App& app, int argc, const char* const* argv);

// An option that may be repeated, each time with one value of its own, so
// that it never takes the score that follows it: --solo 2 song.cdz.
CLI::Option* addRepeatedOption(CLI::App& app, const std::string& name, std::vector<std::string>& values,
                               const std::string& help);

// The whole number that `option` was given as `text`, which must lie in
// least..most; otherwise the command line is rejected, naming `unit`.
int64_t wholeNumberOption(const CLI::App& app, const std::string& option, const std::string& text, int64_t least,
                          int64_t most, const std::string& unit);

// The same for a decimal number; NaN and the infinities are refused.
double decimalOption(const CLI::App& app, const std::string& option, const std::string& text, double least,
                     double most, const std::string& unit);

// The player's start options, of which one at most may be given.
struct StartOptionFlags {
    bool piano = false;
    bool organ = false;
};

void addStartOptionFlags(CLI::App& app, StartOptionFlags& flags);

// The start option the flags give; both given are rejected.
StartOption startOptionOf(const CLI::App& app, const StartOptionFlags& flags);
