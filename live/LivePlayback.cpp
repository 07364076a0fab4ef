/*
 * Keeps the output device supplied with rendered sound and knows which frame of the score is being
 * heard. Rendering runs ahead from `next`; each stretch handed over is queued with its place in
 * the device's byte count, and noteHeard compares that queue with what the device has taken to
 * find the heard frame. Jumps, mutes, tempo changes and new scores go through seekTo, which
 * replaces the sound still waiting. Keys and control commands end in the same calls, most of which
 * bring the heard position up to date before acting on it.
 */
#include "live/LivePlayback.h"

#include <algorithm>
#include <utility>

#include "engine/ScoreSelection.h"
#include "live/LiveEvents.h"
#include "live/PracticeTempo.h"
#include "live/ScorePosition.h"
#include "score/ScoreShape.h"

namespace {

// The first stretch after a jump: short, so that the new sound is handed over
// at once; the rest follows as the device asks.
constexpr int64_t kFirstStretchFrames = 1024;
// At most this much is rendered in one piece, so that a request of the device
// is answered in slices that keep the meters moving.
constexpr int64_t kLongestStretchFrames = kFramesPerSecond / 4;

// Takes the frames of one stretch from the renderer.
struct StretchSink {
    // Both vectors belong to the playback's scratch and are only borrowed: the renderer fills
    // `buffer`, and each filled part is appended to `frames`.
    std::vector<uint8_t>& buffer;
    std::vector<uint8_t>& frames;

