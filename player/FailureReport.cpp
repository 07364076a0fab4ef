/*
 * Turns a failed run into text on the standard streams and an exit code. A score error prints its
 * report first, then takes the same path as an exit request of code 3, whose empty reason keeps
 * standard error silent.
 */
#include "player/FailureReport.h"

#include <cstdio>

namespace {

void writeStream(std::FILE* stream, const std::string& bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    // Flushed at once, so that lines keep their order when both streams lead to one terminal.
    std::fflush(stream);
}

}  // namespace

std::string exitLine(int code)
{
    return "\nexit(" + std::to_string(code) + ")\n";
}

std::string errorReport(const CompileFailure& failure)
{
    return "\nerror " + std::to_string(failure.number) + " near line:" + std::to_string(failure.lineNumber) +
           " col:" + std::to_string(failure.column) + "\n\n";
}

int reportFailure(std::string_view program, const ExitRequest& request)
{
    if (!request.reason.empty()) {
        writeStream(stderr, failureText(program, request) + "\n");
    }
    if (request.code == 4) {
        writeStream(stderr, kNoDeviceHint);
    }
    writeStream(stdout, exitLine(request.code));
    return request.code;
}

int reportFailure(std::string_view program, const CompileFailure& failure)
{
    writeStream(stdout, errorReport(failure));
    return reportFailure(program, ExitRequest{3, {}});
}
