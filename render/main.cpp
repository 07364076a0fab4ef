#include <iostream>
#include <new>

#include "failure/Failure.h"
#include "render/RenderRun.h"

namespace {

int report(const ExitRequest& request, const char* prefix)
{
    if (!request.reason.empty()) {
        std::cerr << prefix << request.reason << '\n' << std::flush;
    }
    return request.code;
}

}  // namespace

int main(int argc, char** argv)
{
    // Unlike the player, the tool prints no exit line, since standard output
    // may be carrying audio: only the message, on standard error.
    try {
        RenderOptions options;
        try {
            options = parseRenderOptions(argc, argv);
        } catch (const ExitRequest& request) {
            return report(request, "");  // the command line's words, shared with cadenzor-live, name the program
        }
        try {
            return runRender(options);
        } catch (const ExitRequest& request) {
            // A score's errors are reported in the editors' form, which begins with the score's name.
            return report(request, request.code == 3 ? "" : "cadenzor-render: ");
        }
    } catch (const std::bad_alloc&) {
        std::cerr << "cadenzor-render: out of memory\n";
        return 2;
    }
}
