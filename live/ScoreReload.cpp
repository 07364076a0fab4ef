/*
 * Loads, compiles and measures the score on one worker thread, so that the thread asking for it
 * need not wait. requestReload() sets a flag under the shared lock and wakes work(), which copies
 * what it needs, unlocks, runs loadScoreOutcome() and stores the outcome under the lock. It then
 * writes to an eventfd and goes on to the mix check, handed over in the same way. The caller waits
 * on that descriptor and collects with takeReload() and takeMixCheck(). startReloader() must come
 * before a request or a take.
 */
#include "live/ScoreReload.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <new>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "compiler/CompileErrors.h"
#include "compiler/Warnings.h"
#include "engine/Engine.h"
#include "engine/ErrorFormat.h"
#include "engine/MixCheck.h"
#include "engine/ScoreSelection.h"
#include "failure/Failure.h"

namespace {

// Closes the file on each way out of the load, the throwing ones included.
struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

[[noreturn]] void cannotRead(const std::string& path, const std::string& reason)
{
    exitWith(1, "cannot read the score " + path + ": " + reason);
}

// Opened without blocking, so that a FIFO renamed over the score cannot hold
// the open; then only a regular file of a bounded size is read, to the length it has.
ScoreText loadRegularScore(const std::string& path, bool& missing)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Set before the throw: the caller's outcome keeps the flag, though no text is returned.
        missing = errno == ENOENT;
        cannotRead(path, std::strerror(errno));
    }
    const Descriptor open{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        cannotRead(path, std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        cannotRead(path, S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file");
    }
    if (info.st_size > kLargestScoreBytes) {
        cannotRead(path, "it is larger than " + std::to_string(kLargestScoreBytes >> 20) + " MB");
    }
    std::vector<uint8_t> raw(static_cast<std::size_t>(info.st_size) + 2);
    std::size_t filled = 0;
    // A read may give fewer bytes than asked for, so the loop goes on from `filled`. An empty file
    // skips it and gives no bytes; what is appended after the fstat() is not read.
    while (filled < static_cast<std::size_t>(info.st_size)) {
        const ssize_t got = ::read(fd, raw.data() + filled, static_cast<std::size_t>(info.st_size) - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            cannotRead(path, std::strerror(errno));
        }
        if (got == 0) {
            break;  // cut short while being read: what is there is the save
        }
        filled += static_cast<std::size_t>(got);
    }
    raw.resize(filled);
    return makeScoreText(applyTextMode(std::move(raw)));
}

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

std::vector<std::string> warningLines(const std::string& path, const ScoreText& text,
                                      const std::vector<ScoreWarning>& warnings)
{
    std::vector<std::string> lines;
    const std::vector<std::size_t> lineStarts = lineStartsOf(text);
    for (const ScoreWarning& warning : warnings) {
        const ErrorPlace place = textPlace(text, lineStarts, warning.at);
        lines.push_back(path + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) +
                        ": warning: " + warningMessage(text, warning) + " [-W" + warningName(warning) + "]\n" +
                        sourceLineAndCaret(text, place));
    }
    return lines;
}

ReloadOutcome loaded(const LiveOptions& options, const std::shared_ptr<const LoadedScore>& playing, bool regularOnly,
                     ScoreText& text)
{
    ReloadOutcome outcome;
    const std::string& path = options.scorePath;
    try {
        text = regularOnly ? loadRegularScore(path, outcome.missing) : loadScoreFrom(path, true);
    } catch (const ExitRequest& request) {
        outcome.report = request.reason + "\n";
        outcome.message = request.reason;
        return outcome;
    }
    auto fresh = std::make_shared<LoadedScore>();
    try {
        fresh->prepared = prepareScore(compileScore(text, options.option));
    } catch (const CompileFailure& failure) {
        outcome.report = formatCompileError(path, text, failure);
        outcome.message = firstLine(outcome.report);
        outcome.code = 3;
        return outcome;
    }
    const CompiledScore& score = fresh->prepared.score;
    if (score.totalFrames == 0) {
        outcome.empty = true;
        outcome.message = path + ": the score is empty";
        outcome.report = outcome.message + "\n";
        return outcome;
    }
    try {
        fresh->range = rangeOf(score, options.from, options.to);
    } catch (const ExitRequest& request) {
        outcome.message = request.reason;
        outcome.report = outcome.message + "\n";
        return outcome;
    }
    fresh->warnings = score.warnings;
    fresh->warningLines = warningLines(path, text, fresh->warnings);
    if (playing) {
        outcome.change = compareScores(playing->prepared.score, score);
    } else {
        outcome.change = {ScoreChange::everywhere, 0};
    }
    // Filled in last, so that every return above leaves it null, which work() takes as a failed
    // load.
    outcome.fresh = std::move(fresh);
    return outcome;
}

