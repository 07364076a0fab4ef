#pragma once
// Where the bytes of an output file go while it is written. A regular file,
// or a name not yet taken, is written as a temporary file beside it and
// renamed over it only once complete, so that a failed or interrupted run
// leaves what was there before. A pipe, a device or a terminal is written
// directly, as nothing of it could be kept anyway.

#include <csignal>
#include <string>

struct OutputFile {
    std::string path;        // as the user named it
    std::string targetPath;  // `path` with its symbolic links followed: what the finished file replaces
    std::string writePath;   // the temporary, or `targetPath` when written directly
    bool direct = false;
    int fd = -1;
    // While the temporary exists, the signals that end the run (those not
    // ignored by whoever started it) are held back, so that the temporary is
    // removed before one of them takes its default action.
    bool holding = false;
    sigset_t held{};
    sigset_t previousMask{};
};

// Opens `file.path` for writing: `fd` is then the temporary or the target.
// False, with the system's reason in `failure`, when it cannot; then nothing
// is left behind. A target that exists must be writable, as if it were
// truncated in place.
bool openOutputFile(OutputFile& file, std::string& failure);

// A signal that has arrived to end the run and is held back, or 0.
int pendingEndingSignal(OutputFile& file);

// Puts the complete file in place: the temporary is flushed to the disk and
// takes the target's name, permissions and owner. False, with `failure` set,
// when that fails; the target then stays as it was.
bool commitOutputFile(OutputFile& file, std::string& failure);

// Gives up the write: the temporary is removed and the target stays as it
// was. A signal held back meanwhile then takes its default action, which ends the process.
void abandonOutputFile(OutputFile& file);

// Whether `outputPath` names the same file as the score, after symbolic and
// hard links: "-" for the score stands for standard input. False when the
// output does not exist yet.
bool isScoreFile(const std::string& outputPath, const std::string& scorePath);
