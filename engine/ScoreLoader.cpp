#include "engine/ScoreLoader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "failure/Failure.h"

namespace {

constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;

[[noreturn]] void cannotRead(const std::string& name, const std::string& reason)
{
    exitWith(1, "cannot read the score " + name + ": " + reason);
}

// Room for what makeScoreText appends, so that the text never moves to a larger buffer.
constexpr std::size_t kAppended = 2;

// Reads up to `limit` bytes, or to the end when `limit` is 0 (length unknown)
// as long as that end comes within `streamLimit` bytes, into a buffer that
// never takes more than it has room for and keeps kAppended bytes spare
// behind what it read.
std::vector<uint8_t> readAll(int fd, std::size_t limit, const std::string& name, std::size_t streamLimit)
{
    const bool lengthKnown = limit > 0;
    std::vector<uint8_t> data(lengthKnown ? limit + kAppended : std::min<std::size_t>(4096, streamLimit + kAppended));
    std::size_t filled = 0;
    for (;;) {
        if (filled + kAppended == data.size()) {
            if (lengthKnown) {
                break;
            }
            if (filled >= streamLimit) {
                uint8_t probe = 0;
                ssize_t more = 0;
                while ((more = ::read(fd, &probe, 1)) < 0 && errno == EINTR) {
                }
                if (more == 0) {
                    break;  // it ended exactly at the limit
                }
                ::close(fd);
                cannotRead(name, "it goes on past " + std::to_string(streamLimit >> 20) +
                                     " MB without an end (a device, or a stream that never stops)");
            }
            data.resize(std::min(data.size() * 2, streamLimit + kAppended));
        }
        const ssize_t got = ::read(fd, data.data() + filled, data.size() - kAppended - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            cannotRead(name, std::strerror(error));
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    data.resize(filled);
    return data;
}

}  // namespace

std::vector<uint8_t> applyTextMode(std::vector<uint8_t> raw)
{
    // One pass, in place: the text can be as large as memory allows.
    std::size_t out = 0;
    for (std::size_t in = 0; in < raw.size(); ++in) {
        const uint8_t c = raw[in];
        if (c == kCtrlZ) {
            break;
        }
        if (c == kCarriageReturn && in + 1 < raw.size() && raw[in + 1] == kLineFeed) {
            continue;
        }
        raw[out++] = c;
    }
    raw.resize(out);
    return raw;
}

ScoreText loadScore(const std::string& fileName, std::size_t streamLimit)
{
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        cannotRead(fileName, std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int error = errno;
        ::close(fd);
        cannotRead(fileName, S_ISDIR(info.st_mode) ? "it is a directory" : std::strerror(error));
    }
    // A regular file is read up to the length it has now; anything else
    // (a pipe, a FIFO, a terminal) has no length and is read to its end.
    const bool regular = S_ISREG(info.st_mode) && info.st_size > 0;
    std::vector<uint8_t> raw =
        readAll(fd, regular ? static_cast<std::size_t>(info.st_size) : 0, fileName, streamLimit);
    ::close(fd);
    return makeScoreText(applyTextMode(std::move(raw)));
}

ScoreText loadStandardInput(const std::string& name, std::size_t streamLimit)
{
    return makeScoreText(applyTextMode(readAll(0, 0, name, streamLimit)));
}
