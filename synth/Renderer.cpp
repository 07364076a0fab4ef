#include "synth/Renderer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "score/Timing.h"
#include "synth/FrameMix.h"

namespace {

// What a muted channel reads: it adds exactly nothing to its side.
constexpr ScaledWave kSilence{};

// Frames mixed by one call of the frame loop: small enough that the call's
// output stays in the cache.
constexpr uint32_t kMixChunk = 2048;

// Advances the phases over `frames` frames without writing them: each phase
// wraps at 32 bits, so the product may wrap too.
void skipFrames(Channels& channels, int64_t frames)
{
    for (int k = 0; k < kChannels; ++k) {
        channels.phase[k] += channels.increment[k] * static_cast<uint32_t>(frames);
    }
}

// What a measuring pass without a sink remembers of each part it played
// whole without meeting a wrap: how it started and how it left the walk.
// The state at a part's end follows from the state at its start (the
// envelope positions, and the phases, which only ever advance by increment ×
// frames); the countdown to the next envelope step starts anew in each part.
struct PlayedPart {
    std::array<uint8_t, kPartHeaderBytes - PartHeader::kEvents> head{};  // the events and the part's settings
    Envelope startEnvelope{};
    bool measured = false;      // false: passed over before the range
    bool phasesMatter = false;  // some run was measured: other phases may wrap
    std::array<uint32_t, kChannels> startPhases{};
    std::array<uint32_t, kChannels> phaseAdvance{};  // what the pass added to each phase
    Envelope endEnvelope{};
    int64_t frames = 0;
};

// The starts remembered for one part: enough for the few ways a part is
// usually entered, few enough that the search stays short.
constexpr std::size_t kRememberedStarts = 8;

// What one call of renderScore works on, besides the frame loop's locals.
struct RenderState {
    const CompiledScore& score;
    const SynthTables& tables;
    Envelope envelope;
    BufferExchange sink;
    FrameRange range;
    const ScaledWaves& scaled;  // the tables' own, made once for every render
    MixKernel mix;              // the frame loop: the fastest this CPU has
    VoiceMask mutedVoices;
    int64_t position = 0;   // frames of the playback so far, handed over or passed over
    int64_t takeStart = 0;  // the frames from here to takeEnd are handed over
    int64_t takeEnd = 0;
    Channels channels;
    std::array<uint8_t, kChannels> wave{};  // the WaveTable number of each channel, per part
    uint32_t decayCountdown = 0;            // ticks to the next envelope step; 0 never steps
    uint8_t* buffer = nullptr;
    int32_t frameCount = 0;
    uint8_t mutedChannels = 0;  // those of the event in progress, as bits

    // The measure of the mix, when a meter is given.
    MixMeter meter;
    MixKernel measure = nullptr;              // for a pass with no sink
    MixMeasureKernel mixAndMeasure = nullptr;  // for one that writes the frames too
    bool framesWanted = true;  // false: a measuring pass with no sink
    bool mayWrap = false;      // the levels selected now can take a side out of range
    int64_t measuredRuns = 0;  // runs handed to the meter so far
    int64_t wrappingRuns = 0;  // of those, the runs in which a side wrapped
    MeasureLimit limit;
    int64_t eventsSinceClock = 0;
    bool outOfTime = false;
    std::unordered_map<uint32_t, std::vector<PlayedPart>> played;  // by the part's events
    alignas(64) std::array<uint8_t, 2 * kMixChunk> over{};

