/*
 * Carries the two line streams between an editor and the playback, on descriptors that do not
 * block. Position lines are appended to a bounded buffer and written as far as the reader takes
 * them; what is left goes out with a later line or in the short wait at closing. Control bytes are
 * gathered until a line feed completes a line, and each line is then parsed as JSON and turned
 * into a call on the playback. Both descriptors have to be opened first: with `fd` at -1, reading
 * and writing do nothing.
 */
#include "live/LiveControl.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "failure/Failure.h"
#include "live/LivePlayback.h"

namespace {

// At most this much waits for a reader that does not read; older lines go first.
constexpr std::size_t kMostWaiting = 1 << 20;

// Resolves "-", "fd:N" or a path to a descriptor. `owned` becomes true only for a path opened
// here, which is what later decides whether closing touches the descriptor. Failure does not come
// back to the caller: exitWith ends the run with code 1.
int descriptorOf(const std::string& name, int standard, int flags, bool& owned, const char* option)
{
    owned = false;
    if (name == "-") {
        return standard;
    }
    if (name.rfind("fd:", 0) == 0) {
        int fd = -1;
        const char* digits = name.c_str() + 3;
        const auto [end, error] = std::from_chars(digits, name.c_str() + name.size(), fd);
        // Parsing has to stop exactly at the terminating zero: "fd:3" passes, "fd:3x" stops at the
        // x and "fd:" has no digits. The fcntl then refuses a number that is not open in this
        // process.
        if (error != std::errc() || *end != '\0' || end == digits || ::fcntl(fd, F_GETFD) < 0) {
            exitWith(1, std::string(option) + " " + name + ": no such open descriptor");
        }
        return fd;
    }
    // O_NONBLOCK is needed in the open itself: opening a FIFO can otherwise block until the other
    // side comes, before setNonBlocking is ever reached.
    const int fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        exitWith(1, std::string(option) + " " + name + ": " + std::strerror(errno));
    }
    owned = true;
    return fd;
}

// F_SETFL replaces the status flags as a whole, so the present ones are read first and kept. If
// they cannot be read, the descriptor stays as it is.
void setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
}

// Writes from the front of the buffer and erases just what was taken, so a partial write goes on
// at the right byte next time.
void flush(PositionsOutput& positions)
{
    while (!positions.waiting.empty()) {
        const ssize_t wrote = ::write(positions.fd, positions.waiting.data(), positions.waiting.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;  // the reader is behind (or gone): the lines wait
        }
        positions.waiting.erase(0, static_cast<std::size_t>(wrote));
    }
}

// The range is checked on 64 bits before narrowing to int, so a huge number cannot wrap into 1-5.
// A missing voice, a string or 2.0 throws, and applyControlLine turns that into its error text.
int voiceOf(const nlohmann::json& command)
{
    const auto voice = command.find("voice");
    if (voice == command.end() || !voice->is_number_integer() || voice->get<int64_t>() < 1 || voice->get<int64_t>() > 5) {
        throw std::invalid_argument("\"voice\" must be a voice number 1-5");
    }
    return voice->get<int>();
}

// An absent optional bar gives 0, which cannot be mistaken for a bar since a written 0 is refused.
// A key that is present has to be valid even when it is optional.
int32_t barOf(const nlohmann::json& command, const char* key, bool required)
{
    const auto bar = command.find(key);
    if (bar == command.end() && !required) {
        return 0;
    }
    if (bar == command.end() || !bar->is_number_integer() || bar->get<int64_t>() < 1 ||
        bar->get<int64_t>() > INT32_MAX) {
        throw std::invalid_argument(std::string("\"") + key + "\" must be a bar number from 1");
    }
    return bar->get<int32_t>();
}

}  // namespace

void openPositions(PositionsOutput& positions, const std::string& destination)
{
    positions.fd = descriptorOf(destination, 1, O_WRONLY | O_CREAT | O_TRUNC, positions.owned, "--positions");
    setNonBlocking(positions.fd);
}

void openControl(ControlInput& control, const std::string& source)
{
    // A FIFO read before its writer comes ends at once; held open for writing
    // here as well, it waits for its writers instead, and only "stop" ends it.
    struct stat info {};
    const bool fifo = source != "-" && source.rfind("fd:", 0) != 0 && ::stat(source.c_str(), &info) == 0 &&
                      S_ISFIFO(info.st_mode);
    control.fd = descriptorOf(source, 0, fifo ? O_RDWR : O_RDONLY, control.owned, "--control");
    setNonBlocking(control.fd);
}