    // Static, so that it can be passed as a plain function pointer, with the sink coming back
    // through `context`. A call may bring finished frames, two bytes each, and is answered with
    // the buffer to fill next; a negative count gets no buffer.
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

// Bytes alternate left and right, so even indexes belong to the left side. 128 is the zero line:
// 255 is 127 away and 0 is 128 away, which is why the distance is worked out as an int.
std::array<uint8_t, 2> peaksOf(const std::vector<uint8_t>& frames)
{
    std::array<uint8_t, 2> peak{};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const int away = frames[i] >= 128 ? frames[i] - 128 : 128 - frames[i];
        peak[i % 2] = static_cast<uint8_t>(std::max<int>(peak[i % 2], away));
    }
    return peak;
}

// The frames [next, next + count) as the whole render has them, the muted voices left out.
const std::vector<uint8_t>& renderStretch(LivePlayback& playback, int64_t count)
{
    // The scratch is reused to spare allocations, so the returned reference holds only until the
    // next stretch is rendered.
    RenderScratch& scratch = playback.scratch;
    scratch.buffer.resize(kBufferBytes);
    scratch.frames.clear();
    if (count > 0) {
        StretchSink sink{scratch.buffer, scratch.frames};
        renderPrepared(playback.loaded->prepared, BufferExchange{&sink, &StretchSink::onExchange},
                       FrameRange{playback.next, playback.next + count}, 1, playback.muted);
    }
    return scratch.frames;
}

// Device positions count bytes and score positions count frames, at two bytes a frame. With `next`
// at 500, 2048 bytes starting at device byte 10000 are queued as 10000 to 12048 from frame 500,
// and `next` becomes 1524. The entry has to be made before `next` moves on.
void noteStretch(LivePlayback& playback, uint64_t deviceStart, const std::vector<uint8_t>& frames)
{
    playback.queued.push_back({deviceStart, deviceStart + frames.size(), playback.next, peaksOf(frames)});
    playback.written = deviceStart + frames.size();
    playback.next += static_cast<int64_t>(frames.size() / 2);
}

bool rangeHasFrames(const LivePlayback& playback)
{
    return playback.range.end > playback.range.first;
}

// Where the next frame to render is, after the range's end wraps to its start when looping.
bool moreToRender(LivePlayback& playback)
{
    if (playback.next < playback.range.end) {
        return true;
    }
    // An empty range has to stop here even when looping; wrapping to its start would never yield a
    // frame.
    if (!playback.looping || !rangeHasFrames(playback)) {
        return false;
    }
    playback.next = playback.range.first;
    return true;
}

// Works out the heard frame and peaks from the device's counters, drops stretches that have been
// heard, and notes when the range will have played out.
void noteHeard(LivePlayback& playback)
{
    if (!playback.opened) {
        return;
    }
    const OutputPorts& ports = playback.ports;
    const uint64_t taken = ports.taken(ports.context);
    // What the device has taken but not yet sounded, turned from milliseconds into bytes at two
    // bytes a frame.
    const auto soundingBytes = static_cast<uint64_t>(std::max(0, ports.soundingMilliseconds(ports.context))) *
                               2 * kFramesPerSecond / 1000;
    // Unsigned values: just after the start the delay can exceed what was taken, and the
    // difference would wrap to a huge number.
    const uint64_t heard = taken > soundingBytes ? taken - soundingBytes : 0;
    // The last stretch stays even when it is over, so that there is still an entry to take the
    // position from.
    while (playback.queued.size() > 1 && playback.queued.front().deviceEnd <= heard) {
        playback.queued.pop_front();
    }
    if (!playback.queued.empty()) {
        const QueuedStretch& playing = playback.queued.front();
        // Clamping holds the position inside the stretch. For bytes 10000 to 12048 from frame 500,
        // a heard byte of 10400 is 400 bytes in, so frame 700.
        const uint64_t into = std::clamp(heard, playing.deviceStart, playing.deviceEnd) - playing.deviceStart;
        playback.heardFrame = playing.firstFrame + static_cast<int64_t>(into / 2);
        // Outside the stretch nothing of it sounds, so the meters fall to zero instead of holding
        // its peak.
        playback.heardPeak = heard < playing.deviceEnd && heard >= playing.deviceStart ? playing.peak
                                                                                      : std::array<uint8_t, 2>{};
    }
    // The device having taken every byte is not yet the end: what it still holds has to sound, so
    // its delay is added to the present time. The moment is set once and stays until a jump or a
    // loop clears it.
    if (playback.playedOutAt < 0 && !playback.looping && playback.next >= playback.range.end &&
        taken >= playback.written) {
        playback.playedOutAt = ports.seconds(ports.context) + ports.soundingMilliseconds(ports.context) / 1000.0;
    }
}

// Reads the score directly, so one has to be loaded.
int32_t heardBar(const LivePlayback& playback)
{
    return placeAt(playback.loaded->prepared.score, positionFrame(playback)).bar;
}

// The first frames of the parts that play at least one frame, in order.
std::vector<int64_t> partStarts(const CompiledScore& score)
{
    std::vector<int64_t> starts;
    for (const ScorePlace& place : score.places) {
        // Neighbouring parts with the same first frame are listed once; otherwise a step from one
        // to the other would not move the sound.
        if (place.kind == PlaceKind::part && place.firstFrame < score.totalFrames &&
            (starts.empty() || starts.back() != place.firstFrame)) {
            starts.push_back(place.firstFrame);
        }
    }
    return starts;
}

// A bar the score does not have, or one at or past the range's end, is ignored. A bar before the
// range leads to the range's start.
void jumpToBar(LivePlayback& playback, int32_t bar)
{
    const int64_t start = barStart(playback.loaded->prepared.score, bar);
    if (start >= 0 && start < playback.range.end) {
        seekTo(playback, std::max(start, playback.range.first));
    }
}

void jumpByPart(LivePlayback& playback, int step)
{
    const std::vector<int64_t> starts = partStarts(playback.loaded->prepared.score);
    if (starts.empty()) {
        return;
    }
    const int64_t frame = positionFrame(playback);
    // The first start after the position, less one, is the current part: with starts 0, 1000 and
    // 2000, frame 1500 finds index 2 and so part 1. Stepping back goes to 0 and stepping forward
    // to 2000.
    const auto after = std::upper_bound(starts.begin(), starts.end(), frame);
    const auto current = after == starts.begin() ? 0 : after - starts.begin() - 1;
    if (current + step >= static_cast<std::ptrdiff_t>(starts.size())) {
        return;  // in the last part already
    }
    // Stepping back in the first part stays at index 0 and so replays it from its start.
    const auto target = std::max<std::ptrdiff_t>(current + step, 0);
    const int64_t start = starts[static_cast<std::size_t>(target)];
    if (start < playback.range.end) {
        seekTo(playback, std::max(start, playback.range.first));
    }
}

// The end of bar `bar`: where the next bar starts, or the score's end.
int64_t barEnd(const CompiledScore& score, int32_t bar)
{
    // A negative start means there is no next bar.
    const int64_t after = barStart(score, bar + 1);
    return after < 0 ? score.totalFrames : after;
}

// Moves one end of the range to the bar being heard, within the range the score was loaded with,
// and turns looping on.
void setLoopPoint(LivePlayback& playback, bool start)
{
    const CompiledScore& score = playback.loaded->prepared.score;
    const int32_t bar = heardBar(playback);
    if (start) {
        playback.range.first = std::max(barStart(score, bar), playback.loaded->range.first);
        // A new start at or past the old end would leave nothing to loop, so the end moves to this
        // bar's end. The other branch does the same for the start.
        if (playback.range.end <= playback.range.first) {
            playback.range.end = std::min(barEnd(score, bar), playback.loaded->range.end);
        }
    } else {
        playback.range.end = std::min(barEnd(score, bar), playback.loaded->range.end);
        if (playback.range.end <= playback.range.first) {
            playback.range.first = std::max(barStart(score, bar), playback.loaded->range.first);
        }
    }
    playback.looping = true;
    // A range that had already played out sounds again now that it loops.
    playback.playedOutAt = -1;
    // The range's end is exclusive, so the last bar is the one holding the frame before it.
    playback.lastReport = "looping bars " + std::to_string(placeAt(score, playback.range.first).bar) + " to " +
                          std::to_string(placeAt(score, playback.range.end - 1).bar) + "\n";
}

const char* const kKeysHelp =
    "keys: space pause/resume, left/right a bar back/forward, p/n previous/next part, Home the start,\n"
    "      1-5 mute/unmute a voice, s and a digit solo a voice (s0 all again), g, a bar number and Enter go there,\n"
    "      [ ] loop from/to the bar playing, - + the practice tempo by 10 %, w the last save's warnings,\n"
    "      f follow changes or stay in the bar, ? these keys, q or Esc quit\n";

// Gives a key its meaning after s or g. A key that does not fit ends the waiting and then does
// what it normally does.
void applyPendingKey(LivePlayback& playback, KeyPress key)
{
    PendingKey& pending = playback.pending;
    if (pending.key == LiveKey::solo) {
        // Cleared before the key is passed on: applyKey sends keys back here as long as something
        // is pending, so the two would call each other without end.
        pending = {};
        playback.notice.clear();
        if (key.key == LiveKey::voice || key.key == LiveKey::digit) {
            // The digit of the voice already soloed lifts the solo, as 0 does.
            setSolo(playback, key.digit == playback.solo ? 0 : key.digit);
            return;
        }
        applyKey(playback, key);
        return;
    }
    // g: digits, then Enter
    if (key.key == LiveKey::voice || key.key == LiveKey::digit) {
        // Nine digits give at most 999999999, which fits an int, so the std::stoi below cannot
        // overflow.
        if (pending.digits.size() < 9) {
            pending.digits += static_cast<char>('0' + key.digit);
        }
        playback.notice = "go to bar " + pending.digits;
        return;
    }
    const std::string digits = pending.digits;
    pending = {};
    playback.notice.clear();
    if (key.key == LiveKey::enter) {
        if (digits.empty() || !playBars(playback, std::stoi(digits))) {
            playback.lastReport = "there is no bar " + (digits.empty() ? std::string("0") : digits) + " to go to\n";
        }
        return;
    }
    applyKey(playback, key);
}

}  // namespace

