#pragma once
// How the player shows the end of a run that did not play to its end: the
// exit line (after the error report for a score error) on standard output,
// exactly as the player has always printed it, and the reason, if there is
// one, as a line on standard error. Without a sound device (exit 4) a second
// line on standard error says how to hear the score all the same.

#include <new>
#include <string>
#include <string_view>

#include "failure/Failure.h"

// The line after the reason of an exit 4.
inline constexpr const char* kNoDeviceHint =
    "cadenzor: hint: to hear the score without a sound device, render it to a file: cadenzor-render SCORE -o song.wav\n";

// "\nexit(%d)\n"
std::string exitLine(int code);
// "\nerror %d near line:%d col:%d\n\n", the numbers in full however large.
std::string errorReport(const CompileFailure& failure);

// Prints the failure under the name `program`, flushes, and gives the exit code.
int reportFailure(std::string_view program, const ExitRequest& request);
int reportFailure(std::string_view program, const CompileFailure& failure);

// Runs `body` and turns whatever ends it early into the output and exit code
// of the player called `program`. A normal return of `body` gives its own
// result and prints nothing.
template <typename Body>
int runReportingFailures(std::string_view program, Body&& body)
{
    try {
        return body();
    } catch (const CompileFailure& failure) {
        return reportFailure(program, failure);
    } catch (const ExitRequest& request) {
        return reportFailure(program, request);
    } catch (const std::bad_alloc&) {
        return reportFailure(program, ExitRequest{2, {}});
    }
}
