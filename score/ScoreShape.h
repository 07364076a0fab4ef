#pragma once
// The fixed shape of every compiled score: five voices on five synthesis
// channels, and the pitch indexes the events may hold.

#include <cstdint>

constexpr int kChannels = 5;
constexpr int kVoiceCount = kChannels;  // score voices V1..V5, one per channel

// Pitch index 0 is silence, 1..72 semitones, 73..88 the sixteen fixed rates.
constexpr uint8_t kFirstFixedRate = 73;
constexpr int kPitchIndexes = 89;

// Instruments A..E, which every part places on its channels.
constexpr int kInstruments = 5;

constexpr int32_t kFramesPerSecond = 22050;
