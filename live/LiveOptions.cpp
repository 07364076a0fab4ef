#include "live/LiveOptions.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "failure/Failure.h"

namespace {

[[noreturn]] void rejectCommandLine(const std::string& reason)
{
    exitWith(1, "cadenzor-live: " + reason + "\nTry 'cadenzor-live --help' for more information.");
}

}  // namespace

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
    bool piano = false;
    bool organ = false;
    app.add_flag("-p,--piano", piano, "initial decay 6, so that notes fade");
    app.add_flag("--organ", organ, "ignore the score's level and decay commands");
    app.footer("Keys: space pause/resume, left/right a bar back/forward, p/n previous/next part, "
               "Home the start, q or Esc quit.");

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
    if (piano && organ) {
        rejectCommandLine("give --piano or --organ, not both, as the player takes one option");
    }
    if (options.watch && options.scorePath == "-") {
        rejectCommandLine("--watch needs a score file: standard input cannot be saved again");
    }
    options.option = piano ? StartOption::piano : organ ? StartOption::organ : StartOption::none;
    return options;
}