// Runs until `stopping`, holding the lock except during the load and the mix check. The thread
// owns the shared_ptr it was started with, so the state lasts as long as a detached worker needs
// it. `working` stays true through the mix check, so reloadPending() and stopReloader() count that
// as work too.
void work(const std::shared_ptr<ReloadShared>& shared)
{
    ReloadShared& reloader = *shared;
    std::unique_lock<std::mutex> held(reloader.lock);
    for (;;) {
        // The predicate is tested before sleeping, so a request made while the worker was busy is
        // taken up although its notify woke no one.
        reloader.wake.wait(held, [&] { return reloader.stopping || reloader.wanted; });
        if (reloader.stopping) {
            return;
        }
        // Cleared before the load: a request made from here on sets it again and brings another
        // round. Several made before this point become one load, against the last `playing`.
        reloader.wanted = false;
        reloader.working = true;
        // What an earlier load left untaken was measured against a score that no longer counts.
        reloader.outcome.reset();
        reloader.mix.reset();
        const LiveOptions options = reloader.options;
        std::shared_ptr<const LoadedScore> playing = reloader.playing;
        held.unlock();
        ScoreText text;
        ReloadOutcome outcome = loadScoreOutcome(options, playing, true, &text);
        playing.reset();
        // A reference of the worker's own: once the outcome is handed over, the loop may take and
        // drop it while the mix is still measured.
        const std::shared_ptr<const LoadedScore> fresh = outcome.fresh;
        held.lock();
        if (reloader.stopping) {
            reloader.working = false;
            return;  // no one waits for it any more
        }
        reloader.outcome = std::move(outcome);
        const uint64_t one = 1;
        // The eventfd adds up: an outcome and a mix check written before the loop looks make 2,
        // and one read takes both. So one wake may announce either or both.
        [[maybe_unused]] const ssize_t wrote = ::write(reloader.ready, &one, sizeof one);
        if (!fresh || reloader.wanted) {
            reloader.working = false;
            continue;  // nothing to measure, or a later save supersedes this one
        }
        // The score plays while its mix is measured.
        held.unlock();
        MixOutcome mix = mixCheckOf(*fresh, text, options.scorePath);
        held.lock();
        reloader.working = false;
        if (reloader.stopping) {
            return;
        }
        reloader.mix = std::move(mix);
        [[maybe_unused]] const ssize_t again = ::write(reloader.ready, &one, sizeof one);
    }
}

}  // namespace

// Turns a lack of memory into an outcome too, since an exception that left work() would end the
// program. A null `text` is replaced by a local one, as loaded() needs somewhere to put what it
// reads.
ReloadOutcome loadScoreOutcome(const LiveOptions& options, const std::shared_ptr<const LoadedScore>& playing,
                               bool regularOnly, ScoreText* text)
{
    ScoreText own;
    try {
        return loaded(options, playing, regularOnly, text != nullptr ? *text : own);
    } catch (const std::bad_alloc&) {
        ReloadOutcome outcome;
        outcome.message = options.scorePath + ": out of memory while compiling the save";
        outcome.report = outcome.message + "\n";
        return outcome;
    }
}

