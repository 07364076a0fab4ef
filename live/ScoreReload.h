#pragma once
// Loading and compiling the score off the thread that feeds the device: a
// save of any size never makes the sound wait. One worker takes one job at a
// time; a save that comes while it works is taken up when it is done.

#include <condition_variable>
#include <memory>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "compiler/ScoreText.h"
#include "engine/ScoreLoader.h"
#include "live/LiveOptions.h"
#include "live/LivePlayback.h"
#include "live/ScoreChanges.h"

// Regular files only, and none larger than the engine's bound on a stream:
// anything else (a FIFO, a device, a link to one) could block the load or never end.
constexpr int64_t kLargestScoreBytes = static_cast<int64_t>(kLargestStreamedScore);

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

// Where the mix of a loaded score wraps: a render pass of the whole score,
// so it comes after the score, which plays meanwhile.
struct MixOutcome {
    const LoadedScore* score = nullptr;  // the one it was measured on
    std::vector<ScoreWarning> wraps;
    std::vector<std::string> lines;      // each with its source line and caret
};

// Loads, compiles and prepares the score that `options` name, with the
// compiler's warnings, and compares it with `playing` (which may be null).
// With `regularOnly`, anything but a regular file is refused (a save);
// otherwise a pipe or standard input is read too. `text` keeps what was read.
ReloadOutcome loadScoreOutcome(const LiveOptions& options, const std::shared_ptr<const LoadedScore>& playing,
                               bool regularOnly, ScoreText* text = nullptr);

// The mix check of `loaded`, read from `text` at `path`.
MixOutcome mixCheckOf(const LoadedScore& loaded, const ScoreText& text, const std::string& path);

// What the loop and the worker share. The worker holds it too, so that a
// load still running when the program ends can be left to finish alone: the
// compiler cannot be stopped halfway, and the user who quits does not wait for it.
struct ReloadShared {
    std::mutex lock;
    std::condition_variable wake;
    bool wanted = false;    // a load is asked for and not yet begun
    bool working = false;   // a load runs
    bool stopping = false;
    LiveOptions options;
    std::shared_ptr<const LoadedScore> playing;
    std::optional<ReloadOutcome> outcome;
    std::optional<MixOutcome> mix;
    int ready = -1;  // eventfd: an outcome or a mix check waits

    ReloadShared() = default;
    ReloadShared(const ReloadShared&) = delete;
    ReloadShared& operator=(const ReloadShared&) = delete;
    ~ReloadShared();
};

struct ScoreReloader {
    std::shared_ptr<ReloadShared> shared;  // null until started
    std::thread worker;
    int ready = -1;  // the shared eventfd, for the loop's wait; -1 until started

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

// The mix check of the last score handed over, once.
std::optional<MixOutcome> takeMixCheck(ScoreReloader& reloader);

// Whether a load is asked for or runs.
bool reloadPending(ScoreReloader& reloader);

// Stops the worker: at once when it is idle; a load that runs is left to finish on its own.
void stopReloader(ScoreReloader& reloader);
