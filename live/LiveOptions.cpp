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
    StartOptionFlags start;
    addStartOptionFlags(app, start);
    app.footer("Keys: space pause/resume, left/right a bar back/forward, p/n previous/next part, "
               "Home the start, q or Esc quit.");

    parseCommandLine(app, argc, argv);
    options.option = startOptionOf(app, start);
    if (options.watch && options.scorePath == "-") {
        rejectCommandLine(app, "--watch needs a score file: standard input cannot be saved again");
    }
    return options;
}
