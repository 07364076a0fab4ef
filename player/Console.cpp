#include "player/Console.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr int kEchoLines = 8;

}  // namespace

Console openConsole()
{
    return Console{::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC)};
}

void writeConsole(const Console& console, std::string_view bytes)
{
    // No stdio buffer in between: the bytes reach the terminal before the run
    // goes on, exactly as given, without line-end translation.
    while (console.fd >= 0 && !bytes.empty()) {
        const ssize_t written = ::write(console.fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // a console that went away loses the rest without a word
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void closeConsole(Console& console)
{
    if (console.fd >= 0) {
        ::close(console.fd);
        console.fd = -1;
    }
}

std::string echoBytes(const ScoreText& score)
{
    std::string bytes;
    int lines = 0;
    for (std::size_t i = 0; i < score.end && lines < kEchoLines; ++i) {
        const uint8_t c = score.text[i];
        if (c == kLineFeed) {
            bytes.push_back('\r');
            ++lines;
        }
        bytes.push_back(static_cast<char>(c));
    }
    bytes += "\r\n";
    return bytes;
}

void echoScore(const ScoreText& score, const Console& console)
{
    writeConsole(console, echoBytes(score));
}
