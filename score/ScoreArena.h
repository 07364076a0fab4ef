#pragma once
// The compiled score: a linked list of parts, packed byte by byte in one
// region. Positions are offsets from the arena's start, so the region can grow
// without moving anything; a link of 0 means none (the list head at offset 0
// is never the target of a link).

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::size_t kArenaInitialBytes = 98304;
constexpr std::size_t kPartHeaderBytes = 20;
constexpr std::size_t kEventRecordBytes = 11;

// PartHeader field offsets; `next` and `events` are 4-byte little-endian offsets.
namespace PartHeader {
constexpr std::size_t kNext = 0;
constexpr std::size_t kEvents = 4;
constexpr std::size_t kId = 8;
constexpr std::size_t kInstrument = 9;  // 5 bytes, by synthesis channel
constexpr std::size_t kDecay = 14;
constexpr std::size_t kTickMultiplier = 15;
constexpr std::size_t kTempo = 16;
}  // namespace PartHeader

// EventRecord field offsets.
namespace EventRecord {
constexpr std::size_t kDuration = 0;  // 0 marks the terminator
constexpr std::size_t kPitch = 1;     // 5 bytes, by synthesis channel
constexpr std::size_t kAttack = 6;    // 5 bytes, by synthesis channel
}  // namespace EventRecord

struct ScoreArena {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kArenaInitialBytes);  // zero-filled
    std::size_t lastHeader = 0;
    std::size_t openHeader = 31;
    std::size_t eventWrite = 51;
};

// Grows the arena, zero-filled, so that positions below `limit` exist.
inline void reserveArena(ScoreArena& arena, std::size_t limit)
{
    if (limit > arena.bytes.size()) {
        std::size_t size = arena.bytes.size();
        while (size < limit) {
            size *= 2;
        }
        arena.bytes.resize(size);
    }
}

inline uint32_t loadLink(const ScoreArena& arena, std::size_t position)
{
    const uint8_t* p = arena.bytes.data() + position;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline void storeLink(ScoreArena& arena, std::size_t position, uint32_t value)
{
    uint8_t* p = arena.bytes.data() + position;
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}
