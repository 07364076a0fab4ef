#pragma once
// Noticing that the score file was saved, moved away or deleted. Directories
// are watched for the file's name, not the file itself: an editor that saves
// by writing a new file and renaming it over the old one replaces the watched
// inode, while one that writes in place keeps it; both end in an event on the
// name. A symbolic link is followed to its target, and the directories of
// the link and of every target are watched, so that a save of the target and
// a link pointed elsewhere are both seen. A watched directory that is removed
// is waited for in its parent and watched again when it comes back.

#include <string>
#include <vector>

struct WatchedName {
    int directoryWatch = -1;  // inotify watch of the directory, -1 while it is gone
    std::string directory;
    std::string name;
    int parentWatch = -1;  // while the directory is gone: the watch of its parent
};

struct ScoreWatch {
    int fd = -1;  // the inotify instance; readable when something happened
    std::string path;
    std::vector<WatchedName> names;  // the path, then each link's target in turn
};

// What the events since the last look say.
struct WatchNews {
    bool touched = false;           // the score's name was written, moved or deleted: look at the file again
    bool directoryGone = false;     // a watched directory was removed
    bool directoryBack = false;     // and came back
};

// Starts watching `path`. A directory that cannot be watched ends the run
// with exit code 1 and the reason.
void openWatch(ScoreWatch& watch, const std::string& path);

// Takes every event that has arrived.
WatchNews takeWatchEvents(ScoreWatch& watch);

void closeWatch(ScoreWatch& watch);
