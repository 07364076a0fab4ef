#pragma once
// The compiled score as one value: what compilation returns and everything
// after it reads. The renderer needs nothing else; the map of places lets a
// front end name a moment of the music by its part or bar.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "score/Diagnostic.h"
#include "score/InstrumentDef.h"
#include "score/NoteOrigins.h"
#include "score/PlaceMap.h"
#include "score/ScoreArena.h"
#include "score/ScoreShape.h"

// Envelope positions by synthesis channel.
using Envelope = std::array<uint8_t, kChannels>;

// The synthesis channel that each score voice feeds, by voice.
using VoiceChannels = std::array<uint8_t, kVoiceCount>;

// Score voices as bits, V1 the lowest: a type of its own, never taken for a count.
struct VoiceMask {
    uint8_t bits = 0;

    bool has(int voice) const { return (bits >> voice & 1) != 0; }
    bool operator==(const VoiceMask&) const = default;
};
constexpr VoiceMask kAllVoices{(1u << kVoiceCount) - 1};

// Every voice but `voice` (0 for V1).
constexpr VoiceMask allVoicesBut(int voice)
{
    return {static_cast<uint8_t>(kAllVoices.bits & ~(1u << voice))};
}

// The voice map row under which a run of events was merged: the events from
// `firstEvent` (an arena offset) up to the next run's sit on these channels.
// The row can change at any bar line, and a replay plays its events as they
// were merged, so a part's header row does not tell where its voices are.
struct VoiceRouting {
    std::size_t firstEvent;
    VoiceChannels channelOf;
};

struct CompiledScore {
    ScoreArena arena;
    InstrumentDefs instruments = kBuiltinInstruments;  // as the J commands left them
    // The renderer's starting envelope by channel. It takes the compiler's
    // attack levels by voice as they stand at the end of the text, voice k
    // for channel k whatever the voice map: stored scores sound that way.
    Envelope startEnvelope{};
    PlaceMap places;
    int64_t totalFrames = 0;
    int32_t barCount = 0;  // bars that last at least one frame
    std::vector<VoiceRouting> routing;  // in arena order; none: each voice on its own channel
    std::vector<ScoreWarning> warnings;  // what compiled but may not play as meant, in order of place
    NoteOrigins origins;  // where each event's sounding notes stand in the text
};

// The channels that the voices in `voices` feed at the event at arena offset `event`, as bits.
inline uint8_t channelsOf(const CompiledScore& score, std::size_t event, VoiceMask voices)
{
    auto run = std::upper_bound(score.routing.begin(), score.routing.end(), event,
                                [](std::size_t at, const VoiceRouting& r) { return at < r.firstEvent; });
    uint8_t channels = 0;
    for (int v = 0; v < kVoiceCount; ++v) {
        if (voices.has(v)) {
            channels |= static_cast<uint8_t>(1u << (run == score.routing.begin() ? v : std::prev(run)->channelOf[v]));
        }
    }
    return channels;
}
