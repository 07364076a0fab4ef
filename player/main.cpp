/*
 * Runs the player and makes its result the exit code.
 */
#include "player/FailureReport.h"
#include "player/Player.h"

int main(int argc, char** argv)
{
    return runReportingFailures("cadenzor", [&] { return runPlayer(argc, argv); });
}
