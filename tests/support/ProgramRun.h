#pragma once
// Runs a built program the way a user does: on a terminal of its own (a
// pseudo-terminal that becomes its controlling terminal), with standard output
// and standard error captured apart from what the terminal shows.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct ProgramResult {
    std::string terminal;  // every byte the program wrote to its terminal
    std::string standardOutput;
    std::string standardError;
    int exitCode = -1;     // when it exited normally
    int signal = 0;        // the signal that ended it, if one did
};

struct ProgramRun {
    std::vector<std::string> arguments;              // program path first
    std::vector<std::string> environment;            // NAME=VALUE added to the current environment
    std::string standardInput;                       // fed through a pipe, then closed
    bool withTerminal = true;                        // false: no controlling terminal at all
    std::chrono::milliseconds timeout{20000};        // then the program is killed
    // Called in the parent once the program runs, with the terminal's master
    // side (or -1) and the child's process id: to type keys or send signals.
    std::function<void(int master, int pid)> whileRunning;
};

ProgramResult runProgram(const ProgramRun& run);

// A file with these bytes in a fresh temporary directory; the path is returned.
std::string writeTemporaryFile(const std::string& name, const std::string& bytes);

// The environment that sends the player's sound to SDL's disk driver, which
// writes every byte queued on the device into `deviceFile` as it plays it.
// `delayMilliseconds` is the driver's pause per device buffer: 0 as fast as
// it can, -1 the driver's own, which plays in real time.
inline std::vector<std::string> diskDriverEnvironment(const std::string& deviceFile, int delayMilliseconds)
{
    std::vector<std::string> environment{"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + deviceFile};
    if (delayMilliseconds >= 0) {
        environment.push_back("SDL_DISKAUDIODELAY=" + std::to_string(delayMilliseconds));
    }
    return environment;
}
