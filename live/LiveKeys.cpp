#include "live/LiveKeys.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace {

// Terminals send the arrows and Home in normal (CSI) or application (SS3)
// cursor mode, and Home also as the VT and rxvt keypad codes.
constexpr std::array<std::pair<std::string_view, LiveKey>, 14> kKeys{{
    {" ", LiveKey::pause},
    {"\x1b[D", LiveKey::barBack},
    {"\x1bOD", LiveKey::barBack},
    {"\x1b[C", LiveKey::barForward},
    {"\x1bOC", LiveKey::barForward},
    {"p", LiveKey::partBack},
    {"n", LiveKey::partForward},
    {"\x1b[H", LiveKey::home},
    {"\x1bOH", LiveKey::home},
    {"\x1b[1~", LiveKey::home},
    {"\x1b[7~", LiveKey::home},
    {"q", LiveKey::quit},
    {"Q", LiveKey::quit},
    {"\x1b", LiveKey::quit},
}};

// The length of the key that starts `bytes`: an escape sequence whole, else one byte.
std::size_t keyLength(std::string_view bytes)
{
    if (bytes.size() < 2 || bytes[0] != '\x1b') {
        return 1;
    }
    if (bytes[1] == 'O') {
        return std::min<std::size_t>(3, bytes.size());
    }
    if (bytes[1] != '[') {
        return 1;  // Esc on its own, then another key
    }
    std::size_t end = 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) {
        ++end;
    }
    return std::min(end + 1, bytes.size());
}

}  // namespace

std::vector<LiveKey> liveKeysOf(const std::string& bytes)
{
    std::vector<LiveKey> keys;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const std::string_view key = rest.substr(0, keyLength(rest));
        rest.remove_prefix(key.size());
        LiveKey found = LiveKey::none;
        for (const auto& [sent, meaning] : kKeys) {
            if (key == sent) {
                found = meaning;
            }
        }
        keys.push_back(found);
    }
    return keys;
}
