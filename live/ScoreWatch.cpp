/*
 * Turns inotify events on directories into news about one score path. openWatch() resolves the
 * path and its links into names and watches the directory of each. takeWatchEvents() drains the
 * queue, matches events against those names, and resolves and watches everything anew when a link
 * or directory may have changed. Names and watch numbers belong together, so they are dropped and
 * rebuilt as one.
 */
#include "live/ScoreWatch.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/inotify.h>
#include <unistd.h>

#include "failure/Failure.h"

namespace {

// A write in place ends with the close; a save by rename ends with the move;
// deleting or moving the score away is noticed too.
constexpr uint32_t kNameEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE;
constexpr uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO;
constexpr int kLinksFollowed = 8;

std::filesystem::path directoryOf(const std::filesystem::path& file)
{
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// The path and each target its links lead to, as far as they lead.
std::vector<WatchedName> namesOf(const std::string& path)
{
    std::vector<WatchedName> names;
    std::filesystem::path at(path);
    // Counts from 0, so the path and up to eight targets are listed; the bound also ends a circle
    // of links. A path that does not exist is no link, so its name is still listed and its
    // creation noticed.
    for (int link = 0; link <= kLinksFollowed; ++link) {
        names.push_back({-1, directoryOf(at).string(), at.filename().string(), -1});
        std::error_code error;
        if (!std::filesystem::is_symlink(at, error)) {
            break;
        }
        const std::filesystem::path target = std::filesystem::read_symlink(at, error);
        if (error) {
            break;
        }
        // A relative target counts from the link's own directory: /a/song pointing to ../b/song
        // gives /a/../b/song.
        at = target.is_absolute() ? target : directoryOf(at) / target;
    }
    return names;
}

int addWatch(int fd, const std::string& directory, uint32_t events)
{
    // inotify gives the same number for a directory already watched, so several names may share
    // one.
    return ::inotify_add_watch(fd, directory.c_str(), events | IN_ONLYDIR);
}

// Watches every name's directory (each once, even when they share it).
void watchNames(ScoreWatch& watch)
{
    for (WatchedName& name : watch.names) {
        name.directoryWatch = addWatch(watch.fd, name.directory, kNameEvents);
        if (name.directoryWatch < 0) {
            name.parentWatch = addWatch(watch.fd, directoryOf(std::filesystem::path(name.directory)).string(), kParentEvents);
        }
    }
}

void forgetWatches(ScoreWatch& watch)
{
    for (const WatchedName& name : watch.names) {
        for (const int wd : {name.directoryWatch, name.parentWatch}) {
            if (wd >= 0) {
                ::inotify_rm_watch(watch.fd, wd);  // shared watches go once; a second removal fails quietly
            }
        }
    }
    watch.names.clear();
}

}  // namespace

void openWatch(ScoreWatch& watch, const std::string& path)
{
    watch.path = path;
    watch.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.fd < 0) {
        exitWith(1, std::string("cannot watch the score: ") + std::strerror(errno));
    }
    watch.names = namesOf(path);
    const std::string directory = watch.names.front().directory;
    // Tried ahead of watchNames(), which would fall back to the parent instead of reporting the
    // failure.
    if (addWatch(watch.fd, directory, kNameEvents) < 0) {
        // Taken before closeWatch(), which may change errno.
        const std::string reason = std::strerror(errno);
        closeWatch(watch);
        exitWith(1, "cannot watch " + directory + ": " + reason);
    }
    watchNames(watch);
}

WatchNews takeWatchEvents(ScoreWatch& watch)
{
    WatchNews news;
    bool followAgain = false;
    alignas(inotify_event) char events[8192];
    for (;;) {
        const ssize_t got = ::read(watch.fd, events, sizeof events);
        // The descriptor does not block, so an empty queue ends the loop.
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // Records differ in length: `len` counts the name and its padding after the fixed
            // part, and is 0 when no name follows.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            for (WatchedName& name : watch.names) {
                if (event->wd == name.directoryWatch && (event->mask & IN_IGNORED) != 0) {
                    name.directoryWatch = -1;  // the directory went
                    news.directoryGone = true;
                    followAgain = true;
                } else if (event->wd == name.directoryWatch && event->len > 0 && name.name == event->name) {
                    news.touched = true;
                    // A write in place leaves the links as they were, so it alone needs no new
                    // look at them.
                    followAgain = followAgain || (event->mask & (IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM)) != 0;
                } else if (event->wd == name.parentWatch && event->len > 0 &&
                           std::filesystem::path(name.directory).filename() == event->name) {
                    news.directoryBack = true;
                    // The score may have come back with its directory, without an event of its
                    // own.
                    news.touched = true;
                    followAgain = true;
                }
            }
        }
    }
    // Left until the queue is read, since rebuilding the names earlier would break the loop over
    // them.
    if (followAgain) {
        // A link may lead elsewhere now, and a directory may have gone or come back.
        forgetWatches(watch);
        watch.names = namesOf(watch.path);
        watchNames(watch);
    }
    return news;
}

void closeWatch(ScoreWatch& watch)
{
    // Closing the instance drops its watches too, so none is removed singly.
    if (watch.fd >= 0) {
        ::close(watch.fd);
        watch.fd = -1;
    }
    watch.names.clear();
}
