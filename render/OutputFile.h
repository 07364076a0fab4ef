#pragma once
// Where the bytes of an output file go while it is written. A regular file,
// or a name not yet taken, is written as a temporary file beside it and
// renamed over it only once complete, so that a failed or interrupted run
// leaves what was there before. A pipe, a device or a terminal is written
// directly, as nothing of it could be kept anyway.

#include <csignal>
#include <string>
#include <sys/types.h>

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
// When it cannot, nothing is left behind and the run ends with code 4 and
// the system's reason. A target that exists must be writable, as if it were
// truncated in place. The temporary's name is shortened where the target's
// name leaves no room for its additions.
void openOutputFile(OutputFile& file);

// A signal that has arrived to end the run and is held back, or 0.
int pendingEndingSignal(OutputFile& file);

// Puts the complete file in place: the temporary is flushed to the disk and
// takes the target's name, permissions and owner. When that fails the target
// stays as it was and the run ends with code 4 and the reason.
void commitOutputFile(OutputFile& file);

// Ends the run with code 4: `file` cannot be written, for `reason`. What was
// written is given up first, so the target stays as it was.
[[noreturn]] void failOutputFile(OutputFile& file, const std::string& reason);

// The words that name an output in a message: its path, or "standard output".
std::string outputName(const std::string& path);

// Gives up the write: the temporary is removed and the target stays as it
// was. A signal held back meanwhile then takes its default action, which ends the process.
void abandonOutputFile(OutputFile& file);

// Whether `outputPath` names the same file as the score, after symbolic and
// hard links: "-" for the score stands for standard input. False when the
// output does not exist yet.
bool isScoreFile(const std::string& outputPath, const std::string& scorePath);

// Whether two outputs lead to one file, through symbolic and hard links or
// by two spellings of a name not yet taken, so that one would replace or mix
// into the other. "-" is standard output; a character device (/dev/null) is
// never the same, as each write into it stands whole.
bool sameOutputFile(const std::string& first, const std::string& second);

// The name under which `path` is written while incomplete: ".NAME.XXXXXX"
// beside it (the X's for mkostemp), NAME cut at a character's boundary where
// the whole would pass `mostNameBytes`.
std::string temporaryNameFor(const std::string& path, long mostNameBytes);
