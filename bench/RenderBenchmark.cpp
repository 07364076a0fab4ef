// How fast the renderer turns a compiled score into frames: a fixed score of
// five busy voices, about 70 seconds of sound, rendered into memory; and how
// fast each frame-loop kernel mixes the same score's runs, beside the loop the
// renderer had before the kernels.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "score/Timing.h"
#include "synth/DecayCurve.h"
#include "synth/FrameMix.h"
#include "synth/Renderer.h"
#include "testkit/ScoreFixture.h"

namespace {

// Lends three buffers in turn and discards what comes back, like a device
// that plays instantly.
struct DiscardSink {
    std::array<std::vector<uint8_t>, 3> buffers{std::vector<uint8_t>(kBufferBytes), std::vector<uint8_t>(kBufferBytes),
                                                std::vector<uint8_t>(kBufferBytes)};
    int next = 0;
    int64_t frames = 0;

    static uint8_t* onExchange(void* context, uint8_t*, int32_t frameCount)
    {
        auto& sink = *static_cast<DiscardSink*>(context);
        if (frameCount < 0) {
            return nullptr;
        }
        sink.frames += frameCount;
        uint8_t* buffer = sink.buffers[sink.next].data();
        sink.next = (sink.next + 1) % 3;
        return buffer;
    }
};

// Four parts of 100 eighth notes on all five channels, each voice on its own
// line through the scale, with the envelope stepping every 6 ticks.
std::vector<FixturePart> fiveVoiceParts()
{
    std::vector<FixturePart> parts(4);
    const std::array<std::array<uint8_t, 5>, 4> instruments{{{0, 1, 2, 3, 4}, {3, 3, 0, 1, 4}, {4, 2, 1, 0, 3}, {1, 0, 4, 2, 3}}};
    constexpr std::array<int, 7> kMajor{0, 2, 4, 5, 7, 9, 11};
    for (std::size_t n = 0; n < parts.size(); ++n) {
        FixturePart& part = parts[n];
        part.instrument = instruments[n];
        part.decay = 6;
        for (int e = 0; e < 100; ++e) {
            FixtureEvent event{12, {}, {}};
            for (int k = 0; k < 5; ++k) {
                const int step = (e * (k + 1) + 3 * k) % 14;
                event.pitch[k] = static_cast<uint8_t>(13 + 12 * k / 2 + kMajor[step % 7] + 12 * (step / 7));
                event.attack[k] = static_cast<uint8_t>(2 + 4 * ((e + k) % 5));
            }
            part.events.push_back(event);
        }
    }
    return parts;
}

CompiledScore fiveVoiceScore()
{
    return fixtureScore(fiveVoiceParts());
}

void renderFiveVoices(benchmark::State& state)
{
    SynthTables tables;
    buildTables(kBuiltinInstruments, tables);
    const CompiledScore score = fiveVoiceScore();
    DiscardSink sink;
    for (auto _ : state) {
        sink.frames = 0;
        renderScore(score, tables, BufferExchange{&sink, &DiscardSink::onExchange});
        benchmark::DoNotOptimize(sink.buffers[0].data());
        benchmark::ClobberMemory();
    }
    state.counters["frames"] = static_cast<double>(sink.frames);
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(sink.frames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(renderFiveVoices)->Unit(benchmark::kMillisecond);

// The frame loop as the renderer had it before the kernels: the yardstick.
[[gnu::noinline]] void mixFramesBefore(Channels& channels, uint8_t* out, uint32_t frames)
{
    const int8_t *w0 = channels.level[0], *w1 = channels.level[1];
    const uint32_t i0 = channels.increment[0], i1 = channels.increment[1];
    uint32_t p0 = channels.phase[0], p1 = channels.phase[1];
#pragma GCC unroll 4
    for (uint32_t f = 0; f < frames; ++f) {
        p0 += i0;
        p1 += i1;
        out[2 * f] = static_cast<uint8_t>((w0[p0 >> 24] + w1[p1 >> 24]) ^ 0x80);
    }
    channels.phase[0] = p0;
    channels.phase[1] = p1;

    const int8_t *w2 = channels.level[2], *w3 = channels.level[3], *w4 = channels.level[4];
    const uint32_t i2 = channels.increment[2], i3 = channels.increment[3], i4 = channels.increment[4];
    uint32_t p2 = channels.phase[2], p3 = channels.phase[3], p4 = channels.phase[4];
#pragma GCC unroll 4
    for (uint32_t f = 0; f < frames; ++f) {
        p2 += i2;
        p3 += i3;
        p4 += i4;
        out[2 * f + 1] = static_cast<uint8_t>((w2[p2 >> 24] + w3[p3 >> 24] + w4[p4 >> 24]) ^ 0x80);
    }
    channels.phase[2] = p2;
    channels.phase[3] = p3;
    channels.phase[4] = p4;
}

// One call of the frame loop as the renderer makes it for the score: the
// pitches and scaled waves in force, and the frames up to the next envelope
// step, the next event, the end of a buffer or 2,048 frames.
struct MixRun {
    std::array<uint32_t, kChannels> increment;
    std::array<const int8_t*, kChannels> level;
    uint32_t frames;
};

struct ScoreRuns {
    std::vector<std::array<int8_t, 256>> scaled;  // by wave × 256 + envelope position
    std::vector<MixRun> runs;
    int64_t frames = 0;
};

ScoreRuns fiveVoiceRuns()
{
    SynthTables tables;
    buildTables(kBuiltinInstruments, tables);
    ScoreRuns score;
    score.scaled.resize(5 * 256);
    for (int n = 0; n < 5; ++n) {
        for (int position = 0; position < 256; ++position) {
            for (int j = 0; j < 256; ++j) {
                score.scaled[n * 256 + position][j] =
                    static_cast<int8_t>((DecayCurve[position] * tables.waveTables[n][j]) >> 8);
            }
        }
    }
    std::array<uint8_t, 5> envelope{2, 2, 2, 2, 2};
    uint32_t bufferFill = 0;
    for (const FixturePart& part : fiveVoiceParts()) {
        const uint32_t framesPerTick = kTickTable[part.tempo];
        uint32_t countdown = part.decay;
        for (const FixtureEvent& event : part.events) {
            for (int k = 0; k < kChannels; ++k) {
                if (event.attack[k] != 0) {
                    envelope[k] = event.attack[k];
                }
            }
            uint32_t ticksLeft = uint32_t{event.duration} * part.tickMultiplier;
            while (ticksLeft > 0) {
                const uint32_t ticks = countdown == 0 ? ticksLeft : std::min(ticksLeft, countdown);
                MixRun run{};
                for (int k = 0; k < kChannels; ++k) {
                    run.increment[k] = uint32_t{tables.pitchTable[event.pitch[k]]} << 16;
                    run.level[k] = score.scaled[part.instrument[k] * 256 + envelope[k]].data();
                }
                for (uint32_t frames = ticks * framesPerTick; frames > 0;) {
                    run.frames = std::min({frames, 2048u, static_cast<uint32_t>(kBufferFrames) - bufferFill});
                    score.runs.push_back(run);
                    score.frames += run.frames;
                    bufferFill = (bufferFill + run.frames) % kBufferFrames;
                    frames -= run.frames;
                }
                ticksLeft -= ticks;
                if (countdown != 0) {
                    countdown -= ticks;
                    if (countdown == 0) {
                        countdown = part.decay;
                        for (uint8_t& position : envelope) {
                            position = position == 254 ? 254 : static_cast<uint8_t>(position + 2);
                        }
                    }
                }
            }
        }
    }
    return score;
}

// Mixes every run of the score with `mix` into one buffer, as the renderer
// fills its buffers in turn.
void mixScore(benchmark::State& state, MixKernel mix)
{
    const ScoreRuns score = fiveVoiceRuns();
    std::vector<uint8_t> buffer(kBufferBytes);
    for (auto _ : state) {
        Channels channels;
        uint32_t fill = 0;
        for (const MixRun& run : score.runs) {
            channels.increment = run.increment;
            channels.level = run.level;
            mix(channels, buffer.data() + 2 * fill, run.frames);
            fill = (fill + run.frames) % kBufferFrames;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(score.frames), benchmark::Counter::kIsIterationInvariantRate);
}

void mixScoreBefore(benchmark::State& state)
{
    mixScore(state, mixFramesBefore);
}
BENCHMARK(mixScoreBefore)->Unit(benchmark::kMillisecond);

void mixScoreWith(benchmark::State& state, MixPath path)
{
    if (!mixPathAvailable(path)) {
        state.SkipWithError("this CPU lacks the path");
        return;
    }
    mixScore(state, mixKernel(path));
}
BENCHMARK_CAPTURE(mixScoreWith, scalar, MixPath::Scalar)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mixScoreWith, sse41, MixPath::Sse41)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mixScoreWith, avx2, MixPath::Avx2)->Unit(benchmark::kMillisecond);

// The measuring kernels over the same runs: what the mix check pays where a
// side could wrap, beside the mix of the same path.
void measureScoreWith(benchmark::State& state, MixPath path)
{
    if (!mixPathAvailable(path)) {
        state.SkipWithError("this CPU lacks the path");
        return;
    }
    mixScore(state, overflowKernel(path));
}
BENCHMARK_CAPTURE(measureScoreWith, scalar, MixPath::Scalar)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(measureScoreWith, sse41, MixPath::Sse41)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(measureScoreWith, avx2, MixPath::Avx2)->Unit(benchmark::kMillisecond);

}  // namespace

// Every channel at one pitch for 2,048 frames a call: how each path's speed
// depends on the width of the table window that a pitch reads.
void mixOnePitch(benchmark::State& state, MixPath path)
{
    if (!mixPathAvailable(path)) {
        state.SkipWithError("this CPU lacks the path");
        return;
    }
    const MixKernel mix = mixKernel(path);
    const ScoreRuns score = fiveVoiceRuns();
    PitchTable pitch;
    buildPitchTable(pitch);
    Channels channels;
    for (int k = 0; k < kChannels; ++k) {
        channels.increment[k] = uint32_t{pitch[state.range(0)]} << 16;
        channels.level[k] = score.scaled[k * 256 + 2].data();
    }
    std::vector<uint8_t> buffer(2 * 2048);
    for (auto _ : state) {
        mix(channels, buffer.data(), 2048);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_second"] = benchmark::Counter(2048, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(mixOnePitch, scalar, MixPath::Scalar)->DenseRange(1, 88, 12);
BENCHMARK_CAPTURE(mixOnePitch, sse41, MixPath::Sse41)->DenseRange(1, 88, 12);
BENCHMARK_CAPTURE(mixOnePitch, avx2, MixPath::Avx2)->DenseRange(1, 88, 12);
