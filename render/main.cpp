#include <iostream>
#include <new>

#include "failure/Failure.h"
#include "render/RenderRun.h"

int main(int argc, char** argv)
{
    // Unlike the player, the tool prints no exit line, since standard output
    // may be carrying audio: only the message, on standard error.
    try {
        return runRender(argc, argv);
    } catch (const ExitRequest& request) {
        if (!request.reason.empty()) {
            std::cerr << request.reason << '\n' << std::flush;
        }
        return request.code;
    } catch (const std::bad_alloc&) {
        std::cerr << "cadenzor-render: out of memory\n";
        return 2;
    }
}
