#include "driver/Diagnostics.h"

#include <cstdio>

#include "compiler/ScoreText.h"

void exitWith(int code)
{
    throw ExitRequest{code};
}

void compileError(const ScoreText& score, int number)
{
    // The column is a plain byte count from the start of the line, so a tab
    // is one column and the end of the text (cursor at lineStart) is column 0.
    const auto column = static_cast<int32_t>(score.cursor - score.lineStart);
    throw CompileFailure{number, score.lineNumber, column, score.lineStart, score.cursor};
}

std::string exitLine(int code)
{
    return "\nexit(" + std::to_string(code) + ")\n";
}

std::string errorReport(const CompileFailure& failure)
{
    return "\nerror " + std::to_string(failure.number) + " near line:" + std::to_string(failure.lineNumber) +
           " col:" + std::to_string(failure.column) + "\n\n";
}

static void writeStandardOutput(const std::string& bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

int reportFailure(const ExitRequest& request)
{
    writeStandardOutput(exitLine(request.code));
    return request.code;
}

int reportFailure(const CompileFailure& failure)
{
    writeStandardOutput(errorReport(failure));
    return reportFailure(ExitRequest{3});
}