MixOutcome mixCheckOf(const LoadedScore& loaded, const ScoreText& text, const std::string& path)
{
    MixOutcome mix;
    // A bare pointer that tells which score was measured; it does not keep that score alive.
    mix.score = &loaded;
    try {
        mix.wraps = findMixWraps(loaded.prepared);
    } catch (const std::bad_alloc&) {
        return mix;
    }
    mix.lines = warningLines(path, text, mix.wraps);
    return mix;
}

// Runs when the last holder lets go, be it the loop or a detached worker, so the descriptor stays
// open for both.
ReloadShared::~ReloadShared()
{
    if (ready >= 0) {
        ::close(ready);
    }
}

ScoreReloader::~ScoreReloader()
{
    stopReloader(*this);
}

// Must not be called while a worker is running: assigning to a joinable std::thread ends the
// program.
void startReloader(ScoreReloader& reloader, const LiveOptions& options)
{
    auto shared = std::make_shared<ReloadShared>();
    shared->options = options;
    shared->ready = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (shared->ready < 0) {
        exitWith(1, std::string("cannot watch the score: ") + std::strerror(errno));
    }
    // The worker takes no signal: those that end the program are the loop's to take, on its thread.
    sigset_t all;
    // A new thread inherits its creator's mask, so signals are blocked just around the thread's
    // construction and the caller's mask is then put back.
    sigfillset(&all);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    reloader.worker = std::thread(work, shared);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    reloader.ready = shared->ready;
    reloader.shared = std::move(shared);
}

void requestReload(ScoreReloader& reloader, std::shared_ptr<const LoadedScore> playing)
{
    ReloadShared& shared = *reloader.shared;
    {
        const std::lock_guard<std::mutex> held(shared.lock);
        shared.wanted = true;
        shared.playing = std::move(playing);
    }
    shared.wake.notify_one();
}

std::optional<ReloadOutcome> takeReload(ScoreReloader& reloader)
{
    ReloadShared& shared = *reloader.shared;
    uint64_t count = 0;
    // Clears the counter before the lock is taken: an outcome stored after this read raises the
    // counter again, so no wake is lost. takeMixCheck() does not read it, so this call is needed
    // after a wake for a mix check too.
    [[maybe_unused]] const ssize_t got = ::read(shared.ready, &count, sizeof count);
    const std::lock_guard<std::mutex> held(shared.lock);
    if (shared.wanted) {
        return std::nullopt;  // a later save is on its way: this outcome is already old
    }
    std::optional<ReloadOutcome> outcome = std::move(shared.outcome);
    // A moved-from optional still holds a value; without the reset the next call would hand out an
    // emptied outcome.
    shared.outcome.reset();
    return outcome;
}

std::optional<MixOutcome> takeMixCheck(ScoreReloader& reloader)
{
    ReloadShared& shared = *reloader.shared;
    const std::lock_guard<std::mutex> held(shared.lock);
    std::optional<MixOutcome> mix = std::move(shared.mix);
    shared.mix.reset();
    return mix;
}

bool reloadPending(ScoreReloader& reloader)
{
    if (!reloader.shared) {
        return false;
    }
    const std::lock_guard<std::mutex> held(reloader.shared->lock);
    return reloader.shared->wanted || reloader.shared->working;
}

void stopReloader(ScoreReloader& reloader)
{
    if (!reloader.shared) {
        return;
    }
    bool working = false;
    {
        const std::lock_guard<std::mutex> held(reloader.shared->lock);
        reloader.shared->stopping = true;
        reloader.shared->playing.reset();
        // Read under the lock with `stopping` already set: an idle worker can begin no new load
        // after this, so the join below is short.
        working = reloader.shared->working;
    }
    reloader.shared->wake.notify_one();
    if (working) {
        reloader.worker.detach();  // it holds what it needs, and ends when its load does
    } else {
        reloader.worker.join();
    }
    reloader.shared.reset();
    reloader.ready = -1;
}
