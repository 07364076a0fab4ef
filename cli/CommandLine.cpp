#include "cli/CommandLine.h"

#include <iostream>

#include "failure/Failure.h"

void rejectCommandLine(const CLI::App& app, const std::string& reason)
{
    const std::string& program = app.get_name();
    exitWith(1, program + ": " + reason + "\nTry '" + program + " --help' for more information.");
}

void parseCommandLine(CLI::App& app, int argc, const char* const* argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help() << std::flush;
        exitWith(0);
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << '\n' << std::flush;
        exitWith(0);
    } catch (const CLI::ParseError& error) {
        rejectCommandLine(app, error.what());
    }
}

void addStartOptionFlags(CLI::App& app, StartOptionFlags& flags)
{
    app.add_flag("-p,--piano", flags.piano, "initial decay 6, so that notes fade");
    app.add_flag("--organ", flags.organ, "ignore the score's level and decay commands");
}

StartOption startOptionOf(const CLI::App& app, const StartOptionFlags& flags)
{
    if (flags.piano && flags.organ) {
        rejectCommandLine(app, "give --piano or --organ, not both, as the player takes one option");
    }
    return flags.piano ? StartOption::piano : flags.organ ? StartOption::organ : StartOption::none;
}
