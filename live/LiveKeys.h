#pragma once
// What the keys of cadenzor-live do, from the bytes the terminal sends. A
// press may arrive with others, or split across reads; what is left of an
// unfinished escape sequence waits for the rest.

#include <string>
#include <vector>

enum class LiveKey {
    none,         // a key that does nothing (an Alt combination, an unknown sequence)
    pause,        // space: pause or resume
    barBack,      // left arrow
    barForward,   // right arrow
    partBack,     // p
    partForward,  // n
    home,         // Home: the start of the range
    quit,         // q, or Esc alone
    voice,        // 1-5: mute or unmute that voice (the digit in `digit`)
    solo,         // s: the next digit solos that voice (0: every voice again)
    goToBar,      // g: the digits that follow, then Enter, name a bar
    digit,        // 0-9 that no other meaning took (`digit`)
    enter,        // Enter
    loopStart,    // [
    loopEnd,      // ]
    help,         // ?
    warnings,     // w: the last save's warnings in full
    stay,         // f: between following a change to its first bar and staying in the bar playing
    slower,       // -: the practice tempo 10 % slower
    faster,       // + or =: 10 % faster
};

struct KeyPress {
    LiveKey key = LiveKey::none;
    int digit = 0;
    bool operator==(const KeyPress&) const = default;
};

struct KeyReader {
    std::string pending;  // the start of an escape sequence whose rest has not come
};

// The presses in `bytes`, after what was pending. An unfinished sequence is
// kept for the next read (keysAfterWait ends it).
std::vector<KeyPress> readKeys(KeyReader& reader, const std::string& bytes);

// The rest did not come in time: a lone Esc is Esc (quit); any other
// unfinished sequence is dropped.
std::vector<KeyPress> keysAfterWait(KeyReader& reader);
