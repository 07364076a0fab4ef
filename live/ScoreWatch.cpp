#include "live/ScoreWatch.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/inotify.h>
#include <unistd.h>

#include "failure/Failure.h"

void openWatch(ScoreWatch& watch, const std::string& path)
{
    const std::filesystem::path file(path);
    const std::filesystem::path directory = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    watch.name = file.filename().string();
    watch.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // A write in place ends with the close; a save by rename ends with the move.
    if (watch.fd < 0 || ::inotify_add_watch(watch.fd, directory.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        const std::string reason = std::strerror(errno);
        closeWatch(watch);
        exitWith(1, "cannot watch " + directory.string() + ": " + reason);
    }
}

bool scoreSaved(ScoreWatch& watch)
{
    bool saved = false;
    alignas(inotify_event) char events[8192];
    for (;;) {
        const ssize_t got = ::read(watch.fd, events, sizeof events);
        if (got <= 0) {
            return saved;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            saved = saved || (event->len > 0 && watch.name == event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void closeWatch(ScoreWatch& watch)
{
    if (watch.fd >= 0) {
        ::close(watch.fd);
        watch.fd = -1;
    }
}
