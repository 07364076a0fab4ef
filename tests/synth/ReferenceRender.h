/*
 * Walks the arena's linked parts, turns events into ticks and ticks into frames, and gathers two
 * bytes a frame. Phases and increments live outside the part loop, so the sound runs on from part
 * to part, while wave tables and the decay countdown are set afresh at each header. The caller's
 * envelope supplies the starting positions and receives the final ones.
 */
#pragma once
// The frame formula taken one frame and one channel at a time, as plainly as
// it can be written: the yardstick for the renderer's fast loop.

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "score/CompiledScore.h"
#include "score/Timing.h"
#include "synth/DecayCurve.h"
#include "synth/SynthTables.h"

// Rounds down, not toward zero: at factor 255 a sample of 40 gives 39, but -40 gives -40.
inline int scaled(int sample, int position)
{
    return static_cast<int>(std::floor(DecayCurve[position] * sample / 256.0));
}

// Every frame of `arena` in order, left byte first; leaves `envelope` as the
// renderer must leave it. `sums`, when given, sees each frame's left and
// right sums before they wrap.
inline std::vector<uint8_t> referenceRender(const ScoreArena& arena, const SynthTables& tables, Envelope& envelope,
                                            const std::function<void(int, int)>& sums = {})
{
    std::vector<uint8_t> out;
    std::array<uint16_t, 5> phase{};
    std::array<uint16_t, 5> increment{};
    std::size_t header = 0;
    do {
        const uint8_t* head = arena.bytes.data() + header;
        std::array<const WaveTable*, 5> wave{};
        for (int k = 0; k < 5; ++k) {
            wave[k] = &tables.waveTables[head[PartHeader::kInstrument + k]];
        }
        const uint8_t decay = head[PartHeader::kDecay];
        uint8_t countdown = decay;
        for (std::size_t at = loadLink(arena, header + PartHeader::kEvents); arena.bytes[at] != 0;
             at += kEventRecordBytes) {
            const uint8_t* event = arena.bytes.data() + at;
            for (int k = 0; k < 5; ++k) {
                increment[k] = tables.pitchTable[event[EventRecord::kPitch + k]];
                // A zero attack byte leaves the position where earlier decay brought it.
                if (event[EventRecord::kAttack + k] != 0) {
                    envelope[k] = event[EventRecord::kAttack + k];
                }
            }
            const int ticks = event[EventRecord::kDuration] * head[PartHeader::kTickMultiplier];
            for (int tick = 0; tick < ticks; ++tick) {
                for (int f = 0; f < kTickTable[head[PartHeader::kTempo]]; ++f) {
                    std::array<int, 5> c{};
                    for (int k = 0; k < 5; ++k) {
                        // The phase moves before the sample is read, so a first frame at increment
                        // 1308 reads sample 5, not 0.
                        phase[k] = static_cast<uint16_t>((phase[k] + increment[k]) % 65536);
                        c[k] = scaled((*wave[k])[phase[k] / 256], envelope[k]);
                    }
                    if (sums) {
                        sums(c[0] + c[1], c[2] + c[3] + c[4]);
                    }
                    // Wraps the sum to a byte before centring it on 128: 100 + 100 gives 200, then
                    // 328 - 256 = 72.
                    const int left = (c[0] + c[1]) & 0xFF;
                    const int right = (c[2] + c[3] + c[4]) & 0xFF;
                    out.push_back(static_cast<uint8_t>((left + 128) % 256));
                    out.push_back(static_cast<uint8_t>((right + 128) % 256));
                }
                // Decay 0 keeps the countdown at 0, so the envelope never steps.
                if (countdown != 0 && --countdown == 0) {
                    countdown = decay;
                    for (uint8_t& position : envelope) {
                        position = position == 254 ? 254 : static_cast<uint8_t>(position + 2);
                    }
                }
            }
        }
        // Offset 0 is the first part, so a zero link can mark the end.
        header = loadLink(arena, header + PartHeader::kNext);
    } while (header != 0);
    return out;
}
