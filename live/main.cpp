#include <iostream>
#include <new>

#include "failure/Failure.h"
#include "live/LiveRun.h"

int main(int argc, char** argv)
{
    try {
        return runLive(argc, argv);
    } catch (const ExitRequest& request) {
        if (!request.reason.empty()) {
            std::cerr << request.reason << '\n' << std::flush;
        }
        return request.code;
    } catch (const std::bad_alloc&) {
        std::cerr << "cadenzor-live: out of memory\n";
        return 2;
    }
}
