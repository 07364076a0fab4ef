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
    const auto& names = warningNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool shown(const ScoreWarning& warning, const WarningSettings& settings)
{
    return !settings.none && settings.disabled.count(warningName(warning.kind)) == 0;
}

std::string placeText(const std::string& scorePath, const ErrorPlace& place)
{
    return scorePath + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) + ": ";
}

}  // namespace

bool applyWarningOption(WarningSettings& settings, const std::string& value)
{
    if (value == "error" || value == "no-error") {
        settings.errors = value == "error";
        return true;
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
        if (!shown(warning, settings)) {
            continue;
        }
        const std::string name = warningName(warning.kind);
        const ErrorPlace place = textPlace(score, lineStarts, warning.at);
        report += placeText(scorePath, place) + (settings.errors ? "error: " : "warning: ") +
                  warningMessage(score, warning) + (settings.errors ? " [-Werror=" : " [-W") + name + "]\n" +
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
        if (!shown(warning, settings)) {
            continue;
        }
        int64_t frame = firstFrameOfText(compiled, warning.at.line, warning.at.column);
        if (warning.kind == WarningKind::mixWrap) {
            const ScorePlace* place = firstPlaceOfBar(compiled, warning.values[0]);
            frame = place == nullptr ? frame : place->firstFrame;
        }
        marks.push_back({frame, std::string(warningName(warning.kind)) + ": " + warningMessage(score, warning)});
    }
    return marks;
}

bool mixWrapsShown(const WarningSettings& settings)
{
    return !settings.none && settings.disabled.count(warningName(WarningKind::mixWrap)) == 0;
}

bool reportWarnings(const std::string& scorePath, const ScoreText& score, const std::vector<ScoreWarning>& warnings,
                    const WarningSettings& settings)
{
    const std::string report = formatWarnings(scorePath, score, warnings, settings);
    if (report.empty()) {
        return false;
    }
    std::cerr << report << std::flush;
    return settings.errors;
}

void failOnWarnings()
{
    exitWith(3, "cadenzor-render: all warnings being treated as errors");
}

CompiledScore compileAndWarn(const std::string& scorePath, ScoreText& score, StartOption option,
                             const WarningSettings& settings, bool mixMeasuredByRender)
{
    CompilerState state;
    applyStartOption(option, state);
    CompiledScore compiled;
    try {
        compiled = compileScore(score, state);
    } catch (const CompileFailure& failure) {
        std::string report = formatWarnings(scorePath, score, sortedWarnings(state.facts.warnings), settings) +
                             formatCompileError(scorePath, score, failure, state.facts.warnings);
        report.pop_back();  // main ends the message's line
        exitWith(3, std::move(report));
    }

    // The mix is measured only when its warning may be shown: it takes a pass through the whole score.
    const bool measureMix = !mixMeasuredByRender && mixWrapsShown(settings);
    std::vector<ScoreWarning> warnings = measureMix ? warningsWithMixWraps(compiled) : compiled.warnings;
    compiled.warnings = warnings;  // what the roll marks: the wraps of the mix included
    if (reportWarnings(scorePath, score, warnings, settings)) {
        failOnWarnings();
    }
    return compiled;
}