// The heard frame held to one that exists: the range's end is exclusive, so after the last frame
// the position stays on that frame.
int64_t positionFrame(const LivePlayback& playback)
{
    if (!playback.loaded) {
        return 0;
    }
    const int64_t last = std::max<int64_t>(playback.range.first, std::min(playback.range.end, playback.loaded->prepared.score.totalFrames) - 1);
    return std::clamp<int64_t>(playback.heardFrame, 0, std::max<int64_t>(0, last));
}

// The device is opened before the seek, since seekTo hands over sound only once `opened` is set.
// Without a score the device just stands open, and the first one to arrive starts the sound
// through takeNewScore.
void startPlayback(LivePlayback& playback)
{
    playback.ports.open(playback.ports.context);
    playback.opened = true;
    if (playback.loaded) {
        playback.range = playback.loaded->range;
        playback.looping = playback.options.loop;
        seekTo(playback, playback.range.first);
        keepPlaying(playback);
    }
}

void closePlayback(LivePlayback& playback)
{
    if (playback.opened) {
        // Cleared first, so that a second close does nothing and the other calls leave the device
        // alone.
        playback.opened = false;
        playback.ports.reset(playback.ports.context);
        playback.ports.close(playback.ports.context);
    }
}

// Moves the playback to `frame` and swaps what the device still holds for sound from there. Before
// the device is open or a score is loaded, only the position is noted.
void seekTo(LivePlayback& playback, int64_t frame)
{
    playback.next = frame;
    playback.playedOutAt = -1;
    playback.heardFrame = frame;
    playback.heardPeak = {};
    if (!playback.opened || !playback.loaded) {
        return;
    }
    // Rendered before anything is dropped, so that the device never finds itself without sound.
    const std::vector<uint8_t>& frames =
        renderStretch(playback, std::clamp<int64_t>(playback.range.end - frame, 0, kFirstStretchFrames));
    const OutputPorts& ports = playback.ports;
    // The device answers with the byte position where the new sound begins, which ties its count
    // to the score again. The old stretches will not be heard any more, so the queue is emptied
    // before the new one is noted.
    const uint64_t start = ports.replace(ports.context, frames.data(), static_cast<uint32_t>(frames.size()));
    playback.queued.clear();
    noteStretch(playback, start, frames);
}

