#pragma once
// What the keys of cadenzor-live do, from the bytes one key press sends.

#include <string>
#include <vector>

enum class LiveKey {
    none,         // a key that does nothing
    pause,        // space: pause or resume
    barBack,      // left arrow
    barForward,   // right arrow
    partBack,     // p
    partForward,  // n
    home,         // Home: the start of the range
    quit,         // q or Esc
};

// The keys in the bytes of one read: presses that came quickly may arrive together.
std::vector<LiveKey> liveKeysOf(const std::string& bytes);
