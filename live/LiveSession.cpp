/*
 * Keeps the audio device supplied with rendered score and works out, from the bytes it has taken,
 * which frame is being heard. session.loaded must hold a score before startSession, which opens
 * the device and fills the queue; keepPlaying then has to be called repeatedly to top it up. Seeks
 * and top-ups both go through queueStretch, which renders at session.next and records which device
 * bytes carry which frames. keepPlaying turns those records back into heardFrame, the position
 * that jumps, reloads and the status start from.
 */
#include "live/LiveSession.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/ErrorFormat.h"
#include "engine/ScoreSelection.h"
#include "failure/Failure.h"
#include "live/ScoreChanges.h"
#include "live/ScorePosition.h"

namespace {

// Periods queued ahead of the device: enough that a slow turn of the loop
// never leaves it short, while a jump drops them all anyway.
constexpr int kPeriodsAhead = 8;

// Takes the frames of one stretch from the renderer.
struct StretchSink {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferBytes);
    std::vector<uint8_t> frames;

    // Takes the frames the renderer has finished and returns the buffer to fill next. One buffer
    // serves the whole stretch, because its bytes are copied out before it is handed back.
    static uint8_t* onExchange(void* context, uint8_t* buffer, int32_t frameCount)
    {
        auto& sink = *static_cast<StretchSink*>(context);
        if (frameCount < 0) {
            return nullptr;
        }
        if (buffer != nullptr && frameCount > 0) {
            sink.frames.insert(sink.frames.end(), buffer, buffer + 2 * static_cast<std::size_t>(frameCount));
        }
        return sink.buffer.data();
    }
};

// Samples are unsigned with silence at 128, and the two channels alternate. A byte of 28 counts as
// 100 and a byte of 0 as 128, which still fits the result.
std::array<uint8_t, 2> peaksOf(const std::vector<uint8_t>& frames)
{
    std::array<uint8_t, 2> peak{};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const int away = frames[i] >= 128 ? frames[i] - 128 : 128 - frames[i];
        peak[i % 2] = static_cast<uint8_t>(std::max<int>(peak[i % 2], away));
    }
    return peak;
}

// The stretch of `frames` frames at `next`, queued behind what is queued or,
// with `replacing`, in its place.
void queueStretch(LiveSession& session, int64_t frames, bool replacing = false)
{
    StretchSink sink;
    if (frames > 0) {
        renderScore(session.loaded.score, session.loaded.tables, BufferExchange{&sink, &StretchSink::onExchange},
                    FrameRange{session.next, session.next + frames});
    }
    const auto length = static_cast<uint32_t>(sink.frames.size());
    std::string failure = replacing ? replaceQueuedAudio(session.device, sink.frames.data(), length)
                                    : queueAudio(session.device, sink.frames.data(), length);
    if (!failure.empty()) {
        exitWith(4, "cadenzor-live: " + failure);
    }
    // The old records describe audio that was just replaced; left here, they would make
    // keepPlaying report frames from before the jump.
    if (replacing) {
        session.queued.clear();
    }
    if (frames > 0) {
        // device.written already includes this stretch, so it began length bytes earlier: 1000
        // frames that bring the count to 6000 occupy bytes 4000 to 6000.
        session.queued.push_back({session.device.written - length, session.device.written, session.next,
                                  peaksOf(sink.frames)});
    }
    session.next += frames;
}

int64_t clampedToRange(const LoadedScore& loaded, int64_t frame)
{
    // The end is exclusive, hence end - 1. The max covers an empty range, where the bounds would
    // cross and std::clamp would be undefined.
    return std::clamp(frame, loaded.range.first, std::max(loaded.range.first, loaded.range.end - 1));
}

// The frame of the sound heard, within the score: the range's end once it played out.
int64_t positionFrame(const LiveSession& session)
{
    return std::min(session.heardFrame, std::max<int64_t>(0, session.loaded.score.totalFrames - 1));
}

int32_t heardBar(const LiveSession& session)
{
    return placeAt(session.loaded.score, positionFrame(session)).bar;
}

// The first frames of the parts that play at least one frame, in order.
std::vector<int64_t> partStarts(const CompiledScore& score)
{
    std::vector<int64_t> starts;
    for (const ScorePlace& place : score.places) {
        // A part without frames shares its first frame with the next part or starts at the score's
        // end. Leaving both out keeps a jump by part from landing where it began.
        if (place.kind == PlaceKind::part && place.firstFrame < score.totalFrames &&
            (starts.empty() || starts.back() != place.firstFrame)) {
            starts.push_back(place.firstFrame);
        }
    }
    return starts;
}