    RenderState(const CompiledScore& compiled, const SynthTables& synthTables, BufferExchange to, FrameRange stretch,
                VoiceMask muted, MixKernel kernel)
        : score(compiled), tables(synthTables), envelope(compiled.startEnvelope), sink(to), range(stretch),
          scaled(*synthTables.scaled), mix(kernel), mutedVoices(muted), takeStart(stretch.first),
          takeEnd(stretch.every > 0 ? stretch.first + stretch.take : std::numeric_limits<int64_t>::max())
    {
    }
};

void selectLevels(RenderState& render)
{
    for (int k = 0; k < kChannels; ++k) {
        render.channels.level[k] = render.mutedChannels >> k & 1
                                       ? kSilence.data()
                                       : render.scaled[render.wave[k]][render.envelope[k]].data();
    }
    if (render.meter.take == nullptr) {
        return;
    }
    std::array<int, 2> least{};
    std::array<int, 2> greatest{};
    for (int k = 0; k < kChannels; ++k) {
        if ((render.mutedChannels >> k & 1) == 0) {
            const WavePeaks peaks = (*render.tables.peaks)[render.wave[k]][render.envelope[k]];
            least[k < 2 ? 0 : 1] += peaks.least;
            greatest[k < 2 ? 0 : 1] += peaks.greatest;
        }
    }
    render.mayWrap = std::max(greatest[0], greatest[1]) > 127 || std::min(least[0], least[1]) < -128;
}

// Hands the measure in `over` of `frames` frames from frame `first` to the meter.
void takeMeasure(RenderState& render, int64_t first, uint32_t frames)
{
    ++render.measuredRuns;
    if (render.meter.take(render.meter.context, first, render.over.data(), frames)) {
        ++render.wrappingRuns;
    }
}

// Renders `frames` frames, handing over each buffer that fills. False when the
// sink answered with no buffer (nothing more may be rendered or called) or the
// range is over (`buffer` is then still lent).
bool produceFrames(RenderState& render, uint32_t frames)
{
    while (frames > 0) {
        if (render.position >= render.range.end || render.takeStart >= render.range.end) {
            return false;
        }
        if (render.position < render.takeStart) {
            const int64_t skipped = std::min<int64_t>(frames, render.takeStart - render.position);
            skipFrames(render.channels, skipped);
            render.position += skipped;
            frames -= static_cast<uint32_t>(skipped);
            continue;
        }
        auto take = static_cast<uint32_t>(
            std::min<int64_t>(frames, std::min(render.takeEnd, render.range.end) - render.position));
        int64_t at = render.position;
        render.position += take;
        frames -= take;
        if (!render.framesWanted && !render.mayWrap) {
            skipFrames(render.channels, take);
            take = 0;
        }
        while (take > 0) {
            if (!render.framesWanted) {
                const uint32_t run = std::min(take, kMixChunk);
                render.measure(render.channels, render.over.data(), run);
                takeMeasure(render, at, run);
                at += run;
                take -= run;
                continue;
            }
            const uint32_t room = static_cast<uint32_t>(kBufferFrames - render.frameCount);
            const uint32_t run = std::min({take, room, kMixChunk});
            if (render.mayWrap) {
                render.mixAndMeasure(render.channels, render.buffer + 2 * render.frameCount, render.over.data(), run);
                takeMeasure(render, at, run);
            } else {
                render.mix(render.channels, render.buffer + 2 * render.frameCount, run);
            }
            render.frameCount += static_cast<int32_t>(run);
            at += run;
            take -= run;
            if (render.frameCount == kBufferFrames) {
                render.buffer = render.sink.exchange(render.sink.context, render.buffer, kBufferFrames);
                if (render.buffer == nullptr) {
                    return false;
                }
                render.frameCount = 0;
            }
        }
        if (render.position == render.takeEnd) {
            render.takeStart += render.range.every;
            render.takeEnd += render.range.every;
        }
    }
    return render.position < render.range.end;
}

void stepEnvelopes(Envelope& envelope)
{
    for (uint8_t& position : envelope) {
        if (position != 254) {
            position = static_cast<uint8_t>(position + 2);
        }
    }
}

// An event wholly before the range, by arithmetic alone: its phases advance
// by increment × frames and its envelopes by the steps its ticks hold, which
// is what playing it tick by tick would leave. Seeking an hour in costs one
// step per event rather than one per envelope step.
void passOverEvent(RenderState& render, uint32_t ticks, int64_t frames, uint8_t decay)
{
    skipFrames(render.channels, frames);
    render.position += frames;
    if (render.decayCountdown == 0 || ticks < render.decayCountdown) {
        render.decayCountdown -= render.decayCountdown == 0 ? 0 : ticks;
        return;
    }
    const uint32_t after = ticks - render.decayCountdown;
    const uint32_t steps = 1 + after / decay;
    render.decayCountdown = decay - after % decay;
    for (uint8_t& position : render.envelope) {
        // An even position stops at 254; an odd one never meets it and wraps.
        const uint32_t moved = position + 2 * steps;
        position = (position & 1) == 0 ? static_cast<uint8_t>(std::min<uint32_t>(254, position == 254 ? 254 : moved))
                                       : static_cast<uint8_t>(moved);
    }
}

// Plays the events of the part whose header is at `header`. False on abort.
bool renderPart(RenderState& render, std::size_t header)
{
    const uint8_t* head = render.score.arena.bytes.data() + header;
    std::copy_n(head + PartHeader::kInstrument, kChannels, render.wave.begin());
    const uint8_t decay = head[PartHeader::kDecay];
    const uint32_t tickMultiplier = head[PartHeader::kTickMultiplier];
    const uint32_t framesPerTick = kTickTable[head[PartHeader::kTempo]];
    render.decayCountdown = decay;

    for (std::size_t at = loadLink(render.score.arena, header + PartHeader::kEvents);; at += kEventRecordBytes) {
        const uint8_t* event = render.score.arena.bytes.data() + at;
        if (event[EventRecord::kDuration] == 0) {
            return true;
        }
        if (render.limit.bounded && ++render.eventsSinceClock == 64) {
            render.eventsSinceClock = 0;
            if (std::chrono::steady_clock::now() >= render.limit.deadline) {
                render.outOfTime = true;
                return false;
            }
        }
        for (int k = 0; k < kChannels; ++k) {
            render.channels.increment[k] = uint32_t{render.tables.pitchTable[event[EventRecord::kPitch + k]]} << 16;
            if (event[EventRecord::kAttack + k] != 0) {
                render.envelope[k] = event[EventRecord::kAttack + k];
            }
        }
        uint32_t ticksLeft = event[EventRecord::kDuration] * tickMultiplier;
        const int64_t eventFrames = int64_t{ticksLeft} * framesPerTick;
        if (render.position + eventFrames <= render.takeStart) {
            passOverEvent(render, ticksLeft, eventFrames, decay);
            continue;
        }
        if (render.mutedVoices.bits != 0) {
            render.mutedChannels = channelsOf(render.score, at, render.mutedVoices);
        }
        selectLevels(render);

        // Nothing changes between envelope steps, so the ticks up to the next
        // step are rendered as one run.
        while (ticksLeft > 0) {
            const uint32_t ticks =
                render.decayCountdown == 0 ? ticksLeft : std::min(ticksLeft, render.decayCountdown);
            if (!produceFrames(render, ticks * framesPerTick)) {
                return false;
            }
            ticksLeft -= ticks;
            if (render.decayCountdown != 0) {
                render.decayCountdown -= ticks;
                if (render.decayCountdown == 0) {
                    render.decayCountdown = decay;
                    stepEnvelopes(render.envelope);
                    selectLevels(render);
                }
            }
        }
    }
}

// The part at `head` as the measuring pass played it before from the same
// envelopes, or nullptr. A part wholly before the range is passed over as any
// earlier pass left it; one to be measured only as a measured pass that met
// no wrap, from the same phases where its runs were measured.
const PlayedPart* playedBefore(const RenderState& render, const uint8_t* head, bool passingOver)
{
    const auto found = render.played.find(loadLink(render.score.arena, static_cast<std::size_t>(head - render.score.arena.bytes.data()) + PartHeader::kEvents));
    if (found == render.played.end()) {
        return nullptr;
    }
    for (const PlayedPart& part : found->second) {
        if (std::memcmp(part.head.data(), head + PartHeader::kEvents, part.head.size()) == 0 &&
            part.startEnvelope == render.envelope &&
            (passingOver || (part.measured && (!part.phasesMatter || part.startPhases == render.channels.phase)))) {
            return &part;
        }
    }
    return nullptr;
}

// Plays the part at `header` in a measuring pass: passed over as before when
// it starts as an earlier pass of it did (see playedBefore), else played and noted.
bool measurePart(RenderState& render, std::size_t header)
{
    if (render.range.every != 0) {
        return renderPart(render, header);
    }
    if (render.limit.bounded && std::chrono::steady_clock::now() >= render.limit.deadline) {
        render.outOfTime = true;
        return false;
    }
    const uint8_t* head = render.score.arena.bytes.data() + header;
    for (const bool passingOver : {true, false}) {
        const PlayedPart* before = playedBefore(render, head, passingOver);
        const int64_t end = before == nullptr ? 0 : render.position + before->frames;
        const bool fits = passingOver ? end <= render.takeStart
                                      : render.position >= render.takeStart && end <= render.range.end;
        if (before != nullptr && fits) {
            for (int k = 0; k < kChannels; ++k) {
                render.channels.phase[k] += before->phaseAdvance[k];
            }
            render.envelope = before->endEnvelope;
            render.position = end;
            return render.position < render.range.end;
        }
    }
    PlayedPart part;
    std::copy_n(head + PartHeader::kEvents, part.head.size(), part.head.begin());
    part.startEnvelope = render.envelope;
    part.startPhases = render.channels.phase;
    const int64_t start = render.position;
    const int64_t measured = render.measuredRuns;
    const int64_t wrapping = render.wrappingRuns;
    if (!renderPart(render, header)) {
        return false;
    }
    part.frames = render.position - start;
    part.measured = start >= render.takeStart;
    if ((!part.measured && render.position > render.takeStart) || render.wrappingRuns != wrapping) {
        return true;  // cut by the range's start, or its wraps are found again by playing it
    }
    part.phasesMatter = render.measuredRuns != measured;
    for (int k = 0; k < kChannels; ++k) {
        part.phaseAdvance[k] = render.channels.phase[k] - part.startPhases[k];
    }
    part.endEnvelope = render.envelope;
    std::vector<PlayedPart>& starts = render.played[loadLink(render.score.arena, header + PartHeader::kEvents)];
    if (starts.size() == kRememberedStarts) {
        starts.erase(starts.begin());  // the oldest start: a part that never starts the same way costs no search
    }
    starts.push_back(part);
    return true;
}

}  // namespace

