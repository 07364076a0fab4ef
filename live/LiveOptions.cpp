/*
 * Describes the program's options to the command line parser, runs it, and checks afterwards what
 * the declarations alone do not cover. The options are bound by reference to variables, which hold
 * their values only after the parse, so the checks have to follow it. A combination that makes no
 * sense is handed to the same rejection as a bad value.
 */
#include "live/LiveOptions.h"

#include "cli/CommandLine.h"

LiveOptions parseLiveOptions(int argc, const char* const* argv)
{
    LiveOptions options;
    CLI::App app{"Plays a Cadenzor score with a position you can move, and plays it again each time it is saved.",
                 "cadenzor-live"};
    app.set_version_flag("--version", std::string("cadenzor-live ") + CADENZOR_VERSION);
    app.add_option("SCORE", options.scorePath, "the score file")->required();
    app.add_option("--from", options.from, "start at bar BAR (1 is the first), or where part Pnn first plays")
        ->option_text("BAR|Pnn");
    app.add_option("--to", options.to, "stop after bar BAR")->option_text("BAR");
    app.add_flag("--watch", options.watch,
                 "compile the score again whenever it is saved, and play from the first bar that changed");
    app.add_flag("--loop", options.loop, "play the range again and again");
    app.add_option("--positions", options.positions,
                   "write where the sound stands as JSON lines to a file, - (standard output) or fd:N")
        ->option_text("DEST");
    app.add_option("--control", options.control,
                   "read commands as JSON lines from a file, - (standard input) or fd:N")
        ->option_text("SRC");
    // Taken as text, so that an empty string can mean the option was not given and the default of
    // 100 stays.
    std::string tempo;
    app.add_option("--tempo", tempo, "play at PERCENT of the score's tempo, at the same pitch (100: the score's frames)")
        ->option_text("PERCENT");
    StartOptionFlags start;
    addStartOptionFlags(app, start);
    app.footer("Keys: space pause/resume, left/right a bar back/forward, p/n previous/next part, Home the start, "
               "1-5 mute a voice, s and a digit solo one, g BAR Enter go to a bar, [ and ] loop points, "
               "- and + the practice tempo, w warnings, f follow or stay, ? the keys, q or Esc quit.");

    parseCommandLine(app, argc, argv);
    options.option = startOptionOf(app, start);
    if (!tempo.empty()) {
        // The bounds 10 and 400 are given here as the smallest and largest percentage.
        options.tempoPercent = static_cast<int>(wholeNumberOption(app, "--tempo", tempo, 10, 400, "a percentage"));
    }
    // Only digits pass: "12" is kept as text, while "P01", which --from takes, is refused here.
    // Whether the score has that bar cannot be known yet.
    if (!options.to.empty() && options.to.find_first_not_of("0123456789") != std::string::npos) {
        rejectCommandLine(app, "--to takes a bar number, not " + options.to);
    }
    if (options.watch && options.scorePath == "-") {
        rejectCommandLine(app, "--watch needs a score file: standard input cannot be saved again");
    }
    return options;
}
