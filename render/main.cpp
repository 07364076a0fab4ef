#include <iostream>
#include <new>
#include <string>

#include "failure/Failure.h"
#include "render/RenderRun.h"

int main(int argc, char** argv)
{
    // Unlike the player, the tool prints no exit line, since standard output
    // may be carrying audio: only the message, on standard error.
    constexpr const char* kProgram = "cadenzor-render";
    try {
        return runRender(parseRenderOptions(argc, argv));
    } catch (const ExitRequest& request) {
        // A score's errors (exit 3) come in the editors' form, which begins with the score's name.
        const std::string text = request.code == 3 ? request.reason : failureText(kProgram, request);
        if (!text.empty()) {
            std::cerr << text << '\n' << std::flush;
        }
        return request.code;
    } catch (const std::bad_alloc&) {
        std::cerr << kProgram << ": out of memory\n";
        return 2;
    }
}
