#pragma once
// Noticing that the score file was saved. The directory is watched for the
// file's name, not the file itself: an editor that saves by writing a new file
// and renaming it over the old one (vim, many others) replaces the watched
// inode, while one that writes in place (nano) keeps it; both end in an
// event on the name.

#include <string>

struct ScoreWatch {
    int fd = -1;  // the inotify instance; readable when something happened
    std::string name;
};

// Starts watching `path`'s directory. A directory that cannot be watched
// ends the run with exit code 1 and the reason.
void openWatch(ScoreWatch& watch, const std::string& path);

// Takes every event that has arrived; true when one of them finished a write
// of the score or moved a file to its name.
bool scoreSaved(ScoreWatch& watch);

void closeWatch(ScoreWatch& watch);
