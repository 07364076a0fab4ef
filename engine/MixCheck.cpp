#include "engine/MixCheck.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "compiler/Warnings.h"
#include "engine/ScoreSelection.h"
#include "synth/FrameMix.h"
#include "synth/Renderer.h"
#include "synth/SynthTables.h"

namespace {

// How one side wraps within one bar.
struct SideWrap {
    int64_t frames = 0;
    int peak = 0;  // the sum furthest outside -128..127
};

struct WrapSink {
    const CompiledScore& score;
    std::unique_ptr<uint8_t[]> buffer = std::make_unique<uint8_t[]>(kBufferBytes);
    int64_t frame = 0;      // frames handed over so far
    std::size_t place = 0;  // the place whose bar holds `frame`
    std::vector<std::pair<int32_t, std::array<SideWrap, 2>>> bars;  // bars that wrap, in order

    // The bar of `frame`: places come in playback order, so the search only moves on.
    int32_t barAt(int64_t at)
    {
        const auto& places = score.places;
        while (place + 1 < places.size() && places[place + 1].firstFrame <= at) {
            ++place;
        }
        return places.empty() ? 1 : places[place].bar;
    }

    void take(const uint8_t* bytes, int32_t frames)
    {
        for (int32_t f = 0; f < frames; ++f) {
            // Nearly every frame is in range: pass over four at a time while they are.
            uint64_t four = 0;
            while (f + 4 <= frames && (std::memcpy(&four, bytes + 2 * f, sizeof four), four == 0)) {
                f += 4;
            }
            if (f >= frames) {
                break;
            }
            for (int side = 0; side < 2; ++side) {
                const uint8_t over = bytes[2 * f + side];
                if (over == 0) {
                    continue;
                }
                const int32_t bar = barAt(frame + f);
                if (bars.empty() || bars.back().first != bar) {
                    bars.push_back({bar, {}});
                }
                SideWrap& wrap = bars.back().second[side];
                const int sum = over < 128 ? 127 + over : -128 - (over - 128);
                ++wrap.frames;
                if (std::abs(sum) > std::abs(wrap.peak)) {
                    wrap.peak = sum;
                }
            }
        }
        frame += frames;
    }

    static uint8_t* exchange(void* context, uint8_t* buffer, int32_t frames)
    {
        auto& sink = *static_cast<WrapSink*>(context);
        if (buffer != nullptr && frames > 0) {
            sink.take(buffer, frames);
        }
        return sink.buffer.get();
    }
};

// The place at which bar `bar` begins: the first one that carries its number.
TextMark barPlace(const CompiledScore& score, int32_t bar)
{
    const ScorePlace* place = firstPlaceOfBar(score, bar);
    return place == nullptr ? TextMark{1, 1} : TextMark{place->line, place->column};
}

}  // namespace

std::vector<ScoreWarning> findMixWraps(const CompiledScore& score)
{
    SynthTables tables;
    buildTables(score.instruments, tables);
    // Stretches measured at once on every core, each as the whole render has it.
    const int64_t stretches = std::clamp<int64_t>(score.totalFrames / (int64_t{kBufferFrames} * 64), 1,
                                                  std::max(1u, std::thread::hardware_concurrency()));
    const int64_t length = (score.totalFrames + stretches - 1) / stretches;
    std::vector<std::unique_ptr<WrapSink>> sinks;
    std::vector<std::thread> threads;
    for (int64_t n = 0; n < stretches; ++n) {
        sinks.push_back(std::make_unique<WrapSink>(WrapSink{score, std::make_unique<uint8_t[]>(kBufferBytes), n * length, 0, {}}));
        const FrameRange range{n * length, std::min(score.totalFrames, (n + 1) * length)};
        auto measure = [&tables, &score, range, sink = sinks.back().get()] {
            renderScore(score, tables, BufferExchange{sink, &WrapSink::exchange}, range, {}, mixOverflow);
        };
        try {
            threads.emplace_back(measure);
        } catch (const std::system_error&) {
            measure();  // no thread to be had (a limit of memory or of processes): measure it here
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // A bar cut by the edge of a stretch is one bar again.
    WrapSink sink{score, nullptr, 0, 0, {}};
    for (const auto& part : sinks) {
        for (const auto& [bar, sides] : part->bars) {
            if (sink.bars.empty() || sink.bars.back().first != bar) {
                sink.bars.push_back({bar, sides});
                continue;
            }
            for (int side = 0; side < 2; ++side) {
                SideWrap& into = sink.bars.back().second[side];
                into.frames += sides[side].frames;
                if (std::abs(sides[side].peak) > std::abs(into.peak)) {
                    into.peak = sides[side].peak;
                }
            }
        }
    }

    // Consecutive bars in which a side wraps make one warning.
    std::vector<ScoreWarning> warnings;
    for (int side = 0; side < 2; ++side) {
        std::size_t open = SIZE_MAX;  // the warning of the run in progress
        for (const auto& [bar, sides] : sink.bars) {
            const SideWrap& wrap = sides[side];
            if (wrap.frames == 0) {
                continue;
            }
            if (open != SIZE_MAX && std::get<MixWrap>(warnings[open].facts).lastBar + 1 == bar) {
                auto& run = std::get<MixWrap>(warnings[open].facts);
                run.lastBar = bar;
                run.wrappedFrames += wrap.frames;
                if (std::abs(wrap.peak) > std::abs(run.peakSum)) {
                    run.peakSum = wrap.peak;
                }
                continue;
            }
            open = warnings.size();
            warnings.push_back({barPlace(score, bar), MixWrap{bar, bar, static_cast<MixSide>(side), wrap.peak, wrap.frames}, {}});
        }
    }
    return warnings;
}

std::vector<ScoreWarning> warningsWithMixWraps(const CompiledScore& score)
{
    std::vector<ScoreWarning> warnings = score.warnings;
    const std::vector<ScoreWarning> wraps = findMixWraps(score);
    warnings.insert(warnings.end(), wraps.begin(), wraps.end());
    return sortedWarnings(std::move(warnings));
}
