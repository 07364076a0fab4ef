/*
 * Turns the command line of cadenzor-render into a RenderOptions. Options are bound to fields or
 * to local text before the parse, the parse fills them, and the text is then read into numbers and
 * settings. Combinations that cannot work are turned down after that, when the values they look at
 * are final. Each refusal goes through rejectCommandLine.
 */
#include "render/RenderOptions.h"

#include "cli/CommandLine.h"
#include "render/AudioFileSink.h"

RenderOptions parseRenderOptions(int argc, const char* const* argv)
{
    RenderOptions options;
    CLI::App app{"Renders a Cadenzor score into an audio file, or checks it for errors.", "cadenzor-render"};
    app.set_version_flag("--version", std::string("cadenzor-render ") + CADENZOR_VERSION);
    app.add_option("SCORE", options.scorePath, "the score file")->required();
    CLI::Option* output =
        app.add_option("-o,--output", options.outputPath,
                       "render into FILE, in the format of its extension (" + audioExtensionList() +
                           "); - writes the raw frames to standard output");
    app.footer("Formats:\n" + audioFormatHelp() + "  .mid, .midi Standard MIDI File of the notes (type 1, a track per channel)\n" +
               "  .svg        a piano roll of the score\n");
    CLI::Option* events =
        app.add_option("--events", options.eventsPath, "write the compiled score as JSON into FILE (- for standard output)");
    // Kept as text so that leaving -j out differs from giving a number: when it stays empty,
    // options.jobs keeps its 0, which means every core.
    std::string jobs;
    app.add_option("-j,--jobs", jobs,
                   "render on N threads (default: every core this process may use, and at most that; short scores take one)")
        ->option_text("N");
    app.add_flag("--check", options.check, "compile only and write nothing; exit 0 when the score is clean");
    StartOptionFlags start;
    addStartOptionFlags(app, start);
    SelectionText selection;
    // Fills part of options.selection directly and the rest as text, so readSelectionText has to
    // run after the parse and before anything looks at the voices, gain or fade.
    addSelectionOptions(app, options.selection, selection);
    output->option_text("FILE");
    events->option_text("FILE");
    std::vector<std::string> warningValues;
    addRepeatedOption(app, "-W", warningValues,
                      "-Wno-NAME turns a warning off, -WNAME on again, -Werror makes warnings errors (exit 3), -Werror=NAME "
                      "one of them, -Wno-error=NAME keeps one a warning; NAME is " +
                          warningOptionHelp())
        ->option_text("NAME");
    app.add_flag("-w", options.warnings.none, "show no warnings");

    parseCommandLine(app, argc, argv);
    readSelectionText(app, selection, options.selection);
    if (!jobs.empty()) {
        // The range starts at 1, so the 0 for every core cannot be asked for by number. A count
        // above the usable cores passes here and is lowered later by renderThreads.
        options.jobs = static_cast<int>(wholeNumberOption(app, "-j", jobs, 1, 1024, "a number of threads"));
    }
    // The values all change the same settings, one after another, and the first unknown one ends
    // the loop.
    for (const std::string& value : warningValues) {
        if (!applyWarningOption(options.warnings, value)) {
            rejectCommandLine(app, "unknown warning option -W" + value + ": the names are " + warningOptionHelp());
        }
    }
    const bool stems = !options.selection.stemsDirectory.empty();
    if (options.check && (!options.outputPath.empty() || !options.eventsPath.empty() || stems)) {
        rejectCommandLine(app, "--check writes nothing, so it cannot be given with -o, --events or --stems");
    }
    // Needs the voice lists that readSelectionText filled; before that call --solo and --mute
    // would look absent.
    if (const std::string conflict = selectionConflict(options.selection); !conflict.empty()) {
        rejectCommandLine(app, conflict);
    }
    options.option = startOptionOf(app, start);
    // Any one of the four is enough: --events alone, for example, is a complete request without
    // audio.
    if (options.outputPath.empty() && options.eventsPath.empty() && !options.check && !stems) {
        rejectCommandLine(app, "nothing to do: give -o FILE, --stems DIR, --events FILE or --check");
    }
    // Frames and JSON on one stream could not be told apart by whatever reads it.
    if (options.outputPath == "-" && options.eventsPath == "-") {
        rejectCommandLine(app, "the frames and the events cannot both go to standard output");
    }
    return options;
}
