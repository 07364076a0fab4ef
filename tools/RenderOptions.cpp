/*
 * Turns the command line into a RenderOptions, or ends the run with a message. CLI11 fills the
 * fields and reports malformed input; the rules that span several options are checked by hand
 * afterwards. Refusals go through rejectCommandLine to standard error with code 1, while help and
 * version go to standard output with code 0.
 */
#include "tools/RenderOptions.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "driver/Diagnostics.h"

namespace {

[[noreturn]] void rejectCommandLine(const std::string& reason)
{
    std::cerr << "cadenzor-render: " << reason << "\nTry 'cadenzor-render --help' for more information.\n";
    exitWith(1);
}

}  // namespace

RenderOptions parseRenderOptions(int argc, const char* const* argv)
{
    // The parser below writes into these fields by reference, so they must outlive it.
    RenderOptions options;
    CLI::App app{"Renders a Cadenzor score into an audio file, or checks it for errors.", "cadenzor-render"};
    app.set_version_flag("--version", std::string("cadenzor-render ") + CADENZOR_VERSION);
    app.add_option("SCORE", options.scorePath, "the score file")->required();
    CLI::Option* output =
        app.add_option("-o,--output", options.outputPath,
                       "render into FILE, in the format of its extension (.wav, .flac, .ogg, .aiff); "
                       "- writes the raw frames to standard output");
    CLI::Option* events =
        app.add_option("--events", options.eventsPath, "write the compiled score as JSON into FILE (- for standard output)");
    app.add_flag("--check", options.check, "compile only and write nothing; exit 0 when the score is clean");
    app.add_flag("-p,--piano", options.piano, "initial decay 6, so that notes fade");
    app.add_flag("--organ", options.organ, "ignore the score's level and decay commands");
    output->option_text("FILE");
    events->option_text("FILE");

    // CLI11 throws for help and version too, and both types derive from ParseError, so their
    // handlers must stand before the general one or they would exit with 1.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help() << std::flush;
        exitWith(0);
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << '\n' << std::flush;
        exitWith(0);
    } catch (const CLI::ParseError& error) {
        rejectCommandLine(error.what());
    }
    if (options.check && (!options.outputPath.empty() || !options.eventsPath.empty())) {
        rejectCommandLine("--check writes nothing, so it cannot be given with -o or --events");
    }
    if (options.piano && options.organ) {
        rejectCommandLine("give --piano or --organ, not both, as the player takes one option");
    }
    // A bare SCORE is refused here; --check alone passes, since it needs no destination.
    if (options.outputPath.empty() && options.eventsPath.empty() && !options.check) {
        rejectCommandLine("nothing to do: give -o FILE, --events FILE or --check");
    }
    // A reader could not separate the two again; a single - beside a real file passes.
    if (options.outputPath == "-" && options.eventsPath == "-") {
        rejectCommandLine("the frames and the events cannot both go to standard output");
    }
    return options;
}
