#pragma once
#include <string_view>

// Written to the console before anything else, byte for byte: two CR LF lines, then a blank line.
constexpr std::string_view kBanner =
    "Cadenzor/PC v1.3 22K\r\n"
    "Console music player for five-voice text scores\r\n"
    "\n";
