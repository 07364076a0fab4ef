#pragma once
// The console device: the controlling terminal itself, never standard output.
// The banner and the echo go there unbuffered; with no terminal they are lost.

#include <string_view>

struct Console {
    int fd = -1;  // -1: no terminal, output is dropped
};

Console openConsole();
void writeConsole(const Console& console, std::string_view bytes);
void closeConsole(Console& console);
