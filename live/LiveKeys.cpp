#include "live/LiveKeys.h"

#include <array>
#include <string_view>
#include <utility>

namespace {

constexpr char kEscape = '\x1b';

// Terminals send the arrows and Home in normal (CSI) or application (SS3)
// cursor mode, and Home also as the VT and rxvt keypad codes.
constexpr std::array<std::pair<std::string_view, LiveKey>, 26> kKeys{{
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
    {"s", LiveKey::solo},
    {"g", LiveKey::goToBar},
    {"\r", LiveKey::enter},
    {"\n", LiveKey::enter},
    {"[", LiveKey::loopStart},
    {"]", LiveKey::loopEnd},
    {"?", LiveKey::help},
    {"w", LiveKey::warnings},
    {"f", LiveKey::stay},
    {"-", LiveKey::slower},
    {"+", LiveKey::faster},
    {"=", LiveKey::faster},
}};

// The length of the key that starts `bytes`: an escape sequence whole, else
// one byte; 0 when the sequence has not ended yet.
std::size_t keyLength(std::string_view bytes)
{
    if (bytes[0] != kEscape) {
        return 1;
    }
    if (bytes.size() < 2) {
        return 0;
    }
    if (bytes[1] == 'O') {
        return bytes.size() < 3 ? 0 : 3;
    }
    if (bytes[1] != '[') {
        return 2;  // Alt and a key
    }
    for (std::size_t end = 2; end < bytes.size(); ++end) {
        if (bytes[end] >= 0x40 && bytes[end] <= 0x7e) {
            return end + 1;
        }
    }
    return 0;
}

KeyPress meaningOf(std::string_view key)
{
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
        const int digit = key[0] - '0';
        return {digit >= 1 && digit <= 5 ? LiveKey::voice : LiveKey::digit, digit};
    }
    for (const auto& [sent, meaning] : kKeys) {
        if (key == sent) {
            return {meaning, 0};
        }
    }
    return {};
}

}  // namespace

std::vector<KeyPress> readKeys(KeyReader& reader, const std::string& bytes)
{
    reader.pending += bytes;
    std::vector<KeyPress> keys;
    std::string_view rest = reader.pending;
    while (!rest.empty()) {
        const std::size_t length = keyLength(rest);
        if (length == 0) {
            break;
        }
        keys.push_back(meaningOf(rest.substr(0, length)));
        rest.remove_prefix(length);
    }
    reader.pending = std::string(rest);
    return keys;
}

std::vector<KeyPress> keysAfterWait(KeyReader& reader)
{
    const bool loneEscape = reader.pending == std::string(1, kEscape);
    reader.pending.clear();
    return loneEscape ? std::vector<KeyPress>{{LiveKey::quit, 0}} : std::vector<KeyPress>{};
}
