#include "synth/Renderer.h"

#include <algorithm>
#include <limits>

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

// What one call of renderScore works on, besides the frame loop's locals.
struct RenderState {
    const CompiledScore& score;
    const SynthTables& tables;
    Envelope envelope;
    BufferExchange sink;
    FrameRange range;
    int64_t position = 0;  // frames of the playback so far, handed over or passed over
    int64_t takeStart = 0;  // the frames from here to takeEnd are handed over
    int64_t takeEnd = 0;
    const ScaledWaves& scaled;  // the tables' own, made once for every render
    Channels channels;
    std::array<uint8_t, kChannels> wave{};  // the WaveTable number of each channel, per part
    uint32_t decayCountdown = 0;            // ticks to the next envelope step; 0 never steps
    uint8_t* buffer = nullptr;
    int32_t frameCount = 0;
    MixKernel mix;  // the frame loop: the fastest this CPU has, or a measuring one
    VoiceMask mutedVoices;
    uint8_t mutedChannels = 0;  // those of the event in progress, as bits
};

void selectLevels(RenderState& render)
{
    for (int k = 0; k < kChannels; ++k) {
        render.channels.level[k] = render.mutedChannels >> k & 1
                                       ? kSilence.data()
                                       : render.scaled[render.wave[k]][render.envelope[k]].data();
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
        render.position += take;
        frames -= take;
        while (take > 0) {
            const uint32_t room = static_cast<uint32_t>(kBufferFrames - render.frameCount);
            const uint32_t run = std::min({take, room, kMixChunk});
            render.mix(render.channels, render.buffer + 2 * render.frameCount, run);
            render.frameCount += static_cast<int32_t>(run);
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

}  // namespace

Envelope renderScore(const CompiledScore& score, const SynthTables& tables, BufferExchange sink, FrameRange range,
                     VoiceMask muted)
{
    return renderScore(score, tables, sink, range, muted, mixKernel(fastestMixPath()));
}

Envelope renderScore(const CompiledScore& score, const SynthTables& tables, BufferExchange sink, FrameRange range,
                     VoiceMask muted, MixKernel kernel)
{
    const int64_t takeEnd = range.every > 0 ? range.first + range.take : std::numeric_limits<int64_t>::max();
    RenderState render{score, tables, score.startEnvelope, sink, range, 0, range.first, takeEnd,
                       *tables.scaled, {}, {}, 0, nullptr, 0, kernel, muted, 0};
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
