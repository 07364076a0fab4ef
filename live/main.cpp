/*
 * Runs the live player and turns an exit request or a lack of memory into a message and an exit
 * code.
 */
#include <iostream>
#include <new>

#include "failure/Failure.h"
#include "live/LiveRun.h"

namespace {

constexpr const char* kProgram = "cadenzor-live";

}  // namespace

int main(int argc, char** argv)
{
    try {
        return runLive(argc, argv);
    } catch (const ExitRequest& request) {
        // An empty reason means there is nothing to explain, only a code to return.
        if (!request.reason.empty()) {
            // A command line rejected already names the program, with its pointer to --help.
            const bool named = request.reason.rfind(std::string(kProgram) + ": ", 0) == 0;
            // The prefix is added only where the reason lacks it, so the name appears once.
            std::cerr << (named ? request.reason : failureText(kProgram, request)) << '\n';
        }
        if (request.code == 4) {
            std::cerr << kProgram << ": hint: to hear the score without a sound device, render it to a file: "
                                     "cadenzor-render SCORE -o song.wav\n";
        }
        std::cerr << std::flush;
        return request.code;
    } catch (const std::bad_alloc&) {
        std::cerr << kProgram << ": out of memory\n";
        return 2;
    }
}
