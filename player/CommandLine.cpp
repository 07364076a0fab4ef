#include "player/CommandLine.h"

#include "failure/Failure.h"

CommandLine parseCommandLine(int argc, const char* const* argv)
{
    if (argc == 2) {
        // Whatever it starts with: a lone "-p" is a file name.
        return {argv[1], StartOption::none};
    }
    if (argc != 3) {
        exitWith(1, "usage: cadenzor [-p | -o] SCORE");
    }
    const char* option = argv[1];
    if (option[0] != '-' && option[0] != '/') {
        exitWith(1, "usage: cadenzor [-p | -o] SCORE");
    }
    // Only the letter counts, folded to lower case: -P is -p, and -pq acts as -p.
    char letter = option[1];
    if (letter >= 'A' && letter <= 'Z') {
        letter = static_cast<char>(letter - 'A' + 'a');
    }
    if (letter != 'p' && letter != 'o') {
        exitWith(1, "unknown option " + std::string(option) + ": usage: cadenzor [-p | -o] SCORE");
    }
    return {argv[2], letter == 'p' ? StartOption::piano : StartOption::organ};
}
