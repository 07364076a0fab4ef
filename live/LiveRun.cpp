/*
 * Runs the live player: one thread loops through keys, control lines and finished saves, then
 * feeds the device, writes positions and draws the status line, and sleeps until something is due.
 * LivePlayback holds what plays, LiveSession the inputs and outputs around it, and the steps pass
 * news on through lastReport and events, which are emptied once shown or written. A save passes
 * from the watch through a quiet wait to the reloader, and its outcome decides where the sound
 * restarts. The session must be opened before the playback starts, and endSession closes both
 * however the run ends.
 */
#include "live/LiveRun.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>
#include <vector>

#include "failure/Failure.h"
#include "live/LiveEvents.h"
#include "live/PracticeTempo.h"
#include "live/ScorePosition.h"
#include "output/SystemOutput.h"

namespace {

// The live player's stream on a sound server: half a second held and a fifth
// of one asked for at a time, so that it wakes five times a second while it
// plays; a jump or a save drops what is held, so the amount held never delays them.
constexpr ServerBuffering kLiveBuffering{2 * kFramesPerSecond / 2, 2 * kFramesPerSecond / 5};
// The rest of an escape sequence comes within this, or the Esc was alone.
constexpr double kEscapeWaitSeconds = 0.05;
// Writes that come together make one save: the load waits until they have
// been quiet this long.
constexpr double kQuietSeconds = 0.02;
// Positions are written at least this often while the sound plays.
constexpr double kPositionSeconds = 0.05;

// Deadlines such as keysDueAt and quietUntil are set from this clock and compared with it, so they
// must not be mixed with times from another.
double nowOf(const LivePlayback& playback)
{
    return playback.ports.seconds(playback.ports.context);
}

std::string partNameOf(const ScorePlace& place)
{
    if (place.partId == 0) {
        return {};
    }
    // One hex digit for each half of the id: 26 gives 26 >> 4 = 1 and 26 & 15 = 10, so "P1A", or
    // "R1A (replay of P1A)". The id must stay below 256, or the first index leaves the digits.
    const char* hex = "0123456789ABCDEF";
    const std::string id{hex[place.partId >> 4], hex[place.partId & 15]};
    return place.replay ? "R" + id + " (replay of P" + id + ")" : "P" + id;
}

StatusView statusOf(const LivePlayback& playback)
{
    StatusView view;
    view.notice = playback.notice;
    // All that follows reads the loaded score, so without one the view carries the notice and the
    // waiting mark alone.
    if (!playback.loaded) {
        view.waiting = true;
        return view;
    }
    const CompiledScore& score = playback.loaded->prepared.score;
    view.paused = playback.paused;
    view.ended = playback.playedOutAt >= 0 && playedOut(playback);
    view.looping = playback.looping;
    view.frame = positionFrame(playback);
    view.totalFrames = score.totalFrames;
    view.barCount = score.barCount;
    view.muted = playback.muted.bits;
    // Away from 100 the percent comes from comparing the two scores, so the line shows the tempo
    // reached, which may differ from the one asked for.
    view.tempoPercent = playback.tempoPercent == 100 ? 100 : effectivePercent(playback.original->prepared.score, score);
    view.solo = playback.solo;
    if (!score.places.empty()) {
        const ScorePlace& place = placeAt(score, view.frame);
        view.bar = place.bar;
        view.part = partNameOf(place);
        view.line = place.line;  // the bar line or part that begins the bar
        view.column = place.column;
    }
    // Wraps are matched by bar number, not by frame, so those measured on the original also hold
    // at a practice tempo. A wrap from bar 3 to bar 5 lights its side's meter throughout those
    // three bars. It needs view.bar, set just above.
    for (const ScoreWarning& warning : playback.mixWraps) {
        if (const auto* wrap = std::get_if<MixWrap>(&warning.facts);
            wrap != nullptr && view.bar >= wrap->firstBar && view.bar <= wrap->lastBar) {
            view.wraps[wrap->side == MixSide::left ? 0 : 1] = true;
        }
    }
    // heardPeak keeps its last value when the sound stops, so the meters are zeroed here.
    view.peak = playback.paused || view.ended ? std::array<uint8_t, 2>{} : playback.heardPeak;
    return view;
}

std::string warningSummary(const LoadedScore& loaded)
{
    if (loaded.warningLines.empty()) {
        return {};
    }
    // Three warnings give "3 warnings (w shows them all); the first:" and the first one below it;
    // a single one gives "1 warning:" and its text.
    const std::size_t count = loaded.warningLines.size();
    std::string summary = std::to_string(count) + (count == 1 ? " warning" : " warnings") +
                          (count > 1 ? " (w shows them all); the first:\n" : ":\n");
    return summary + loaded.warningLines.front();
}

std::string allWarnings(const LoadedScore& loaded)
{
    std::string all;
    // Nothing is put between the entries, so each must bring its own line end. takeMix appends to
    // the same text later.
    for (const std::string& line : loaded.warningLines) {
        all += line;
    }
    return all;
}

// Needs a loaded score; callers check for one first.
int32_t barAt(const LivePlayback& playback, int64_t frame)
{
    return placeAt(playback.loaded->prepared.score, frame).bar;
}

// Where a compiled save first sounds: -1 where nothing that plays changed.
int64_t restartFrame(const LivePlayback& playback, const ReloadOutcome& outcome)
{
    const LoadedScore& fresh = *outcome.fresh;
    const CompiledScore& score = fresh.prepared.score;
    if (!playback.loaded) {
        return fresh.range.first;
    }
    // In the frames of the scores as compiled, whatever the practice tempo.
    const CompiledScore& sounding = playback.loaded->prepared.score;
    const CompiledScore& playing = playback.original->prepared.score;
    const int64_t heard = sameMomentIn(sounding, playing, positionFrame(playback));
    // `next` may stand one past the last frame, where there is no moment to map, so the end is
    // mapped to the end.
    const int64_t next = playback.next >= sounding.totalFrames ? playing.totalFrames
                                                               : sameMomentIn(sounding, playing, playback.next);
    // Both ranges are taken as compiled, so neither loop points nor a practice tempo count as a
    // move.
    const bool rangeMoved = fresh.range.first != playback.original->range.first ||
                            fresh.range.end != playback.original->range.end;
    switch (outcome.change.kind) {
    case ScoreChange::everywhere:
        // A negative result would be read as "nothing changed", so it is raised to frame 0.
        return std::max<int64_t>(barStart(score, barAt(playback, heard)), 0);
    case ScoreChange::fromFrame:
        // A change at or past the end of the range is never reached, so it restarts nothing unless
        // the range itself moved.
        if (outcome.change.frame >= fresh.range.end) {
            return rangeMoved ? fresh.range.first : -1;
        }
        // With the change at frame 1000 and `next` at 800, nothing rendered so far is outdated and
        // the result is -1. With `next` at 1200, frames 1000 to 1199 were rendered from the old
        // score, so the sound is taken up again from the frame heard.
        if (playback.stay) {
            // Up to the change the frames are the same: nothing to redo before it.
            return outcome.change.frame >= next ? -1 : heard;
        }
        // Goes back to the start of the bar that holds the change, so a change midway through bar
        // 7 is heard from the beginning of bar 7. The minimum keeps the lookup from passing the
        // score's last frame.
        return barStart(score, placeAt(score, std::min(outcome.change.frame, score.totalFrames - 1)).bar);
    case ScoreChange::none:
        break;
    }
    return rangeMoved ? fresh.range.first : -1;
}

void takeOutcome(LivePlayback& playback, LiveSession& session, ReloadOutcome outcome)
{
    const std::string& path = playback.options.scorePath;
    if (outcome.missing) {
        // The flag makes one deletion give one report and one event, however many outcomes find
        // the file missing; the next outcome that finds it clears the flag.
        if (!session.deleted) {
            session.deleted = true;
            playback.lastReport = path + ": the score was deleted" +
                                  (playback.loaded ? "; playing on what it held\n" : "; waiting for it\n");
            playback.events.push_back(errorEvent(path + ": the score was deleted"));
        }
        return;
    }
    session.deleted = false;
    // A save without a usable score leaves the playback as it is and yields just a report and an
    // event.
    if (!outcome.fresh) {
        playback.lastReport = outcome.report + (outcome.empty && playback.loaded ? "; the music goes on\n" : "");
        if (outcome.empty && playback.loaded) {
            playback.lastReport = path + ": the score is empty; the music goes on\n";
        }
        playback.events.push_back(errorEvent(outcome.message));
        return;
    }
    const bool first = !playback.loaded;
    // Must come before takeNewScore: it compares the fresh score with the one still playing, and
    // the move below leaves outcome.fresh null. The warnings are gathered beforehand for the same
    // reason.
    const int64_t from = restartFrame(playback, outcome);
    const ScoreChange change = outcome.change;
    const std::string warnings = warningSummary(*outcome.fresh);
    playback.warningReport = allWarnings(*outcome.fresh);
    // These belong to the replaced score; takeMix fills them again once the new one is measured.
    playback.mixWraps.clear();
    takeNewScore(playback, std::move(outcome.fresh), first ? -1 : from);
    const CompiledScore& score = playback.loaded->prepared.score;
    if (first) {
        playback.lastReport = path + ": playing\n" + warnings;
        playback.events.push_back(reloadedEvent(barAt(playback, playback.range.first)));
        return;
    }
    // Nothing restarts, so no reloaded event goes out, only a report.
    if (from < 0) {
        playback.lastReport = path + (change.kind == ScoreChange::none ? ": saved; the sound is the same\n"
                                                                       : ": saved; the sound changes after the range\n") +
                              warnings;
        return;
    }
    // Read after takeNewScore, so that the line, column and bar are those of the new score.
    const ScorePlace& place = placeAt(score, positionFrame(playback));
    playback.lastReport = path + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) + ": " +
                          (change.kind == ScoreChange::everywhere ? "the instruments changed; playing bar " +
                                                                        std::to_string(place.bar) + " again\n"
                           : playback.stay ? "changed; staying in bar " + std::to_string(place.bar) + "\n"
                                           : "changed from bar " + std::to_string(place.bar) + "\n") +
                          warnings;
    playback.events.push_back(reloadedEvent(place.bar));
}