// Asks without changing anything, whereas moreToRender also moves `next` back to the start of a
// loop.
bool hasSoundToGive(const LivePlayback& playback)
{
    return playback.opened && playback.loaded && !playback.paused &&
           (playback.next < playback.range.end || (playback.looping && rangeHasFrames(playback)));
}

void keepPlaying(LivePlayback& playback)
{
    if (hasSoundToGive(playback)) {
        const OutputPorts& ports = playback.ports;
        uint64_t wanted = ports.wanted(ports.context);
        // Less than two bytes is not a whole frame. Each round takes at most half of `wanted` in
        // frames, so a request for 5001 bytes is filled up to 5000 and the odd byte ends the loop.
        while (wanted >= 2 && moreToRender(playback)) {
            const int64_t count =
                std::min({static_cast<int64_t>(wanted / 2), playback.range.end - playback.next, kLongestStretchFrames});
            const std::vector<uint8_t>& frames = renderStretch(playback, count);
            // Sound that is appended begins where the last stretch ended; noteStretch then moves
            // `written` on, so the value is taken beforehand.
            const uint64_t start = playback.written;
            ports.write(ports.context, frames.data(), static_cast<uint32_t>(frames.size()));
            noteStretch(playback, start, frames);
            wanted -= frames.size();
        }
    }
    // Done even when there was nothing to give, since the device goes on playing what it holds
    // after the last frame is rendered.
    noteHeard(playback);
}

bool playedOut(const LivePlayback& playback)
{
    return playback.playedOutAt >= 0 && playback.ports.seconds(playback.ports.context) >= playback.playedOutAt;
}

void setPaused(LivePlayback& playback, bool paused)
{
    // Asking for the state it is already in does nothing, so no second event is sent for it.
    if (paused == playback.paused || !playback.opened) {
        return;
    }
    noteHeard(playback);
    playback.paused = paused;
    playback.ports.pause(playback.ports.context, paused);
    playback.events.push_back(pauseEvent(paused, positionFrame(playback)));
}

