/*
 * Runs the player inside the handler that turns its exceptions into exit codes.
 */
#include "driver/Diagnostics.h"
#include "driver/Player.h"

int main(int argc, char** argv)
{
    return runReportingFailures([&] { return runPlayer(argc, argv); });
}
