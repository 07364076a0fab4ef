#include "live/LiveRun.h"

#include <unistd.h>

#include "engine/ErrorFormat.h"
#include "failure/Failure.h"
#include "live/LivePlayback.h"

namespace {

// How long a turn of the loop may sleep: short beside the periods queued ahead.
constexpr int32_t kTurnMilliseconds = 10;

void show(LivePlayback& playback, double now)
{
    if (!playback.lastReport.empty()) {
        showReport(playback.display, playback.lastReport, statusLine(statusOf(playback)), now);
        playback.lastReport.clear();
    }
    drawStatus(playback.display, statusLine(statusOf(playback)), now);
}

}  // namespace

int runLive(int argc, const char* const* argv)
{
    LivePlayback playback;
    playback.options = parseLiveOptions(argc, argv);
    {
        ScoreText text;
        try {
            playback.loaded = loadLive(playback.options, text);
        } catch (const CompileFailure& failure) {
            std::string report = formatCompileError(playback.options.scorePath, text, failure);
            report.pop_back();  // main ends the message's line
            exitWith(3, std::move(report));
        }
    }
    if (playback.options.watch) {
        try {
            openWatch(playback.watch, playback.options.scorePath);
        } catch (const ExitRequest& request) {
            exitWith(request.code, "cadenzor-live: " + request.reason);
        }
    }
    playback.display.terminal = ::isatty(2) == 1;
    watchSignals(playback.terminal);  // before the audio layer starts its threads
    startPlayback(playback);
    enterKeyMode(playback.terminal);

    for (;;) {
        if (const int signal = takeEndingSignal(playback.terminal); signal != 0) {
            closePlayback(playback);
            dieBySignal(signal);
            return 0;  // the signal's action did not end the program
        }
        while (!playback.quit && keyPending(playback.terminal)) {
            for (const LiveKey key : liveKeysOf(readKey(playback.terminal))) {
                applyKey(playback, key);
            }
        }
        if (playback.quit) {
            break;
        }
        if (playback.watch.fd >= 0 && scoreSaved(playback.watch)) {
            reloadScore(playback);
        }
        if (audioDeviceLost(playback.device)) {
            exitWith(4, "cadenzor-live: the sound device was lost while playing");
        }
        keepPlaying(playback);
        const double now = liveSeconds();
        show(playback, now);
        if (!playback.options.watch && playedOut(playback, now)) {
            break;
        }
        waitForKey(playback.terminal, kTurnMilliseconds, playback.watch.fd);
    }
    drawStatus(playback.display, statusLine(statusOf(playback)), liveSeconds() + 1);
    return 0;
}