void setVoiceMuted(LivePlayback& playback, int voice, bool muted)
{
    if (voice < 1 || voice > kVoiceCount) {
        return;
    }
    // Voice 1 is the lowest bit: voice 3 gives 1 << 2, which is 4.
    const auto bit = static_cast<uint8_t>(1u << (voice - 1));
    playback.muted.bits = static_cast<uint8_t>(muted ? playback.muted.bits | bit : playback.muted.bits & ~bit);
    // Muting a voice by hand changes the set a solo had made, so the solo no longer counts.
    playback.solo = 0;
    if (playback.loaded && playback.opened) {
        noteHeard(playback);
        // Sound already handed over was rendered with the old voices; seeking to the heard
        // position replaces it, so the change is heard without a wait.
        seekTo(playback, positionFrame(playback));
    }
}

void setSolo(LivePlayback& playback, int voice)
{
    if (voice < 0 || voice > kVoiceCount) {
        return;
    }
    // The mask counts voices from 0. Voice 0 here means no solo and clears every mute, including
    // those set by hand.
    playback.muted = voice == 0 ? VoiceMask{} : allVoicesBut(voice - 1);
    playback.solo = voice;
    if (playback.loaded && playback.opened) {
        noteHeard(playback);
        seekTo(playback, positionFrame(playback));
    }
}

// Plays from `bar` to the end of `to`, where 0 means no last bar was named. False means the bars
// do not exist or are in the wrong order, and the range is then left as it was.
bool playBars(LivePlayback& playback, int32_t bar, int32_t to, bool loop)
{
    if (!playback.loaded) {
        return false;
    }
    noteHeard(playback);
    const CompiledScore& score = playback.loaded->prepared.score;
    const int64_t start = barStart(score, bar);
    if (start < 0 || (to != 0 && (to < bar || barStart(score, to) < 0))) {
        return false;
    }
    // Starts from the loaded range, so loop points or bars set earlier do not limit this request.
    playback.range = playback.loaded->range;
    playback.range.first = start;
    playback.range.end = to != 0 ? barEnd(score, to) : std::max(playback.range.end, start + 1);
    playback.range.end = std::min(playback.range.end, score.totalFrames);
    playback.looping = loop || playback.options.loop;
    setPaused(playback, false);
    seekTo(playback, start);
    return true;
}

// Swaps in the score at another tempo and carries the position and range over by musical moment,
// because the same frame number lies elsewhere in the music at another tempo.
void setTempo(LivePlayback& playback, int percent)
{
    percent = std::clamp(percent, kSlowestTempoPercent, kFastestTempoPercent);
    // Without a score the percentage is only remembered; takeNewScore applies it when one arrives.
    if (percent == playback.tempoPercent || !playback.loaded) {
        playback.tempoPercent = percent;
        return;
    }
    noteHeard(playback);
    const CompiledScore& was = playback.loaded->prepared.score;
    // Every tempo is made from the original and not from the version playing, so repeated changes
    // do not build on each other.
    const CompiledScore& score = playback.original->prepared.score;
    const auto toOriginal = [&](int64_t frame) {
        // The end of the score is one past its last frame and no moment in it, so it is mapped
        // straight to the other score's end.
        return frame >= was.totalFrames ? score.totalFrames : sameMomentIn(was, score, frame);
    };
    const int64_t at = toOriginal(positionFrame(playback));
    const FrameRange range{toOriginal(playback.range.first), toOriginal(playback.range.end)};
    std::shared_ptr<const LoadedScore> keep = playback.loaded;  // `was` lives until the moment is moved over
    playback.tempoPercent = percent;
    playback.loaded = atTempo(playback.original, percent);
    const CompiledScore& now = playback.loaded->prepared.score;
    const auto toNow = [&](int64_t frame) {
        return frame >= score.totalFrames ? now.totalFrames : sameMomentIn(score, now, frame);
    };
    playback.range.first = toNow(range.first);
    playback.range.end = toNow(range.end);
    seekTo(playback, toNow(at));
}

