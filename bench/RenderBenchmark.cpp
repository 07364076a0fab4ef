// How fast the renderer turns a compiled score into frames: a fixed score of
// five busy voices, about 70 seconds of sound, rendered into memory.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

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
CompiledScore fiveVoiceScore()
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
    return fixtureScore(parts);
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

}  // namespace
