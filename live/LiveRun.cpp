#include "live/LiveRun.h"

#include <unistd.h>

#include "engine/ErrorFormat.h"
#include "failure/Failure.h"
#include "live/LiveSession.h"

namespace {

// How long a turn of the loop may sleep: short beside the periods queued ahead.
constexpr int32_t kTurnMilliseconds = 10;

void show(LiveSession& session, double now)
{
    if (!session.lastReport.empty()) {
        showReport(session.display, session.lastReport, statusLine(statusOf(session)), now);
        session.lastReport.clear();
    }
    drawStatus(session.display, statusLine(statusOf(session)), now);
}

}  // namespace

int runLive(int argc, const char* const* argv)
{
    LiveSession session;
    session.options = parseLiveOptions(argc, argv);
    {
        ScoreText text;
        try {
            session.loaded = loadLive(session.options, text);
        } catch (const CompileFailure& failure) {
            std::string report = formatCompileError(session.options.scorePath, text, failure);
            report.pop_back();  // main ends the message's line
            exitWith(3, std::move(report));
        }
    }
    if (session.options.watch) {
        try {
            openWatch(session.watch, session.options.scorePath);
        } catch (const ExitRequest& request) {
            exitWith(request.code, "cadenzor-live: " + request.reason);
        }
    }
    session.display.terminal = ::isatty(2) == 1;
    watchSignals(session.terminal);  // before the audio layer starts its threads
    startSession(session);
    enterKeyMode(session.terminal);

    for (;;) {
        if (const int signal = takeEndingSignal(session.terminal); signal != 0) {
            closeSession(session);
            dieBySignal(signal);
            return 0;  // the signal's action did not end the program
        }
        while (!session.quit && keyPending(session.terminal)) {
            for (const LiveKey key : liveKeysOf(readKey(session.terminal))) {
                applyKey(session, key);
            }
        }
        if (session.quit) {
            break;
        }
        if (session.watch.fd >= 0 && scoreSaved(session.watch)) {
            reloadScore(session);
        }
        if (audioDeviceLost(session.device)) {
            exitWith(4, "cadenzor-live: the sound device was lost while playing");
        }
        keepPlaying(session);
        const double now = liveSeconds();
        show(session, now);
        if (!session.options.watch && playedOut(session, now)) {
            break;
        }
        waitForKey(session.terminal, kTurnMilliseconds, session.watch.fd);
    }
    drawStatus(session.display, statusLine(statusOf(session)), liveSeconds() + 1);
    return 0;
}
