#pragma once
// The two ways a run ends before its normal end. Both throw; the program's
// entry point catches what they throw and prints it through `reportFailure`,
// so the user sees exactly the same bytes and exit code as an immediate exit
// would give, while tests can catch the failure and look at it.

#include <cstddef>
#include <new>
#include <cstdint>
#include <string>

struct ScoreText;

// Thrown by exitWith: the run ends with this exit code and its exit line.
struct ExitRequest {
    int code;
};

// Thrown by compileError: an error in the score, at a line and column of the
// text. `lineStart` and `cursor` are offsets into the loaded text, so that a
// tool can show the line in which the error stands.
struct CompileFailure {
    int number;
    int32_t lineNumber;
    int32_t column;
    std::size_t lineStart;
    std::size_t cursor;
};

// Ends the run with `code`: 1 command line or score file, 2 memory, 4 sound device.
[[noreturn]] void exitWith(int code);

// Ends the run with score error `number` at the cursor's line and column, then exit code 3.
[[noreturn]] void compileError(const ScoreText& score, int number);

// "\nexit(%d)\n"
std::string exitLine(int code);
// "\nerror %d near line:%d col:%d\n\n"
std::string errorReport(const CompileFailure& failure);

// Print the exit line (after the error report for a score error) on
// standard output, flush it, and give the exit code.
int reportFailure(const ExitRequest& request);
int reportFailure(const CompileFailure& failure);

// Runs `body` and turns whatever ends it early into the output and exit code
// of the player. A normal return of `body` gives its own result and prints nothing.
template <typename Body>
int runReportingFailures(Body&& body)
{
    try {
        return body();
    } catch (const CompileFailure& failure) {
        return reportFailure(failure);
    } catch (const ExitRequest& request) {
        return reportFailure(request);
    } catch (const std::bad_alloc&) {
        return reportFailure(ExitRequest{2});
    }
}