// The mix of the score that plays was measured: its wraps mark the meters and join the warnings.
void takeMix(LivePlayback& playback, const MixOutcome& mix)
{
    // Compared by identity with the original, not with `loaded`, so a change of practice tempo
    // does not discard the measurement.
    if (mix.score != playback.original.get()) {
        return;  // measured on a score that no longer plays
    }
    playback.mixWraps = mix.wraps;
    for (const std::string& line : mix.lines) {
        playback.warningReport += line;
    }
    if (!mix.lines.empty()) {
        const std::size_t count = mix.lines.size();
        playback.lastReport = (count == 1 ? std::string("the mix wraps in one stretch:\n")
                                          : "the mix wraps in " + std::to_string(count) +
                                                " stretches (w shows them all); the first:\n") +
                              mix.lines.front();
    }
}

void takeKeys(LivePlayback& playback, LiveSession& session)
{
    const OutputPorts& ports = playback.ports;
    bool any = false;
    // Drains the waiting input, but reads no further once a key has asked to quit.
    while (!playback.quit && ports.keyPending(ports.context)) {
        any = true;
        for (const KeyPress key : readKeys(session.keys, ports.readKey(ports.context))) {
            applyKey(playback, key);
        }
    }
    // Nothing half-read is left, so no deadline is needed.
    if (session.keys.pending.empty()) {
        session.keysDueAt = -1;
    } else if (any || session.keysDueAt < 0) {
        // Each new arrival restarts the wait. An Esc at 10.00 is due at 10.05; if more of an
        // unfinished sequence comes at 10.03, that moves to 10.08. When the time passes in
        // silence, what is pending is taken as keys in its own right.
        session.keysDueAt = nowOf(playback) + kEscapeWaitSeconds;
    } else if (nowOf(playback) >= session.keysDueAt) {
        session.keysDueAt = -1;
        for (const KeyPress key : keysAfterWait(session.keys)) {
            applyKey(playback, key);
        }
    }
}

