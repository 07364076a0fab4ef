/*
 * Reduces a frame count to whole tenths of a second, then splits that one integer into the printed
 * fields.
 */
#include "score/Timing.h"

#include <cstdio>

#include "score/ScoreShape.h"

std::string formatAudioTime(int64_t frames)
{
    // Multiplying before dividing keeps the tenths: 33075 frames give 15, printed as 0:01.5.
    const int64_t tenths = frames * 10 / kFramesPerSecond;
    constexpr int64_t kTenthsPerHour = 36000;
    char text[48];
    if (tenths < kTenthsPerHour) {
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                      static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    } else {
        // Minutes now wrap at 60, so 36000 tenths print as 1:00:00.0.
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", static_cast<long long>(tenths / kTenthsPerHour),
                      static_cast<long long>(tenths / 600 % 60), static_cast<long long>(tenths / 10 % 60),
                      static_cast<long long>(tenths % 10));
    }
    return text;
}