void jumpToBar(LiveSession& session, int32_t bar)
{
    const int64_t start = barStart(session.loaded.score, bar);
    if (start >= 0 && start < session.loaded.range.end) {
        seekTo(session, std::max(start, session.loaded.range.first));
    }
}

void jumpByPart(LiveSession& session, int step)
{
    const std::vector<int64_t> starts = partStarts(session.loaded.score);
    if (starts.empty()) {
        return;
    }
    const int64_t frame = positionFrame(session);
    // The part before the first later start is the one playing. With starts 0, 500 and 900 and
    // frame 600, current is 1, so a step forward goes to 900 and back to 0.
    const auto after = std::upper_bound(starts.begin(), starts.end(), frame);
    const auto current = after == starts.begin() ? 0 : after - starts.begin() - 1;
    if (current + step >= static_cast<std::ptrdiff_t>(starts.size())) {
        return;  // in the last part already
    }
    const auto target = std::max<std::ptrdiff_t>(current + step, 0);
    const int64_t start = starts[static_cast<std::size_t>(target)];
    if (start < session.loaded.range.end) {
        seekTo(session, std::max(start, session.loaded.range.first));
    }
}

}  // namespace

LiveSession::~LiveSession()
{
    closeSession(*this);
}

void closeSession(LiveSession& session)
{
    AudioDevice& device = session.device;
    ScoreWatch& watch = session.watch;
    LiveDisplay& display = session.display;
    Terminal& terminal = session.terminal;
    resetAudio(device);
    closeAudioDevice(device);
    closeWatch(watch);
    endDisplay(display);
    restoreTerminal(terminal);
}

// Fills text before compiling, because a CompileFailure passes through here uncaught and
// reloadScore needs the text to format it. Load and range failures are raised again with the
// program's name in front.
LoadedScore loadLive(const LiveOptions& options, ScoreText& text)
{
    try {
        text = loadScoreFrom(options.scorePath, true);
    } catch (const ExitRequest& request) {
        exitWith(request.code, "cadenzor-live: " + request.reason);
    }
    LoadedScore loaded;
    loaded.score = compileScore(text, options.option);
    buildTables(loaded.score.instruments, loaded.tables);
    try {
        loaded.range = rangeOf(loaded.score, options.from, options.to);
    } catch (const ExitRequest& request) {
        exitWith(request.code, "cadenzor-live: " + request.reason);
    }
    return loaded;
}

void startSession(LiveSession& session)
{
    std::string failure = openAudioDevice(session.device);
    if (!failure.empty()) {
        exitWith(4, "cadenzor-live: " + failure);
    }
    seekTo(session, session.loaded.range.first);
    keepPlaying(session);
}

void seekTo(LiveSession& session, int64_t frame)
{
    // Rendered before anything is dropped, so that the device never finds the queue empty.
    session.next = frame;
    const int64_t period = std::max(1, session.device.periodFrames);
    // With a period of 1024 and an end at 10000, frame 9500 queues 500 frames; at the end, none,
    // which just empties the queue.
    queueStretch(session, std::clamp<int64_t>(session.loaded.range.end - frame, 0, period), true);
    // Set at once, so that a second key pressed before the next keepPlaying jumps from the new
    // place.
    session.heardFrame = frame;
    session.heardPeak = {};
    session.playedOutSince = -1;
}

void keepPlaying(LiveSession& session)
{
    const FrameRange range = session.loaded.range;
    const int64_t period = std::max(1, session.device.periodFrames);
    const uint64_t taken = takenBytes(session.device);
    // What is written but not yet taken still waits; the min stops the unsigned difference from
    // wrapping. At two bytes a frame, a period of 1000 frames fills up to 16000 bytes.
    while (session.device.written - std::min(taken, session.device.written) <
           static_cast<uint64_t>(2 * period * kPeriodsAhead)) {
        if (session.next >= range.end) {
            // An empty range must leave the loop even when looping: its stretches add no bytes, so
            // the condition above would stay true.
            if (!session.options.loop || range.end <= range.first) {
                break;
            }
            session.next = range.first;
        }
        queueStretch(session, std::min(period, range.end - session.next));
    }
    // What the device is taking now; stretches wholly taken are forgotten.
    while (!session.queued.empty() && session.queued.front().deviceEnd <= taken) {
        // One past the stretch's last frame. This stands when the queue has run dry; otherwise the
        // stretch now playing overwrites it below.
        session.heardFrame = session.queued.front().firstFrame +
                             static_cast<int64_t>(session.queued.front().deviceEnd - session.queued.front().deviceStart) / 2;
        session.heardPeak = {};
        session.queued.pop_front();
    }
    if (!session.queued.empty() && session.queued.front().deviceStart <= taken) {
        const QueuedStretch& playing = session.queued.front();
        // For a stretch from frame 3000 at byte 8000, 8600 bytes taken means frame 3300. The peak
        // is the whole stretch's.
        session.heardFrame = playing.firstFrame + static_cast<int64_t>(taken - playing.deviceStart) / 2;
        session.heardPeak = playing.peak;
    }
    if (session.queued.empty() && session.next >= range.end && session.playedOutSince < 0) {
        session.playedOutSince = liveSeconds();
    }
}

