#include "driver/CommandLine.h"

#include "driver/Diagnostics.h"

CommandLine parseCommandLine(int argc, const char* const* argv)
{
    if (argc == 2) {
        // Whatever it starts with: a lone "-p" is a file name.
        return {argv[1], 0};
    }
    if (argc != 3) {
        exitWith(1);
    }
    const char* option = argv[1];
    if (option[0] != '-' && option[0] != '/') {
        exitWith(1);
    }
    // Only the letter counts, folded to lower case: -P is -p, and -pq acts as -p.
    char letter = option[1];
    if (letter >= 'A' && letter <= 'Z') {
        letter = static_cast<char>(letter - 'A' + 'a');
    }
    if (letter != 'p' && letter != 'o') {
        exitWith(1);
    }
    return {argv[2], letter};
}

void applyOption(char option, CompilerState& state)
{
    if (option == 'p') {
        state.decay = 6;
    } else if (option == 'o') {
        state.levelLock = 1;
    }
}
