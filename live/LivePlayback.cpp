#include "live/LivePlayback.h"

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
void queueStretch(LivePlayback& playback, int64_t frames, bool replacing = false)
{
    StretchSink sink;
    if (frames > 0) {
        renderScore(playback.loaded.score, playback.loaded.tables, BufferExchange{&sink, &StretchSink::onExchange},
                    FrameRange{playback.next, playback.next + frames});
    }
    const auto length = static_cast<uint32_t>(sink.frames.size());
    std::string failure = replacing ? replaceQueuedAudio(playback.device, sink.frames.data(), length)
                                    : queueAudio(playback.device, sink.frames.data(), length);
    if (!failure.empty()) {
        exitWith(4, "cadenzor-live: " + failure);
    }
    if (replacing) {
        playback.queued.clear();
    }
    if (frames > 0) {
        playback.queued.push_back({playback.device.written - length, playback.device.written, playback.next,
                                  peaksOf(sink.frames)});
    }
    playback.next += frames;
}

int64_t clampedToRange(const LoadedScore& loaded, int64_t frame)
{
    return std::clamp(frame, loaded.range.first, std::max(loaded.range.first, loaded.range.end - 1));
}

// The frame of the sound heard, within the score: the range's end once it played out.
int64_t positionFrame(const LivePlayback& playback)
{
    return std::min(playback.heardFrame, std::max<int64_t>(0, playback.loaded.score.totalFrames - 1));
}

int32_t heardBar(const LivePlayback& playback)
{
    return placeAt(playback.loaded.score, positionFrame(playback)).bar;
}

// The first frames of the parts that play at least one frame, in order.
std::vector<int64_t> partStarts(const CompiledScore& score)
{
    std::vector<int64_t> starts;
    for (const ScorePlace& place : score.places) {
        if (place.kind == PlaceKind::part && place.firstFrame < score.totalFrames &&
            (starts.empty() || starts.back() != place.firstFrame)) {
            starts.push_back(place.firstFrame);
        }
    }
    return starts;
}

void jumpToBar(LivePlayback& playback, int32_t bar)
{
    const int64_t start = barStart(playback.loaded.score, bar);
    if (start >= 0 && start < playback.loaded.range.end) {
        seekTo(playback, std::max(start, playback.loaded.range.first));
    }
}

void jumpByPart(LivePlayback& playback, int step)
{
    const std::vector<int64_t> starts = partStarts(playback.loaded.score);
    if (starts.empty()) {
        return;
    }
    const int64_t frame = positionFrame(playback);
    const auto after = std::upper_bound(starts.begin(), starts.end(), frame);
    const auto current = after == starts.begin() ? 0 : after - starts.begin() - 1;
    if (current + step >= static_cast<std::ptrdiff_t>(starts.size())) {
        return;  // in the last part already
    }
    const auto target = std::max<std::ptrdiff_t>(current + step, 0);
    const int64_t start = starts[static_cast<std::size_t>(target)];
    if (start < playback.loaded.range.end) {
        seekTo(playback, std::max(start, playback.loaded.range.first));
    }
}

}  // namespace

LivePlayback::~LivePlayback()
{
    closePlayback(*this);
}

void closePlayback(LivePlayback& playback)
{
    AudioDevice& device = playback.device;
    ScoreWatch& watch = playback.watch;
    LiveDisplay& display = playback.display;
    Terminal& terminal = playback.terminal;
    resetAudio(device);
    closeAudioDevice(device);
    closeWatch(watch);
    endDisplay(display);
    restoreTerminal(terminal);
}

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

void startPlayback(LivePlayback& playback)
{
    std::string failure = openAudioDevice(playback.device);
    if (!failure.empty()) {
        exitWith(4, "cadenzor-live: " + failure);
    }
    seekTo(playback, playback.loaded.range.first);
    keepPlaying(playback);
}

void seekTo(LivePlayback& playback, int64_t frame)
{
    // Rendered before anything is dropped, so that the device never finds the queue empty.
    playback.next = frame;
    const int64_t period = std::max(1, playback.device.periodFrames);
    queueStretch(playback, std::clamp<int64_t>(playback.loaded.range.end - frame, 0, period), true);
    playback.heardFrame = frame;
    playback.heardPeak = {};
    playback.playedOutSince = -1;
}

