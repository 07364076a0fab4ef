/*
 * Runs one playback from command line to sound: the option sets the compiler state, the loaded
 * text is compiled into the arena, and arena and tables drive the renderer. Failures pass through
 * as exceptions for the caller to report.
 */
#include "driver/Player.h"

#include "compiler/Compiler.h"
#include "driver/Banner.h"
#include "driver/CommandLine.h"
#include "driver/Console.h"
#include "driver/ScoreLoader.h"
#include "output/WaveOutQueue.h"
#include "synth/Renderer.h"
#include "synth/SynthTables.h"

namespace {

struct ConsoleCloser {
    Console& console;
    ~ConsoleCloser() { closeConsole(console); }
};

}  // namespace

int runPlayer(int argc, const char* const* argv)
{
    Console console = openConsole();
    // Declared right after the console, so the terminal is closed on each way out, a thrown
    // failure included.
    ConsoleCloser closer{console};
    writeConsole(console, kBanner);

    const CommandLine commandLine = parseCommandLine(argc, argv);
    CompilerState state;
    applyOption(commandLine.option, state);

    ScoreText score = loadScore(commandLine.fileName);
    echoScore(score, console);

    ScoreArena arena;
    InstrumentDefs instruments = kBuiltinInstruments;
    compileScore(score, state, arena, instruments);
    score = ScoreText{};  // nothing reads the text after compilation

    SynthTables tables;
    buildTables(instruments, tables);

    WaveOutQueue queue;
    renderScore(arena, tables, state.attack, deviceExchange(queue));
    return 0;
}