void takeControl(LivePlayback& playback, LiveSession& session)
{
    // Lines are applied before the end of the input is looked at, so commands sent just before it
    // closed still count. A bad line becomes an error event and the run goes on.
    for (const std::string& line : readControlLines(session.control)) {
        if (const std::string error = applyControlLine(playback, line); !error.empty()) {
            playback.events.push_back(errorEvent(error));
        }
    }
    // A quit already under way keeps its own reason.
    if (session.control.ended && !playback.quit) {
        playback.quit = true;
        playback.endReason = "stopped";
    }
}

void takeSaves(LivePlayback& playback, LiveSession& session)
{
    if (session.watch.fd >= 0) {
        const WatchNews news = takeWatchEvents(session.watch);
        if (news.directoryGone && !news.directoryBack) {
            playback.lastReport = playback.options.scorePath +
                                  ": the score's directory was removed; waiting for it to come back\n";
        }
        // Each touch moves the deadline on: writes at 5.00 and 5.01 lead to one load at 5.03.
        if (news.touched) {
            session.quietUntil = nowOf(playback) + kQuietSeconds;
        }
        if (session.quietUntil >= 0 && nowOf(playback) >= session.quietUntil) {
            session.quietUntil = -1;
            // The original is handed over, not the score at practice tempo, because restartFrame
            // reads the change in frames as compiled.
            requestReload(session.reloader, playback.original);
        }
    }
    if (session.reloader.ready >= 0) {
        // The reload is taken before the mix, since takeMix drops a measurement whose score is not
        // yet the original.
        if (std::optional<ReloadOutcome> outcome = takeReload(session.reloader)) {
            takeOutcome(playback, session, std::move(*outcome));
        }
        if (std::optional<MixOutcome> mix = takeMixCheck(session.reloader)) {
            takeMix(playback, *mix);
        }
    }
}

