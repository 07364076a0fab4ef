#pragma once
// The lines of the positions output: one JSON object each, as an editor
// reads them to follow the playback (see the manual's POSITIONS section).

#include <cstdint>
#include <string>

#include "score/CompiledScore.h"

// Where the sound at `frame` (of the whole score) stands: frame, seconds, bar,
// part, and the text of each voice's note that sounds there.
std::string positionEvent(const CompiledScore& score, int64_t frame);
std::string pauseEvent(bool paused, int64_t frame);
std::string reloadedEvent(int32_t bar);
std::string errorEvent(const std::string& message);
// `reason`: played, quit, stopped or error.
std::string endEvent(const std::string& reason);
