#pragma once
// What the compiler makes of one command on its own, from fresh settings: the
// settings it leaves, or the error it raises. The hover and the scan ask the
// compiler this way instead of knowing its rules a second time.

#include <optional>
#include <string>

#include "compiler/Compiler.h"
#include "failure/Failure.h"

struct CommandEffect {
    CompilerSettings settings;
    std::optional<CompileFailure> failure;
};

CommandEffect evaluateCommand(const std::string& text);
