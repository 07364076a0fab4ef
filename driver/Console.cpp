#include "driver/Console.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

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