// A key pending from s or g takes precedence over all else. Quit and help work before a score is
// loaded, while the remaining keys need one.
void applyKey(LivePlayback& playback, KeyPress key)
{
    noteHeard(playback);  // a key acts where the sound is now, not where it was at the last request
    if (playback.pending.key != LiveKey::none) {
        applyPendingKey(playback, key);
        return;
    }
    if (key.key == LiveKey::quit) {
        playback.quit = true;
        return;
    }
    if (key.key == LiveKey::help) {
        playback.lastReport = kKeysHelp;
        return;
    }
    if (!playback.loaded) {
        return;  // nothing plays yet
    }
    switch (key.key) {
    case LiveKey::pause:
        if (playback.playedOutAt >= 0) {
            setPaused(playback, false);
            seekTo(playback, playback.range.first);  // over: play it again
        } else {
            setPaused(playback, !playback.paused);
        }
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
        seekTo(playback, playback.range.first);
        break;
    case LiveKey::voice:
        // Passes the opposite of the voice's present bit, so the key toggles. The digit has to be
        // 1 to 5 for the shift; readKeys gives this key no other.
        setVoiceMuted(playback, key.digit, (playback.muted.bits & (1u << (key.digit - 1))) == 0);
        break;
    case LiveKey::solo:
    case LiveKey::goToBar:
        playback.pending.key = key.key;
        playback.notice = key.key == LiveKey::solo ? "solo voice" : "go to bar";
        break;
    case LiveKey::loopStart:
    case LiveKey::loopEnd:
        setLoopPoint(playback, key.key == LiveKey::loopStart);
        break;
    case LiveKey::warnings:
        playback.lastReport = playback.warningReport.empty() ? "no warnings\n" : playback.warningReport;
        break;
    case LiveKey::slower:
    case LiveKey::faster:
        // Steps past either limit are held by the clamp in setTempo.
        setTempo(playback, playback.tempoPercent + (key.key == LiveKey::faster ? 10 : -10));
        break;
    case LiveKey::stay:
        playback.stay = !playback.stay;
        playback.lastReport = playback.stay ? "a change elsewhere keeps the bar playing\n"
                                            : "a change plays from its first changed bar\n";
        break;
    default:
        break;
    }
}

// Takes over a freshly compiled score. `from` is the frame, at the score's own tempo, to play
// from; a negative one means that the sound has not changed and goes on without a jump.
void takeNewScore(LivePlayback& playback, std::shared_ptr<const LoadedScore> fresh, int64_t from)
{
    const bool first = !playback.loaded;
    const FrameRange oldRange = playback.range;
    // Compared before `loaded` is replaced: a range unlike the loaded one was set by loop points
    // or by playing certain bars, and is worth keeping.
    const bool wasLoopPoints = playback.loaded && (oldRange.first != playback.loaded->range.first ||
                                                   oldRange.end != playback.loaded->range.end);
    playback.original = std::move(fresh);
    playback.loaded = atTempo(playback.original, playback.tempoPercent);
    if (from >= 0) {
        // The frame was counted in the original, so at another tempo it is moved to the same
        // moment in the version that will play.
        from = sameMomentIn(playback.original->prepared.score, playback.loaded->prepared.score, from);
    }
    FrameRange range = playback.loaded->range;
    if (wasLoopPoints) {
        // Loop points stay on the bars they name where the new score has them.
        range.first = std::clamp(oldRange.first, range.first, range.end);
        range.end = std::clamp(oldRange.end, range.first, range.end);
        // If the new score is too short to hold any of the old range, its whole loaded range is
        // used.
        if (range.end <= range.first) {
            range = playback.loaded->range;
        }
    }
    playback.range = range;
    if (first) {
        playback.looping = playback.options.loop;
        // When the device is not open yet, startPlayback makes this first seek itself.
        if (playback.opened) {
            seekTo(playback, range.first);
        }
        return;
    }
    if (from < 0) {
        // The same sound: the device plays on, and what it plays is the new score's.
        playback.next = std::min(playback.next, range.end);
        return;
    }
    // A change outside the range starts at the nearest frame inside it: with a range of 1000 to
    // 5000, 200 becomes 1000 and 6000 becomes 4999.
    from = std::clamp(from, range.first, std::max(range.first, range.end - 1));
    ++playback.restarts;
    seekTo(playback, from);
}
