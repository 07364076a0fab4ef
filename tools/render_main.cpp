#include <iostream>
#include <new>

#include "driver/Diagnostics.h"
#include "tools/RenderRun.h"

int main(int argc, char** argv)
{
    // The tool's messages are already on standard error; unlike the player
    // it prints no exit line, since standard output may be carrying audio.
    try {
        return runRender(argc, argv);
    } catch (const ExitRequest& request) {
        return request.code;
    } catch (const std::bad_alloc&) {
        std::cerr << "cadenzor-render: out of memory\n";
        return 2;
    }
}
