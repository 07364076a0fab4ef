#pragma once
// The tool's warnings in the form that editors and build tools read:
//   SCORE:LINE:COL: warning: MESSAGE [-WNAME]
// then the source line and a caret, like the errors. -Wno-NAME turns one
// off, -WNAME on again, -w all of them; -Werror makes any that is shown end
// the run with exit code 3, -Werror=NAME only that one (and turns it on),
// -Wno-error=NAME keeps that one a warning under -Werror. Warnings never
// change the compiled score.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "compiler/ScoreText.h"
#include "compiler/StartOption.h"
#include "engine/PreparedScore.h"
#include "score/CompiledScore.h"
#include "render/PianoRoll.h"
#include "score/Diagnostic.h"

struct WarningSettings {
    std::set<std::string> disabled;  // names turned off
    bool none = false;               // -w
    bool errors = false;             // -Werror
    std::map<std::string, bool> errorByName;  // -Werror=NAME and -Wno-error=NAME, over -Werror either way
};

// Applies the value of one -W option ("NAME", "no-NAME", "error",
// "no-error", "error=NAME", "no-error=NAME"). False when it names no warning.
bool applyWarningOption(WarningSettings& settings, const std::string& value);

// The names that -W takes, for the help.
std::string warningOptionHelp();

// Whether `settings` shows `warning`, and whether as an error.
bool warningShown(const ScoreWarning& warning, const WarningSettings& settings);
bool warningIsError(const ScoreWarning& warning, const WarningSettings& settings);
// When a warning shown is an error: the run's last line, after the program's name and ": ".
std::string warningsAsErrorsLine(const WarningSettings& settings);

// The warnings of `warnings` that `settings` lets through, each with its
// source line, caret and related note.
std::string formatWarnings(const std::string& scorePath, const ScoreText& score,
                           const std::vector<ScoreWarning>& warnings, const WarningSettings& settings);

// Compiles `score` with `option`, then writes its warnings (those of the
// compiler and, when they are asked for, the wraps of the mix) to standard
// error. A score error ends the run with exit code 3 and the warnings found
// before it; so does any warning shown under -Werror.
// The warnings that `settings` lets through, as marks on the piano roll where
// they first sound: a wrap of the mix at its bar, the others at the bar that
// holds their place in the text.
std::vector<RollMark> warningMarks(const ScoreText& score, const CompiledScore& compiled,
                                   const WarningSettings& settings);

// With `mixMeasuredByRender`, the wraps of the mix are left to the render
// that writes the frames (reportWarnings then shows them when it ends).
PreparedScore compileAndWarn(const std::string& scorePath, ScoreText& score, StartOption option,
                             const WarningSettings& settings, bool mixMeasuredByRender = false);

// Whether `settings` shows the wraps of the mix, and so whether to measure them.
bool mixWrapsShown(const WarningSettings& settings);

// Writes the warnings that `settings` lets through to standard error. True
// when any shown is an error (-Werror, -Werror=NAME): the run must end with exit code 3.
bool reportWarnings(const std::string& scorePath, const ScoreText& score, const std::vector<ScoreWarning>& warnings,
                    const WarningSettings& settings);

// The end of a run whose shown warnings are errors.
[[noreturn]] void failOnWarnings(const WarningSettings& settings);
