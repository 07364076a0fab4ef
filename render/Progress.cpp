#include "render/Progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr double kQuietSeconds = 0.5;
constexpr double kRedrawSeconds = 0.1;
constexpr int kBarWidth = 30;

void writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) {
            return;  // the bar is a courtesy; a terminal that refuses it changes nothing
        }
        done += static_cast<std::size_t>(wrote);
    }
}

void draw(Progress& progress, int64_t frames, double nowSeconds)
{
    std::string bytes = "\r";
    bytes += progressLine(frames, progress.totalFrames, nowSeconds - progress.startSeconds);
    writeAll(progress.fd, bytes);
    progress.drawn = true;
    progress.lastDrawSeconds = nowSeconds;
}

}  // namespace

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string progressLine(int64_t frames, int64_t totalFrames, double elapsedSeconds)
{
    const int64_t shown = totalFrames > 0 ? std::min(frames, totalFrames) : 0;
    const int filled = totalFrames > 0 ? static_cast<int>(shown * kBarWidth / totalFrames) : 0;
    const int percent = totalFrames > 0 ? static_cast<int>(shown * 100 / totalFrames) : 0;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
    char speed[32] = "   --";
    if (elapsedSeconds > 0) {
        std::snprintf(speed, sizeof speed, "%5.1f", static_cast<double>(frames) / kFramesPerSecond / elapsedSeconds);
    }
    char line[160];
    std::snprintf(line, sizeof line, "rendering %9s / %9s [%s] %3d%% %sx", formatAudioTime(frames).c_str(),
                  formatAudioTime(totalFrames).c_str(), bar.c_str(), percent, speed);
    return line;
}

void updateProgress(Progress& progress, int64_t frames, double nowSeconds)
{
    if (!progress.enabled || nowSeconds - progress.startSeconds < kQuietSeconds) {
        return;
    }
    if (!progress.drawn || nowSeconds - progress.lastDrawSeconds >= kRedrawSeconds) {
        draw(progress, frames, nowSeconds);
    }
}

void finishProgress(Progress& progress, int64_t frames, double nowSeconds)
{
    if (progress.enabled && progress.drawn) {
        draw(progress, frames, nowSeconds);
        writeAll(progress.fd, "\n");
    }
}
