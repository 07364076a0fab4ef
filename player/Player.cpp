/*
 * Plays one score from banner to last sound. A step that fails throws, so the destructors of the
 * local objects do the cleaning up.
 */
#include "player/Player.h"

#include "engine/Engine.h"
#include "output/SystemOutput.h"
#include "output/WaveOutQueue.h"
#include "player/Banner.h"
#include "player/CommandLine.h"
#include "player/Console.h"

namespace {

struct ConsoleCloser {
    Console& console;
    ~ConsoleCloser() { closeConsole(console); }
};

}  // namespace

int runPlayer(int argc, const char* const* argv)
{
    Console console = openConsole();
    ConsoleCloser closer{console};
    writeConsole(console, kBanner);

    const CommandLine commandLine = parseCommandLine(argc, argv);
    ScoreText score = loadScore(commandLine.fileName);
    echoScore(score, console);

    const PreparedScore prepared = prepareScore(compileScore(score, commandLine.option));
    score = ScoreText{};  // nothing reads the text after compilation

    // Declared before the queue and so destroyed after it: the queue's destructor may still call
    // the ports made from this object.
    SystemOutput system;
    WaveOutQueue queue(systemPorts(system));
    renderPrepared(prepared, deviceExchange(queue));
    return 0;
}
