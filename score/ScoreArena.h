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

// The layout is fixed by stored scores, whose sound depends on it byte for
// byte (a replay shares the events of its part by offset, and the 4-byte
// links cap the arena at 4 GiB). Read it by name through score/ScoreView.h:
//
//   offset  0  the list head: a part header that sounds nothing, whose
//              `next` links the first part
//   offset 20  the list head's events: a lone terminator (20 = one header)
//   offset 31  the implicit first part's header (20 + one 11-byte event)
//   offset 51  the implicit first part's events (31 + one header)
//
// and after them, in the order the text closes them, each further part's
// events with their terminator, then the header of the part after it. A
// part header is 20 bytes: `next` (4, little-endian), `events` (4), id,
// instrument by synthesis channel (5), decay, tick multiplier, tempo, and
// three bytes never written. An event is 11 bytes: duration in units (0 ends
// the part's events), then by synthesis channel the pitch index (5) and the
// envelope position it starts the channel at (5; 0 leaves it running).
namespace ScoreLayout {
constexpr std::size_t kListHead = 0;
constexpr std::size_t kListHeadEvents = kPartHeaderBytes;
constexpr std::size_t kFirstPartHeader = kListHeadEvents + kEventRecordBytes;
constexpr std::size_t kFirstPartEvents = kFirstPartHeader + kPartHeaderBytes;
}  // namespace ScoreLayout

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
    std::size_t openHeader = ScoreLayout::kFirstPartHeader;
    std::size_t eventWrite = ScoreLayout::kFirstPartEvents;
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