void writePositionLine(PositionsOutput& positions, const std::string& line)
{
    if (positions.fd < 0) {
        return;
    }
    positions.waiting += line;
    if (positions.waiting.size() > kMostWaiting) {
        // The search starts as many bytes in as the buffer is over the limit: with 100 bytes too
        // many and the next line feed at offset 130, 131 bytes go. Without a line feed there,
        // everything goes.
        const std::size_t cut = positions.waiting.find('\n', positions.waiting.size() - kMostWaiting);
        positions.waiting.erase(0, cut == std::string::npos ? positions.waiting.size() : cut + 1);
    }
    flush(positions);
}

// Drains the descriptor, then cuts off the whole lines without their line feeds. A line split
// across reads stays in `partial` until a later call completes it.
std::vector<std::string> readControlLines(ControlInput& control)
{
    std::vector<std::string> lines;
    if (control.fd < 0 || control.ended) {
        return lines;
    }
    char bytes[4096];
    for (;;) {
        const ssize_t got = ::read(control.fd, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0) {
            control.ended = true;
        }
        // An empty but open source fails with EAGAIN and ends the loop here too, but without
        // setting `ended`, so the next call reads again.
        if (got <= 0) {
            break;
        }
        control.partial.append(bytes, static_cast<std::size_t>(got));
    }
    for (std::size_t end; (end = control.partial.find('\n')) != std::string::npos;) {
        lines.push_back(control.partial.substr(0, end));
        control.partial.erase(0, end + 1);
    }
    // At the end of the input no line feed can come any more, so the unfinished rest counts as the
    // last line.
    if (control.ended && !control.partial.empty()) {
        lines.push_back(std::move(control.partial));
        control.partial.clear();
    }
    return lines;
}

// Blank lines are accepted silently. Malformed values travel here as exceptions from the helpers
// or the JSON library and leave as the returned text, so a bad line does not end the run.
std::string applyControlLine(LivePlayback& playback, const std::string& line)
{
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
        return {};
    }
    try {
        const nlohmann::json command = nlohmann::json::parse(line);
        if (!command.is_object() || !command.contains("command") || !command["command"].is_string()) {
            return "a control line is an object with a \"command\"";
        }
        const std::string name = command["command"].get<std::string>();
        if (name == "play") {
            const int32_t bar = barOf(command, "bar", true);
            const int32_t to = barOf(command, "to", false);
            const bool loop = command.value("loop", false);
            if (!playBars(playback, bar, to, loop)) {
                return "there is no bar " + std::to_string(bar) + (to != 0 ? " to " + std::to_string(to) : "") +
                       " to play";
            }
        } else if (name == "pause" || name == "resume") {
            setPaused(playback, name == "pause");
        } else if (name == "mute" || name == "unmute") {
            setVoiceMuted(playback, voiceOf(command), name == "mute");
        } else if (name == "solo") {
            setSolo(playback, voiceOf(command));
        } else if (name == "unsolo") {
            setSolo(playback, 0);
        } else if (name == "stop") {
            // Only marks the playback as over; closing the device and the descriptors is left to
            // the caller.
            playback.quit = true;
            playback.endReason = "stopped";
        } else {
            return "unknown command \"" + name + "\"";
        }
    } catch (const nlohmann::json::exception& error) {
        return std::string("a control line that is not JSON: ") + error.what();
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return {};
}

void closePositions(PositionsOutput& positions)
{
    if (positions.fd >= 0) {
        // The last lines (the end) are worth a short wait for a reader that is behind.
        for (int tries = 0; tries < 10 && !positions.waiting.empty(); ++tries) {
            pollfd out{positions.fd, POLLOUT, 0};
            // Ten tries of at most 100 ms bound the wait to about a second. A reader that has hung
            // up will take nothing more, so the wait ends early.
            if (::poll(&out, 1, 100) < 0 || (out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                break;
            }
            flush(positions);
        }
        if (positions.owned) {
            ::close(positions.fd);
        }
        // With -1 a second close does nothing, and later position lines are dropped.
        positions.fd = -1;
    }
}

void closeControl(ControlInput& control)
{
    if (control.fd >= 0 && control.owned) {
        ::close(control.fd);
    }
    control.fd = -1;
}
