#include "live/LiveDisplay.h"

#include <algorithm>
#include <chrono>
#include <sys/ioctl.h>
#include <unistd.h>

#include "score/ScoreShape.h"
#include "score/Timing.h"

namespace {

constexpr double kRedrawSeconds = 0.1;
constexpr int kMeterCells = 10;

std::string meter(char side, uint8_t peak)
{
    const int cells = (peak * kMeterCells + 127) / 128;
    return std::string(1, side) + "[" + std::string(static_cast<std::size_t>(cells), '#') +
           std::string(static_cast<std::size_t>(kMeterCells - cells), ' ') + "]";
}

int terminalColumns(int fd)
{
    winsize size{};
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

// The rows a line takes on a terminal `columns` wide: tabs to the next stop
// of eight, one column for each character of UTF-8.
int rowsOf(const std::string& line, int columns)
{
    int width = 0;
    for (const char c : line) {
        if (c == '\t') {
            width += 8 - width % 8;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++width;
        }
    }
    return std::max(1, (width + columns - 1) / columns);
}

void writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) {
            return;  // what is shown is a courtesy; a terminal that refuses it changes nothing
        }
        done += static_cast<std::size_t>(wrote);
    }
}

// The status fits in one row, so that drawing it in place never scrolls.
std::string fitted(const std::string& status, int columns)
{
    return status.substr(0, static_cast<std::size_t>(std::max(1, columns - 1)));
}

}  // namespace

std::string statusLine(const StatusView& view)
{
    std::string line = view.ended ? "ended  " : view.paused ? "paused " : "playing";
    line += " " + formatAudioTime(view.frame) + " / " + formatAudioTime(view.totalFrames);
    line += "  bar " + std::to_string(view.bar) + "/" + std::to_string(view.barCount);
    line += "  part " + std::to_string(view.part);
    if (view.partId != 0) {
        const char* hex = "0123456789ABCDEF";
        line += std::string(" P") + hex[view.partId >> 4] + hex[view.partId & 15];
    }
    line += "  " + meter('L', view.peak[0]) + " " + meter('R', view.peak[1]);
    if (view.looping) {
        line += "  loop";
    }
    return line;
}

double liveSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void drawStatus(LiveDisplay& display, const std::string& status, double nowSeconds)
{
    if (!display.terminal || status == display.status || nowSeconds - display.lastDraw < kRedrawSeconds) {
        return;
    }
    writeAll(display.fd, "\r" + fitted(status, terminalColumns(display.fd)) + "\x1b[K");
    display.status = status;
    display.lastDraw = nowSeconds;
}

void showReport(LiveDisplay& display, const std::string& report, const std::string& status, double nowSeconds)
{
    if (!display.terminal) {
        writeAll(display.fd, report);
        return;
    }
    const int columns = terminalColumns(display.fd);
    // Back to the first row of the old report, then everything below it goes.
    std::string bytes = "\r";
    if (display.reportRows > 0) {
        bytes += "\x1b[" + std::to_string(display.reportRows) + "A";
    }
    bytes += "\x1b[J" + report;
    display.reportRows = 0;
    for (std::size_t start = 0; start < report.size();) {
        const std::size_t end = report.find('\n', start);
        const std::size_t stop = end == std::string::npos ? report.size() : end;
        display.reportRows += rowsOf(report.substr(start, stop - start), columns);
        start = stop + 1;
    }
    bytes += fitted(status, columns);
    writeAll(display.fd, bytes);
    display.report = report;
    display.status = status;
    display.lastDraw = nowSeconds;
}

void endDisplay(LiveDisplay& display)
{
    if (display.terminal && display.lastDraw >= 0) {
        writeAll(display.fd, "\n");
    }
    display.lastDraw = -1;
}
