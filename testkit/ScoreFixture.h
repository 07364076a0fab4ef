#pragma once
// Compiled scores built by hand: a list of parts, each with its settings and
// events, laid out in a ScoreArena as the compiler lays them out.

#include <array>
#include <cstdint>
#include <vector>

#include "score/CompiledScore.h"

struct FixtureEvent {
    uint8_t duration;
    std::array<uint8_t, 5> pitch;
    std::array<uint8_t, 5> attack;
};

struct FixturePart {
    std::array<uint8_t, 5> instrument{3, 3, 3, 3, 3};
    uint8_t decay = 0;
    uint8_t tickMultiplier = 2;
    uint8_t tempo = 96;
    std::vector<FixtureEvent> events;
    int replayOf = -1;  // index of an earlier part whose events this one plays
};

// The list head (empty) at offset 0, then each part's header, events and terminator.
inline ScoreArena buildArena(const std::vector<FixturePart>& parts)
{
    ScoreArena arena;
    std::vector<uint8_t>& bytes = arena.bytes;
    std::vector<std::size_t> eventsAt;
    auto fillHeader = [&](std::size_t at, const FixturePart& part, std::size_t events) {
        storeLink(arena, at + PartHeader::kNext, 0);
        storeLink(arena, at + PartHeader::kEvents, static_cast<uint32_t>(events));
        for (int k = 0; k < 5; ++k) {
            bytes[at + PartHeader::kInstrument + k] = part.instrument[k];
        }
        bytes[at + PartHeader::kDecay] = part.decay;
        bytes[at + PartHeader::kTickMultiplier] = part.tickMultiplier;
        bytes[at + PartHeader::kTempo] = part.tempo;
    };
    fillHeader(0, FixturePart{}, kPartHeaderBytes);
    bytes[kPartHeaderBytes] = 0;
    std::size_t last = 0;
    std::size_t write = kPartHeaderBytes + kEventRecordBytes;
    for (const FixturePart& part : parts) {
        const std::size_t header = write;
        write += kPartHeaderBytes;
        std::size_t events = write;
        if (part.replayOf >= 0) {
            events = eventsAt[static_cast<std::size_t>(part.replayOf)];
        } else {
            reserveArena(arena, write + (part.events.size() + 1) * kEventRecordBytes);
            for (const FixtureEvent& event : part.events) {
                bytes[write + EventRecord::kDuration] = event.duration;
                for (int k = 0; k < 5; ++k) {
                    bytes[write + EventRecord::kPitch + k] = event.pitch[k];
                    bytes[write + EventRecord::kAttack + k] = event.attack[k];
                }
                write += kEventRecordBytes;
            }
            bytes[write] = 0;
            write += kEventRecordBytes;
        }
        eventsAt.push_back(events);
        fillHeader(header, part, events);
        storeLink(arena, last + PartHeader::kNext, static_cast<uint32_t>(header));
        last = header;
    }
    return arena;
}

// The parts as a compiled score that starts with `envelope`, for the renderer.
inline CompiledScore fixtureScore(const std::vector<FixturePart>& parts, Envelope envelope = {2, 2, 2, 2, 2})
{
    CompiledScore score;
    score.arena = buildArena(parts);
    score.startEnvelope = envelope;
    return score;
}