// Bytes the device has taken may still be sounding, so the end comes soundingMilliseconds after
// playedOutSince: with 200, 0.2 seconds later.
bool playedOut(const LiveSession& session, double nowSeconds)
{
    return session.playedOutSince >= 0 &&
           nowSeconds - session.playedOutSince >= session.device.soundingMilliseconds / 1000.0;
}

void applyKey(LiveSession& session, LiveKey key)
{
    const LoadedScore& loaded = session.loaded;
    switch (key) {
    case LiveKey::pause:
        if (session.playedOutSince >= 0) {
            seekTo(session, loaded.range.first);  // over: play it again
            session.paused = false;
        } else {
            session.paused = !session.paused;
        }
        pauseAudio(session.device, session.paused);
        break;
    case LiveKey::barBack:
        jumpToBar(session, std::max(1, heardBar(session) - 1));
        break;
    case LiveKey::barForward:
        jumpToBar(session, heardBar(session) + 1);
        break;
    case LiveKey::partBack:
        jumpByPart(session, -1);
        break;
    case LiveKey::partForward:
        jumpByPart(session, 1);
        break;
    case LiveKey::home:
        seekTo(session, loaded.range.first);
        break;
    case LiveKey::quit:
        session.quit = true;
        break;
    case LiveKey::none:
        break;
    }
}

// A save that fails to load or compile changes just lastReport, and the old score plays on. The
// new score is built in full before it takes the old one's place.
void reloadScore(LiveSession& session)
{
    const std::string& path = session.options.scorePath;
    ScoreText score;
    LoadedScore fresh;
    try {
        fresh = loadLive(session.options, score);
    } catch (const CompileFailure& failure) {
        session.lastReport = formatCompileError(path, score, failure);
        return;
    } catch (const ExitRequest& request) {
        session.lastReport = request.reason + "\n";
        return;
    }
    // The comparison and the bar heard both need the old score, so they come before the move into
    // session.loaded.
    const ScoreChange change = compareScores(session.loaded.score, fresh.score);
    const bool rangeMoved = fresh.range.first != session.loaded.range.first || fresh.range.end != session.loaded.range.end;
    int64_t from = -1;
    if (change.kind == ScoreChange::everywhere) {
        from = barStart(fresh.score, heardBar(session));
    } else if (change.kind == ScoreChange::fromFrame && change.frame < fresh.range.end) {
        const int64_t frame = std::min(change.frame, std::max<int64_t>(0, fresh.score.totalFrames - 1));
        from = barStart(fresh.score, placeAt(fresh.score, frame).bar);
    } else if (rangeMoved) {
        from = fresh.range.first;
    }
    session.loaded = std::move(fresh);
    // When the sound is the same, or differs only past a range that has not moved, the queued
    // bytes and session.next still fit the new score, so no seek is needed.
    if (from < 0 && !rangeMoved) {
        session.lastReport = path + (change.kind == ScoreChange::none ? ": saved; the sound is the same\n"
                                                                      : ": saved; the sound changes after the range\n");
        return;
    }
    from = clampedToRange(session.loaded, std::max<int64_t>(from, 0));
    const ScorePlace& place = placeAt(session.loaded.score, from);
    session.lastReport = path + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) + ": " +
                         (change.kind == ScoreChange::everywhere ? "the instruments changed; playing bar "
                                                                 : "changed from bar ") +
                         std::to_string(place.bar) + (change.kind == ScoreChange::everywhere ? " again\n" : "\n");
    ++session.restarts;
    seekTo(session, from);
}

StatusView statusOf(const LiveSession& session)
{
    const CompiledScore& score = session.loaded.score;
    StatusView view;
    view.paused = session.paused;
    view.ended = session.playedOutSince >= 0;
    view.looping = session.options.loop;
    view.frame = session.heardFrame;
    view.totalFrames = score.totalFrames;
    view.barCount = score.barCount;
    if (!score.places.empty()) {
        const ScorePlace& place = placeAt(score, positionFrame(session));
        view.bar = place.bar;
        view.part = place.part;
        view.partId = place.partId;
    }
    // heardPeak itself is kept through a pause; just the view shows silence.
    view.peak = session.paused ? std::array<uint8_t, 2>{} : session.heardPeak;
    return view;
}
