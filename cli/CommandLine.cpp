/*
 * Registers options on a CLI11 app, parses the command line and turns what it refuses into
 * messages in the program's own words. Callers add their options and flags first, then call
 * parseCommandLine, which comes back only for an accepted command line; help, version and errors
 * all end in exitWith. The number readers and startOptionOf work on what the parse stored, so they
 * belong after it. Their refusals go through rejectCommandLine too, so a bad value and a bad
 * option end with the same pointer to --help.
 */
#include "cli/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "failure/Failure.h"

namespace {

// Help and version text on standard output; a full disk or a closed pipe is
// a failure to report, not a success.
void printOrFail(const std::string& text, const char* what)
{
    // Cleared first so that an error left by an earlier call is not reported as the cause of this
    // one.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // fwrite may only fill the buffer, so a full disk can show up first at the flush. The flush
    // stands first in the condition and so runs even after a short write.
    if (std::fflush(stdout) != 0 || !written || std::ferror(stdout) != 0) {
        const int error = errno != 0 ? errno : EIO;
        std::clearerr(stdout);
        exitWith(1, std::string("cannot write the ") + what + " to standard output: " + std::strerror(error));
    }
    exitWith(0);
}

// The names by which `option` may be written on the command line.
std::vector<std::string> spellingsOf(const CLI::Option& option)
{
    std::vector<std::string> names;
    for (const std::string& name : option.get_snames()) {
        names.push_back("-" + name);
    }
    for (const std::string& name : option.get_lnames()) {
        names.push_back("--" + name);
    }
    return names;
}

// How often the arguments name `option`, alone or with "=value" or a short option's value joined on.
int timesGiven(const CLI::Option& option, int argc, const char* const* argv)
{
    int times = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        for (const std::string& name : spellingsOf(option)) {
            // A two-character name is a short option, whose value may follow directly: -ofile
            // counts for -o. A long name needs the equals sign, so --output=x does not count for
            // --out.
            const bool longer = argument.size() > name.size() && argument.rfind(name, 0) == 0;
            const bool joined = longer && (name.size() == 2 || argument[name.size()] == '=');
            if (argument == name || joined) {
                ++times;
                break;
            }
        }
    }
    return times;
}

// Relies on CLI11 opening its message with the option's name and a colon. The colon keeps --start
// from matching a message about --start-bar. Gives null when no option fits.
const CLI::Option* optionNamedIn(const CLI::App& app, const std::string& message)
{
    for (const CLI::Option* option : app.get_options()) {
        const std::string name = option->get_name();
        if (!name.empty() && message.rfind(name + ":", 0) == 0) {
            return option;
        }
    }
    return nullptr;
}

// spellingsOf lists long names after short ones, so the last is a long one where there is any:
// -p,--piano is shown as --piano. A positional has no spellings and falls back to its own name.
std::string shownName(const CLI::Option& option)
{
    const std::vector<std::string> names = spellingsOf(option);
    return names.empty() ? option.get_name() : names.back();
}

// A parse error in the project's words: the library's own say how it failed, not what to do.
[[noreturn]] void rejectParseError(const CLI::App& app, const CLI::ParseError& error, int argc,
                                   const char* const* argv)
{
    // Every RequiredError is worded as a missing score, which fits an app whose score is its only
    // required argument.
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        rejectCommandLine(app, "no score given: name a score file, or - to read it from standard input");
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        const std::vector<std::string> extras = app.remaining();
        const std::string first = extras.empty() ? std::string() : extras.front();
        // A lone - means standard input, so as an extra it is a second score and not an unknown
        // option.
        if (first.size() > 1 && first.front() == '-') {
            rejectCommandLine(app, "unknown option " + first);
        }
        rejectCommandLine(app, "one score at a time: " + first + " is one too many");
    }
    // A flag written with a value: --check=abc.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::size_t equals = argument.find('=');
        for (const CLI::Option* option : app.get_options()) {
            if (equals != std::string::npos && option->get_expected_max() == 0) {
                for (const std::string& name : spellingsOf(*option)) {
                    if (argument.compare(0, equals, name) == 0) {
                        rejectCommandLine(app, name + " takes no value");
                    }
                }
            }
        }
    }
    if (const CLI::Option* option = optionNamedIn(app, error.what())) {
        const std::string name = shownName(*option);
        // CLI11 names the option both for a repeat and for a missing value; counting the arguments
        // tells the two apart.
        if (timesGiven(*option, argc, argv) > 1) {
            rejectCommandLine(app, name + " may be given once");
        }
        rejectCommandLine(app, name + " needs a value" +
                                   (option->get_option_text().empty() ? "" : ": " + name + " " + option->get_option_text()));
    }
    rejectCommandLine(app, "the command line cannot be read");
}

// An option given "" would read as one not given at all.
void rejectEmptyValues(const CLI::App& app)
{
    for (const CLI::Option* option : app.get_options()) {
        // Passes over flags, which take no value, and positionals, which have no spelling.
        if (option->get_items_expected_max() == 0 || (option->get_lnames().empty() && option->get_snames().empty())) {
            continue;
        }
        for (const std::string& value : option->results()) {
            if (value.empty()) {
                rejectCommandLine(app, shownName(*option) + " needs a value, not an empty one");
            }
        }
    }
}

// Gives up to six significant digits without trailing zeros, so a limit of 0.5 reads 0.5 where
// std::to_string would give 0.500000.
std::string numberText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

// Callers count on this not returning: the number readers would otherwise go on to return the
// refused value.
void rejectCommandLine(const CLI::App& app, const std::string& reason)
{
    exitWith(1, reason + "\nTry '" + app.get_name() + " --help' for more information.");
}

void parseCommandLine(CLI::App& app, int argc, const char* const* argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // The help and version exceptions derive from ParseError, so their handlers must stand
        // before its own.
        printOrFail(app.help(), "help");
    } catch (const CLI::CallForVersion& version) {
        printOrFail(std::string(version.what()) + "\n", "version");
    } catch (const CLI::ParseError& error) {
        rejectParseError(app, error, argc, argv);
    }
    rejectEmptyValues(app);
}

CLI::Option* addRepeatedOption(CLI::App& app, const std::string& name, std::vector<std::string>& values,
                               const std::string& help)
{
    // One value per occurrence leaves the next argument free to be the score, while TakeAll keeps
    // the values of all occurrences: two uses with a and b give both, in that order.
    return app.add_option(name, values, help)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// Both limits are included. strtoll alone would skip leading blanks, stop quietly at the x of 12x
// and clamp a number too large; the checks on the first character, on end and on errno refuse
// these. The empty test comes first, as front() needs a character.
int64_t wholeNumberOption(const CLI::App& app, const std::string& option, const std::string& text, int64_t least,
                          int64_t most, const std::string& unit)
{
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) || *end != '\0' || errno != 0 ||
        value < least || value > most) {
        rejectCommandLine(app, option + " takes " + unit + " from " + std::to_string(least) + " to " +
                                   std::to_string(most) + ", not '" + text + "'");
    }
    return value;
}

double decimalOption(const CLI::App& app, const std::string& option, const std::string& text, double least,
                     double most, const std::string& unit)
{
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The comparisons are false for NaN, which is refused with the infinities.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) || *end != '\0' || errno != 0 ||
        !std::isfinite(value) || !(value >= least && value <= most)) {
        rejectCommandLine(app, option + " takes " + unit + " from " + numberText(least) + " to " + numberText(most) +
                                   ", not '" + text + "'");
    }
    return value;
}

// The app keeps references to the fields of flags, so flags must outlive the parse.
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
