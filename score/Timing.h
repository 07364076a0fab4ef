#pragma once
// How long the events of a compiled score last in frames: the arithmetic that
// the renderer plays and that the map of places, lengths and seeking share.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "score/ScoreArena.h"

using TickTable = std::array<uint8_t, 128>;

// Frames per tick by tempo, 128 rows; no row is 0.
constexpr TickTable kTickTable = [] {
    TickTable table{};
    std::size_t t = 0;
    for (uint32_t step = 0; step < 128 * 430; step += 430) {
        const auto frames = static_cast<uint8_t>(step / 256);
        table[t++] = frames == 0 ? 1 : frames;
    }
    return table;
}();

// Frames per duration unit in the part whose header starts at `header`.
inline uint32_t framesPerUnit(const ScoreArena& arena, std::size_t header)
{
    const uint8_t* head = arena.bytes.data() + header;
    return uint32_t{head[PartHeader::kTickMultiplier]} * kTickTable[head[PartHeader::kTempo]];
}

// A moment of the playback as minutes, seconds and tenths, "m:ss.s", and
// from an hour on as "h:mm:ss.s"; cut (not rounded) to the tenth so that it
// never shows a second of 60.
std::string formatAudioTime(int64_t frames);