void keepPlaying(LivePlayback& playback)
{
    const FrameRange range = playback.loaded.range;
    const int64_t period = std::max(1, playback.device.periodFrames);
    const uint64_t taken = takenBytes(playback.device);
    while (playback.device.written - std::min(taken, playback.device.written) <
           static_cast<uint64_t>(2 * period * kPeriodsAhead)) {
        if (playback.next >= range.end) {
            if (!playback.options.loop || range.end <= range.first) {
                break;
            }
            playback.next = range.first;
        }
        queueStretch(playback, std::min(period, range.end - playback.next));
    }
    // What the device is taking now; stretches wholly taken are forgotten.
    while (!playback.queued.empty() && playback.queued.front().deviceEnd <= taken) {
        playback.heardFrame = playback.queued.front().firstFrame +
                             static_cast<int64_t>(playback.queued.front().deviceEnd - playback.queued.front().deviceStart) / 2;
        playback.heardPeak = {};
        playback.queued.pop_front();
    }
    if (!playback.queued.empty() && playback.queued.front().deviceStart <= taken) {
        const QueuedStretch& playing = playback.queued.front();
        playback.heardFrame = playing.firstFrame + static_cast<int64_t>(taken - playing.deviceStart) / 2;
        playback.heardPeak = playing.peak;
    }
    if (playback.queued.empty() && playback.next >= range.end && playback.playedOutSince < 0) {
        playback.playedOutSince = liveSeconds();
    }
}

bool playedOut(const LivePlayback& playback, double nowSeconds)
{
    return playback.playedOutSince >= 0 &&
           nowSeconds - playback.playedOutSince >= playback.device.soundingMilliseconds / 1000.0;
}

void applyKey(LivePlayback& playback, LiveKey key)
{
    const LoadedScore& loaded = playback.loaded;
    switch (key) {
    case LiveKey::pause:
        if (playback.playedOutSince >= 0) {
            seekTo(playback, loaded.range.first);  // over: play it again
            playback.paused = false;
        } else {
            playback.paused = !playback.paused;
        }
        pauseAudio(playback.device, playback.paused);
        break;
    case LiveKey::barBack:
        jumpToBar(playback, std::max(1, heardBar(playback) - 1));
        break;
    case LiveKey::barForward:
        jumpToBar(playback, heardBar(playback) + 1);
        break;
    case LiveKey::partBack:
        jumpByPart(playback, -1);
        break;
    case LiveKey::partForward:
        jumpByPart(playback, 1);
        break;
    case LiveKey::home:
        seekTo(playback, loaded.range.first);
        break;
    case LiveKey::quit:
        playback.quit = true;
        break;
    case LiveKey::none:
        break;
    }
}

void reloadScore(LivePlayback& playback)
{
    const std::string& path = playback.options.scorePath;
    ScoreText score;
    LoadedScore fresh;
    try {
        fresh = loadLive(playback.options, score);
    } catch (const CompileFailure& failure) {
        playback.lastReport = formatCompileError(path, score, failure);
        return;
    } catch (const ExitRequest& request) {
        playback.lastReport = request.reason + "\n";
        return;
    }
    const ScoreChange change = compareScores(playback.loaded.score, fresh.score);
    const bool rangeMoved = fresh.range.first != playback.loaded.range.first || fresh.range.end != playback.loaded.range.end;
    int64_t from = -1;
    if (change.kind == ScoreChange::everywhere) {
        from = barStart(fresh.score, heardBar(playback));
    } else if (change.kind == ScoreChange::fromFrame && change.frame < fresh.range.end) {
        const int64_t frame = std::min(change.frame, std::max<int64_t>(0, fresh.score.totalFrames - 1));
        from = barStart(fresh.score, placeAt(fresh.score, frame).bar);
    } else if (rangeMoved) {
        from = fresh.range.first;
    }
    playback.loaded = std::move(fresh);
    if (from < 0 && !rangeMoved) {
        playback.lastReport = path + (change.kind == ScoreChange::none ? ": saved; the sound is the same\n"
                                                                      : ": saved; the sound changes after the range\n");
        return;
    }
    from = clampedToRange(playback.loaded, std::max<int64_t>(from, 0));
    const ScorePlace& place = placeAt(playback.loaded.score, from);
    playback.lastReport = path + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) + ": " +
                         (change.kind == ScoreChange::everywhere ? "the instruments changed; playing bar "
                                                                 : "changed from bar ") +
                         std::to_string(place.bar) + (change.kind == ScoreChange::everywhere ? " again\n" : "\n");
    ++playback.restarts;
    seekTo(playback, from);
}

StatusView statusOf(const LivePlayback& playback)
{
    const CompiledScore& score = playback.loaded.score;
    StatusView view;
    view.paused = playback.paused;
    view.ended = playback.playedOutSince >= 0;
    view.looping = playback.options.loop;
    view.frame = playback.heardFrame;
    view.totalFrames = score.totalFrames;
    view.barCount = score.barCount;
    if (!score.places.empty()) {
        const ScorePlace& place = placeAt(score, positionFrame(playback));
        view.bar = place.bar;
        view.part = place.part;
        view.partId = place.partId;
    }
    view.peak = playback.paused ? std::array<uint8_t, 2>{} : playback.heardPeak;
    return view;
}
