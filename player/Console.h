#pragma once
// The console device: the controlling terminal itself, never standard output.
// The banner and the echo go there unbuffered; with no terminal they are lost.

#include <string>
#include <string_view>

#include "compiler/ScoreText.h"

struct Console {
    int fd = -1;  // -1: no terminal, output is dropped
};

Console openConsole();
void writeConsole(const Console& console, std::string_view bytes);
void closeConsole(Console& console);

// The echo's bytes: the text up to its eighth line feed, each LF as CR LF, then CR LF.
std::string echoBytes(const ScoreText& score);
void echoScore(const ScoreText& score, const Console& console);