void writePositions(LivePlayback& playback, LiveSession& session, double now)
{
    PositionsOutput& positions = session.positions;
    // Without an output the events are still cleared, or they would pile up for the whole run.
    if (positions.fd < 0) {
        playback.events.clear();
        return;
    }
    for (const std::string& event : playback.events) {
        writePositionLine(positions, event);
    }
    playback.events.clear();
    if (!playback.loaded || playback.paused || playback.playedOutAt >= 0) {
        return;
    }
    const int64_t frame = positionFrame(playback);
    const int32_t bar = barAt(playback, frame);
    // A new bar is written at once, other movement once the interval is up. The millisecond of
    // slack lets a slightly early wake count: 0.0495 seconds after the last line is enough.
    if (frame != positions.lastFrame && (bar != positions.lastBar || now - positions.lastAt >= kPositionSeconds - 0.001)) {
        writePositionLine(positions, positionEvent(playback.loaded->prepared.score, frame));
        positions.lastFrame = frame;
        positions.lastBar = bar;
        positions.lastAt = now;
    }
}

void show(LivePlayback& playback, LiveSession& session, double now, bool changed)
{
    const std::string status = statusLine(statusOf(playback));
    // The report is cleared here, so each is shown once.
    if (!playback.lastReport.empty()) {
        showReport(session.display, playback.lastReport, status, now);
        playback.lastReport.clear();
    }
    drawStatus(session.display, status, now, changed);
    // A change drawn too soon after the last draw is drawn once the tenth of a second is up.
    session.redrawAt = session.display.terminal && status != session.display.status ? session.display.lastDraw + 0.1 : -1;
}

// How long the loop may sleep before something of its own is due; -1: until woken.
int32_t sleepMilliseconds(const LivePlayback& playback, const LiveSession& session, double now)
{
    double due = -1;
    // Keeps the earliest time offered; negative ones mean "not set" and are passed over.
    const auto soonest = [&due](double at) {
        if (at >= 0 && (due < 0 || at < due)) {
            due = at;
        }
    };
    soonest(session.keysDueAt);
    soonest(session.quietUntil);
    soonest(session.redrawAt);
    // Only a time still ahead counts. A watching run goes on after the music has ended, and a past
    // time would turn every sleep into zero.
    if (playback.playedOutAt >= 0 && now < playback.playedOutAt) {
        soonest(playback.playedOutAt);
    }
    // The same conditions under which writePositions writes a position.
    if (session.positions.fd >= 0 && playback.loaded && !playback.paused && playback.playedOutAt < 0) {
        soonest(session.positions.lastAt + kPositionSeconds);
    }
    if (!hasSoundToGive(playback) && playback.opened && playback.playedOutAt < 0) {
        // Nothing more to give, but the device has yet to take what it holds: the end is near.
        const uint64_t taken = playback.ports.taken(playback.ports.context);
        // The counts are unsigned, so a device count at or beyond `written` must give 0 rather
        // than wrap to a huge number.
        const uint64_t left = playback.written > taken ? playback.written - taken : 0;
        if (left > 0 && !playback.paused) {
            // A frame is two bytes, so kFramesPerSecond bytes left means half a second.
            soonest(now + static_cast<double>(left) / (2 * kFramesPerSecond));
        }
    }
    if (due < 0) {
        return -1;
    }
    // Rounded up, so that the loop does not wake just short of the time and spin. The small
    // subtraction absorbs floating-point residue: 50.0000001 ms stays 50 instead of becoming 51. A
    // time already past gives 0, and the longest sleep is a minute.
    return static_cast<int32_t>(std::clamp(std::ceil((due - now) * 1000 - 1e-6), 0.0, 60000.0));
}

}  // namespace