Envelope renderScore(const CompiledScore& score, const SynthTables& tables, BufferExchange sink, FrameRange range,
                     VoiceMask muted)
{
    return renderScore(score, tables, sink, range, muted, MixMeter{});
}

Envelope renderScore(const CompiledScore& score, const SynthTables& tables, BufferExchange sink, FrameRange range,
                     VoiceMask muted, MixMeter meter)
{
    const MixPath path = fastestMixPath();
    RenderState render(score, tables, sink, range, muted, mixKernel(path));
    render.meter = meter;
    render.mixAndMeasure = mixMeasureKernel(path);
    render.buffer = sink.exchange(sink.context, nullptr, 0);
    if (render.buffer == nullptr) {
        return render.envelope;
    }

    std::size_t header = 0;
    bool going = true;
    do {
        going = renderPart(render, header);
        header = loadLink(score.arena, header + PartHeader::kNext);
    } while (going && header != 0);
    if (render.buffer == nullptr) {
        return render.envelope;  // stopped by the sink
    }

    uint8_t* last = sink.exchange(sink.context, render.buffer, render.frameCount);
    if (last != nullptr) {
        sink.exchange(sink.context, last, -1);
    }
    return render.envelope;
}

MeasuredStretch measureMix(const CompiledScore& score, const SynthTables& tables, FrameRange range, MixMeter meter,
                           MeasureLimit limit)
{
    const MixPath path = fastestMixPath();
    RenderState render(score, tables, BufferExchange{}, range, {}, mixKernel(path));
    render.meter = meter;
    render.measure = overflowKernel(path);
    render.framesWanted = false;
    render.limit = limit;
    std::size_t header = 0;
    bool going = true;
    do {
        going = measurePart(render, header);
        header = loadLink(score.arena, header + PartHeader::kNext);
    } while (going && header != 0);
    return {render.position, !render.outOfTime};
}
