/*
 * Writes generated text to a file or to standard output. For a file, a producer callback hands
 * over pieces, each goes straight to the open descriptor, and the commit comes only after the
 * producer has succeeded and no ending signal is pending. Standard output goes through stdio and
 * has no such commit step.
 */
#include "render/EventsFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>

#include "failure/Failure.h"
#include "render/OutputFile.h"
#include "score/ScoreDump.h"

namespace {

[[noreturn]] void failToWrite(const std::string& name, const std::string& reason)
{
    exitWith(4, "cannot write " + name + ": " + reason);
}

// One write may take only part of the bytes, so the loop resumes at `done`. A write that takes
// nothing is reported as EIO, since errno is not set then.
bool writeAll(int fd, const std::string& bytes, int& error)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            error = wrote < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace

// A failure or an ending signal leaves the old file as it was.
void writeFileInPieces(const std::string& path, const std::function<bool(const DumpWriter&)>& produce)
{
    OutputFile file;
    file.path = path;
    openOutputFile(file);
    int error = 0;
    // Checked before each piece, so that a signal stops a long dump between pieces; `error` then
    // stays 0, which picks the message below.
    const bool written = produce([&](const std::string& piece) {
        return pendingEndingSignal(file) == 0 && writeAll(file.fd, piece, error);
    });
    if (!written || pendingEndingSignal(file) != 0) {
        // A signal that stopped the write ends the process as the file is given up.
        failOutputFile(file, error != 0 ? std::strerror(error) : "stopped by a signal");
    }
    commitOutputFile(file);
}

void writeEventsFile(const std::string& path, const CompiledScore& score)
{
    if (path == "-") {
        const bool written = dumpScoreWithPlaces(score, [](const std::string& piece) {
            return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
        });
        // stdio buffers the text, so a failed write may show only at the flush.
        if (!written || std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0) {
            failToWrite("standard output", std::strerror(errno));
        }
        return;
    }
    writeFileInPieces(path, [&](const DumpWriter& write) {
        return dumpScoreWithPlaces(score, write) && write("\n");
    });
}

void writeWholeFile(const std::string& path, const std::string& bytes)
{
    writeFileInPieces(path, [&](const DumpWriter& write) { return write(bytes); });
}