void runSession(LivePlayback& playback, LiveSession& session)
{
    const OutputPorts& ports = playback.ports;
    for (;;) {
        // Noted before the inputs are taken, so that show can tell whether this round paused or
        // resumed the playback.
        const bool wasPaused = playback.paused;
        const std::string wasReport = playback.lastReport;
        takeKeys(playback, session);
        takeControl(playback, session);
        takeSaves(playback, session);
        if (playback.quit) {
            break;
        }
        // Checked before keepPlaying, so nothing more is handed to a device that is gone.
        if (playback.opened && ports.lost(ports.context)) {
            playback.endReason = "error";
            exitWith(4, "the sound device was lost while playing");
        }
        keepPlaying(playback);
        const double now = nowOf(playback);
        writePositions(playback, session, now);
        show(playback, session, now, wasPaused != playback.paused || !wasReport.empty());
        // A watching run stays open after the last sound, ready for the next save.
        if (!playback.options.watch && playedOut(playback)) {
            playback.endReason = "played";
            break;
        }
        // An input at its end stays readable and would wake every wait at once, so an ended
        // control input is passed as -1.
        const int descriptors[] = {session.watch.fd, session.reloader.ready,
                                   session.control.ended ? -1 : session.control.fd};
        ports.wait(ports.context, sleepMilliseconds(playback, session, now), descriptors, 3,
                   hasSoundToGive(playback));
    }
}

void openSession(LivePlayback& playback, LiveSession& session)
{
    const LiveOptions& options = playback.options;
    if (!options.positions.empty()) {
        openPositions(session.positions, options.positions);
    }
    if (!options.control.empty()) {
        openControl(session.control, options.control);
    }
    // Set before takeNewScore, so that the first score already starts at the practice tempo asked
    // for.
    playback.tempoPercent = options.tempoPercent;
    ScoreText text;
    ReloadOutcome first = loadScoreOutcome(options, nullptr, options.watch, &text);
    if (first.fresh) {
        playback.warningReport = allWarnings(*first.fresh);
        const std::string warnings = warningSummary(*first.fresh);
        takeNewScore(playback, std::move(first.fresh), -1);
        // Needs takeNewScore first, as takeMix accepts only the current original, and
        // warningReport filled, as it appends to that.
        takeMix(playback, mixCheckOf(*playback.original, text, options.scorePath));
        // takeMix may have left a report of its own, so the warnings go in front of it instead of
        // replacing it.
        playback.lastReport = warnings + playback.lastReport;
    } else if (!options.watch) {
        std::string report = first.report;
        // The report must not be empty here.
        report.pop_back();  // main ends the message's line
        // A score error is a report in the editors' form; anything else is one line of reason.
        throw ExitRequest{first.code, std::move(report), first.code == 3};
    } else {
        playback.lastReport = first.report + "waiting for a save that compiles\n";
        playback.events.push_back(errorEvent(first.message));
        // A file missing from the start has been reported already; this keeps takeOutcome from
        // announcing it as deleted.
        session.deleted = first.missing;
    }
    if (options.watch) {
        openWatch(session.watch, options.scorePath);
        startReloader(session.reloader, options);
    }
}

void endSession(LivePlayback& playback, LiveSession& session, const std::string& reason)
{
    // The normal end, a signal and the guard in runLive can all come here; the first call does the
    // work and its reason stands.
    if (session.ended) {
        return;
    }
    session.ended = true;
    writePositionLine(session.positions, endEvent(reason));
    // The final line is made from the playback as it stood, so it comes before closePlayback.
    endDisplay(session.display, finalLine(statusOf(playback), reason));
    closePlayback(playback);
    stopReloader(session.reloader);
    closeWatch(session.watch);
    closePositions(session.positions);
    closeControl(session.control);
}

int runLive(int argc, const char* const* argv)
{
    LivePlayback playback;
    playback.options = parseLiveOptions(argc, argv);
    LiveSession session;
    session.display.terminal = ::isatty(2) == 1;
    // However the run ends (a failure thrown through here included), the
    // editor hears of it and the status line says so.
    struct Ending {
        LivePlayback& playback;
        LiveSession& session;
        // Declared after playback and session, so it is destroyed while both still exist. After a
        // normal end the session is already marked ended and this call does nothing.
        ~Ending() { endSession(playback, session, "error"); }
    } ending{playback, session};
    // Comes before the device is opened, so a score that cannot be played ends the run without
    // touching it.
    openSession(playback, session);
    SystemOutput system;
    system.buffering = kLiveBuffering;
    // Driven by an editor (commands on a control input, standard input no
    // terminal), the keyboard is the editor's: a terminal it shares is left alone.
    system.keys = playback.options.control.empty() || ::isatty(0) == 1;
    system.beforeEndingSignal = [&] { endSession(playback, session, "quit"); };
    playback.ports = systemPorts(system);
    startPlayback(playback);
    runSession(playback, session);
    // runSession has set the reason by now: "played", "stopped", or "quit" as the default.
    endSession(playback, session, playback.endReason);
    return 0;
}
