#include "render/OutputFile.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "failure/Failure.h"

namespace {

// The signals that end a render by their default action.
constexpr std::array kEndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};

// As many links as the system follows itself before it gives up with ELOOP.
constexpr int kMostLinks = 40;

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links from `path` to the name that an editor would write.
// A link to nowhere yields the name it points at, which the write then creates.
bool followLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int links = 0; links < kMostLinks; ++links) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true;
        }
        std::array<char, PATH_MAX> linked{};
        const ssize_t length = ::readlink(target.c_str(), linked.data(), linked.size() - 1);
        if (length < 0) {
            return false;
        }
        const std::string next(linked.data(), static_cast<std::size_t>(length));
        target = next.front() == '/' ? next : directoryOf(target) + "/" + next;
    }
    errno = ELOOP;
    return false;
}

void holdEndingSignals(OutputFile& file)
{
    sigemptyset(&file.held);
    for (const int signal : kEndingSignals) {
        struct sigaction current {};
        // A signal that whoever started us ignores (nohup, trap '') stays ignored.
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&file.held, signal);
        }
    }
    file.holding = ::pthread_sigmask(SIG_BLOCK, &file.held, &file.previousMask) == 0;
}

// A signal held back meanwhile is delivered before this returns.
void releaseEndingSignals(OutputFile& file)
{
    if (file.holding) {
        file.holding = false;
        ::pthread_sigmask(SIG_SETMASK, &file.previousMask, nullptr);
    }
}

[[noreturn]] void failWith(OutputFile& file, int error)
{
    failOutputFile(file, std::strerror(error));
}

// What a file created by open(2) would have been given: 0666 less the umask.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void openOutputFile(OutputFile& file)
{
    if (!followLinks(file.path, file.targetPath)) {
        failWith(file, errno);
    }
    struct stat target {};
    const bool exists = ::stat(file.targetPath.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode)) {
        file.direct = true;
        file.writePath = file.targetPath;
        file.fd = ::open(file.writePath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (file.fd < 0) {
            failWith(file, errno);
        }
        return;
    }
    if (exists && ::access(file.targetPath.c_str(), W_OK) != 0) {
        failWith(file, errno);
    }

    const std::string directory = directoryOf(file.targetPath);
    errno = 0;
    const long mostNameBytes = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    if (mostNameBytes < 0 && errno != 0) {
        failWith(file, errno);
    }
    file.writePath = temporaryNameFor(file.targetPath, mostNameBytes < 0 ? NAME_MAX : mostNameBytes);
    holdEndingSignals(file);
    file.fd = ::mkostemp(file.writePath.data(), O_CLOEXEC);
    if (file.fd < 0) {
        const int error = errno;
        file.writePath.clear();
        failWith(file, error);
    }
    if (exists) {
        // The owner can be kept only by a privileged user; the permissions always.
        (void)!::fchown(file.fd, target.st_uid, target.st_gid);
    }
    if (::fchmod(file.fd, exists ? target.st_mode & 07777 : newFileMode()) != 0) {
        failWith(file, errno);
    }
}

int pendingEndingSignal(OutputFile& file)
{
    sigset_t pending;
    if (!file.holding || ::sigpending(&pending) != 0) {
        return 0;
    }
    for (const int signal : kEndingSignals) {
        if (sigismember(&file.held, signal) == 1 && sigismember(&pending, signal) == 1) {
            return signal;
        }
    }
    return 0;
}

void commitOutputFile(OutputFile& file)
{
    if (file.direct) {
        const int result = ::close(file.fd);
        file.fd = -1;
        if (result != 0) {
            failWith(file, errno);
        }
        return;
    }
    // Flushed before the rename, so that a crash cannot leave a name on a file that is not all there.
    int error = ::fsync(file.fd) == 0 ? 0 : errno;
    if (::close(file.fd) != 0 && error == 0) {
        error = errno;
    }
    file.fd = -1;
    if (error != 0) {
        failWith(file, error);
    }
    if (::rename(file.writePath.c_str(), file.targetPath.c_str()) != 0) {
        failWith(file, errno);
    }
    file.writePath.clear();
    releaseEndingSignals(file);
}

void failOutputFile(OutputFile& file, const std::string& reason)
{
    abandonOutputFile(file);  // a signal held back meanwhile ends the process here
    exitWith(4, "cannot write " + outputName(file.path) + ": " + reason);
}

std::string outputName(const std::string& path)
{
    return path == "-" ? "standard output" : path;
}

void abandonOutputFile(OutputFile& file)
{
    if (file.fd >= 0) {
        ::close(file.fd);
        file.fd = -1;
    }
    if (!file.direct && !file.writePath.empty()) {
        ::unlink(file.writePath.c_str());
        file.writePath.clear();
    }
    releaseEndingSignals(file);
}

bool isScoreFile(const std::string& outputPath, const std::string& scorePath)
{
    struct stat output {};
    struct stat score {};
    if (outputPath == "-" || ::stat(outputPath.c_str(), &output) != 0) {
        return false;
    }
    const int scoreStatus = scorePath == "-" ? ::fstat(0, &score) : ::stat(scorePath.c_str(), &score);
    return scoreStatus == 0 && output.st_dev == score.st_dev && output.st_ino == score.st_ino;
}

std::string temporaryNameFor(const std::string& path, long mostNameBytes)
{
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    constexpr std::size_t kAdded = 8;  // the leading dot, the dot before the X's, and six X's
    const std::size_t room = mostNameBytes > static_cast<long>(kAdded) ? static_cast<std::size_t>(mostNameBytes) - kAdded : 1;
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;  // not inside a UTF-8 sequence, so that a listing still shows the name
        }
        name.resize(cut);
    }
    return (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + "." + name + ".XXXXXX";
}

bool sameOutputFile(const std::string& first, const std::string& second)
{
    if (first == "-" || second == "-") {
        return first == second;
    }
    std::string firstTarget;
    std::string secondTarget;
    if (!followLinks(first, firstTarget) || !followLinks(second, secondTarget)) {
        return false;  // the write itself reports such a name
    }
    struct stat firstFile {};
    struct stat secondFile {};
    if (::stat(firstTarget.c_str(), &firstFile) == 0 && ::stat(secondTarget.c_str(), &secondFile) == 0) {
        // A device such as /dev/null takes any number of writers, each whole.
        return firstFile.st_dev == secondFile.st_dev && firstFile.st_ino == secondFile.st_ino &&
               !S_ISCHR(firstFile.st_mode);
    }
    std::error_code firstError;
    std::error_code secondError;
    const std::filesystem::path firstPath = std::filesystem::weakly_canonical(std::filesystem::absolute(firstTarget), firstError);
    const std::filesystem::path secondPath = std::filesystem::weakly_canonical(std::filesystem::absolute(secondTarget), secondError);
    return !firstError && !secondError && firstPath == secondPath;
}
