#pragma once
// Loading and compiling the score off the thread that feeds the device: a
// save of any size never makes the sound wait. One worker takes one job at a
// time; a save that comes while it works is taken up when it is done.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "live/LiveOptions.h"
#include "live/LivePlayback.h"
#include "live/ScoreChanges.h"

// Regular files only, and none larger than this: anything else (a FIFO, a
// device, a link to one) could block the load or never end.
constexpr int64_t kLargestScoreBytes = int64_t{1} << 30;

// What a load gave.
struct ReloadOutcome {
    std::shared_ptr<const LoadedScore> fresh;  // null: it did not compile, could not be read, or is empty
    std::string report;                        // for the report area: the error, or the warnings' count and first
    std::string message;                       // the failure in one line, for the positions output
    int code = 1;                              // the exit code, were this the start: 3 a score error
    bool empty = false;                        // it compiled to no frames
    bool missing = false;                      // there is no file of that name
    ScoreChange change;                        // against the score that played when the load began
};

// Loads, compiles and prepares the score that `options` name, and compares
// it with `playing` (which may be null). With `regularOnly`, anything but a
// regular file is refused (a save); otherwise a pipe or standard input is read too.
ReloadOutcome loadScoreOutcome(const LiveOptions& options, const std::shared_ptr<const LoadedScore>& playing,
                               bool regularOnly);

struct ScoreReloader {
    std::thread worker;
    std::mutex lock;
    std::condition_variable wake;
    bool wanted = false;    // a load is asked for and not yet begun
    bool working = false;   // a load runs
    bool stopping = false;
    LiveOptions options;
    std::shared_ptr<const LoadedScore> playing;
    std::optional<ReloadOutcome> outcome;
    int ready = -1;  // eventfd: an outcome waits

    ScoreReloader() = default;
    ScoreReloader(const ScoreReloader&) = delete;
    ScoreReloader& operator=(const ScoreReloader&) = delete;
    ~ScoreReloader();
};

void startReloader(ScoreReloader& reloader, const LiveOptions& options);

// Asks for a load of the score, to be compared with `playing`. A load asked
// for while one runs begins when that one is done, and its outcome replaces the earlier one's.
void requestReload(ScoreReloader& reloader, std::shared_ptr<const LoadedScore> playing);

// The outcome of the last load, once; none while it runs.
std::optional<ReloadOutcome> takeReload(ScoreReloader& reloader);

// Whether a load is asked for or runs.
bool reloadPending(ScoreReloader& reloader);

// Waits for a load that runs to end, and stops the worker.
void stopReloader(ScoreReloader& reloader);
