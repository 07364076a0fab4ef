#include "render/Progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr double kQuietSeconds = 0.5;
constexpr double kRedrawSeconds = 0.1;
constexpr int kBarWidth = 30;
constexpr int kNarrowestBar = 5;      // below this the bar says nothing; it goes, before the times do
constexpr int kUnknownColumns = 80;   // a terminal that does not say its width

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
    // Asked at each redraw, so that a window resized meanwhile is followed.
    bytes += progressLine(frames, progress.totalFrames, nowSeconds - progress.startSeconds, terminalColumns(progress.fd));
    writeAll(progress.fd, bytes);
    progress.drawn = true;
    progress.lastDrawSeconds = nowSeconds;
}

}  // namespace

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int terminalColumns(int fd)
{
    struct winsize size {};
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : kUnknownColumns;
}

std::string progressLine(int64_t frames, int64_t totalFrames, double elapsedSeconds, int columns)
{
    const int64_t shown = totalFrames > 0 ? std::min(frames, totalFrames) : 0;
    const int percent = totalFrames > 0 ? static_cast<int>(shown * 100 / totalFrames) : 0;
    char speed[32] = "   --";
    if (elapsedSeconds > 0) {
        std::snprintf(speed, sizeof speed, "%5.1f", static_cast<double>(frames) / kFramesPerSecond / elapsedSeconds);
    }
    char times[96];
    std::snprintf(times, sizeof times, "%9s / %9s", formatAudioTime(frames).c_str(), formatAudioTime(totalFrames).c_str());
    char tail[48];
    std::snprintf(tail, sizeof tail, " %3d%% %sx", percent, speed);

    // The line stays short of the last column, where a terminal would wrap
    // it and the carriage return would then redraw only its second half.
    const int room = std::max(columns - 1, 0);
    std::string head = "rendering ";
    const auto barRoom = [&] {
        return room - static_cast<int>(head.size() + std::char_traits<char>::length(times) +
                                       std::char_traits<char>::length(tail)) - 3;  // " [" and "]"
    };
    if (barRoom() < kNarrowestBar) {
        head.clear();
    }
    const int barWidth = std::min(kBarWidth, barRoom());
    std::string line = head + times;
    if (barWidth >= kNarrowestBar) {
        const int filled = totalFrames > 0 ? static_cast<int>(shown * barWidth / totalFrames) : 0;
        line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(barWidth - filled), '.') + "]";
    }
    line += tail;
    if (static_cast<int>(line.size()) > room) {
        line.resize(static_cast<std::size_t>(room));
    }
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
