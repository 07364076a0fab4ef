/*
 * Turns the warnings of a compilation into what the user sees: text on standard error, marks on
 * the piano roll, and an exit with code 3 when one counts as an error. applyWarningOption builds
 * up the settings; the report, the marks and the exit test all ask warningShown, so they agree on
 * what is visible. compileAndWarn is the main path: it compiles, stops on a score error, otherwise
 * adds the wraps of the mix when wanted, reports, and returns the prepared score.
 */
#include "render/WarningReport.h"

#include <algorithm>
#include <iostream>

#include "compiler/CompileErrors.h"
#include "compiler/Compiler.h"
#include "compiler/Warnings.h"
#include "engine/MixCheck.h"
#include "engine/ScoreSelection.h"
#include "failure/Failure.h"
#include "engine/ErrorFormat.h"

namespace {

bool known(const std::string& name)
{
    const auto names = warningNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string placeText(const std::string& scorePath, const ErrorPlace& place)
{
    return scorePath + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) + ": ";
}

}  // namespace

bool warningShown(const ScoreWarning& warning, const WarningSettings& settings)
{
    return !settings.none && settings.disabled.count(warningName(warning)) == 0;
}

// An entry for the name decides either way: with -Werror and -Wno-error=NAME, `errors` is true but
// the entry is false, so NAME stays a warning. Whether the warning is shown is not asked here, so
// callers test warningShown as well.
bool warningIsError(const ScoreWarning& warning, const WarningSettings& settings)
{
    const auto named = settings.errorByName.find(warningName(warning));
    return named != settings.errorByName.end() ? named->second : settings.errors;
}

std::string warningsAsErrorsLine(const WarningSettings& settings)
{
    return settings.errors ? "all warnings being treated as errors" : "some warnings being treated as errors";
}

// Later options override earlier ones, so they must be applied in the order typed. An unknown name
// returns false before any setting changes.
bool applyWarningOption(WarningSettings& settings, const std::string& value)
{
    // The bare words set only the general flag. Entries in errorByName survive, so -Werror=NAME
    // still holds after a later -Wno-error.
    if (value == "error" || value == "no-error") {
        settings.errors = value == "error";
        return true;
    }
    // Tried before the plain "no-" below, which would take no-error=NAME for a warning called
    // error=NAME and reject it.
    for (const bool error : {true, false}) {
        const std::string prefix = error ? "error=" : "no-error=";
        if (value.rfind(prefix, 0) == 0) {
            const std::string name = value.substr(prefix.size());
            if (!known(name)) {
                return false;
            }
            settings.errorByName[name] = error;
            if (error) {
                settings.disabled.erase(name);  // as -WNAME: an error is always shown
            }
            return true;
        }
    }
    const bool off = value.rfind("no-", 0) == 0;
    const std::string name = off ? value.substr(3) : value;
    if (!known(name)) {
        return false;
    }
    if (off) {
        settings.disabled.insert(name);
    } else {
        settings.disabled.erase(name);
    }
    return true;
}

std::string warningOptionHelp()
{
    std::string names;
    for (const char* name : warningNames()) {
        names += (names.empty() ? "" : ", ") + std::string(name);
    }
    return names;
}

std::string formatWarnings(const std::string& scorePath, const ScoreText& score,
                           const std::vector<ScoreWarning>& warnings, const WarningSettings& settings)
{
    std::string report;
    const std::vector<std::size_t> lineStarts = lineStartsOf(score);
    for (const ScoreWarning& warning : warnings) {
        if (!warningShown(warning, settings)) {
            continue;
        }
        const std::string name = warningName(warning);
        const bool error = warningIsError(warning, settings);
        const ErrorPlace place = textPlace(score, lineStarts, warning.at);
        // An error is tagged [-Werror=NAME] even when plain -Werror made it one.
        report += placeText(scorePath, place) + (error ? "error: " : "warning: ") + warningMessage(score, warning) +
                  (error ? " [-Werror=" : " [-W") + name + "]\n" +
                  sourceLineAndCaret(score, place);
        if (warning.related.line != 0) {
            const ErrorPlace related = textPlace(score, lineStarts, warning.related);
            report += placeText(scorePath, related) + "note: " + warningRelatedMessage(warning) + "\n" +
                      sourceLineAndCaret(score, related);
        }
    }
    return report;
}

std::vector<RollMark> warningMarks(const ScoreText& score, const CompiledScore& compiled,
                                   const WarningSettings& settings)
{
    std::vector<RollMark> marks;
    for (const ScoreWarning& warning : compiled.warnings) {
        if (!warningShown(warning, settings)) {
            continue;
        }
        int64_t frame = firstFrameOfText(compiled, warning.at.line, warning.at.column);
        // A wrap is located by its bar, through the map of places; the frame of its text mark
        // serves only when the map lacks that bar.
        if (const auto* wrap = std::get_if<MixWrap>(&warning.facts)) {
            const std::optional<ScorePlace> place = firstPlaceOfBar(compiled, static_cast<int32_t>(wrap->firstBar));
            frame = !place ? frame : place->firstFrame;
        }
        marks.push_back({frame, std::string(warningName(warning)) + ": " + warningMessage(score, warning)});
    }
    return marks;
}

// Same test as warningShown, but by kind alone, so it can be asked before any wrap has been
// measured.
bool mixWrapsShown(const WarningSettings& settings)
{
    return !settings.none && settings.disabled.count(warningNameOf<MixWrap>()) == 0;
}

bool reportWarnings(const std::string& scorePath, const ScoreText& score, const std::vector<ScoreWarning>& warnings,
                    const WarningSettings& settings)
{
    std::cerr << formatWarnings(scorePath, score, warnings, settings) << std::flush;
    // Both tests must hold: a warning turned off cannot fail the run, even under -Werror.
    return std::any_of(warnings.begin(), warnings.end(), [&](const ScoreWarning& warning) {
        return warningShown(warning, settings) && warningIsError(warning, settings);
    });
}

void failOnWarnings(const WarningSettings& settings)
{
    // main prints the reason of an exit 3 as it stands, so the program's name is put in front
    // here.
    exitWith(3, "cadenzor-render: " + warningsAsErrorsLine(settings));
}

PreparedScore compileAndWarn(const std::string& scorePath, ScoreText& score, StartOption option,
                             const WarningSettings& settings, bool mixMeasuredByRender)
{
    CompileResult result = compile(score, option);
    // Nothing is written here: the warnings and then the error travel as the reason of the exit,
    // which main prints.
    if (result.failure) {
        std::string report = formatWarnings(scorePath, score, sortedWarnings(result.warnings), settings) +
                             formatCompileError(scorePath, score, *result.failure, result.warnings);
        report.pop_back();  // main ends the message's line
        exitWith(3, std::move(report));
    }
    PreparedScore prepared = prepareScore(std::move(*result.score));

    // The mix is measured only when its warning may be shown: it takes a pass through the whole score.
    const bool measureMix = !mixMeasuredByRender && mixWrapsShown(settings);
    std::vector<ScoreWarning> warnings = measureMix ? warningsWithMixWraps(prepared) : prepared.score.warnings;
    prepared.score.warnings = warnings;  // what the roll marks: the wraps of the mix included
    if (reportWarnings(scorePath, score, warnings, settings)) {
        failOnWarnings(settings);
    }
    return prepared;
}
