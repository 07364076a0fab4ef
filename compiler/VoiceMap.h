#pragma once
// The synthesis channel that each score voice feeds, one row per choice of
// the two voices that sound on the left (channels 0 and 1).

#include <array>
#include <cstdint>

#include "compiler/CompilerState.h"

constexpr int kVoiceMapRows = 10;

using VoiceMap = std::array<std::array<uint8_t, kVoiceCount>, kVoiceMapRows>;

constexpr VoiceMap kVoiceMap{{
    {0, 1, 2, 3, 4},
    {0, 2, 1, 3, 4},
    {2, 0, 1, 3, 4},
    {0, 2, 3, 1, 4},
    {2, 0, 3, 1, 4},
    {2, 3, 0, 1, 4},
    {0, 2, 3, 4, 1},
    {2, 0, 3, 4, 1},
    {2, 3, 0, 4, 1},
    {2, 3, 4, 0, 1},
}};

// The channel of score voice `voice` under the row in force.
inline uint8_t channelOf(const CompilerState& state, int voice)
{
    return kVoiceMap[state.voiceMapRow][voice];
}
