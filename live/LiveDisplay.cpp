#include "live/LiveDisplay.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <sys/ioctl.h>
#include <unistd.h>

#include "score/ScoreShape.h"
#include "score/Timing.h"

namespace {

constexpr double kRedrawSeconds = 0.1;

// The peak in decibels below full scale (128 away from the zero line).
std::string meter(char side, uint8_t peak, bool wraps)
{
    std::string shown(1, side);
    if (peak == 0) {
        shown += "  -inf dB";
    } else {
        const long decibels = std::lround(20.0 * std::log10(peak / 128.0));
        std::string number = std::to_string(decibels);
        shown += std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') + " " + number + " dB";
    }
    return shown + (wraps ? " WRAPS" : "");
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

int rowsOfReport(const std::string& report, int columns)
{
    int rows = 0;
    for (std::size_t start = 0; start < report.size();) {
        const std::size_t end = report.find('\n', start);
        const std::size_t stop = end == std::string::npos ? report.size() : end;
        rows += rowsOf(report.substr(start, stop - start), columns);
        start = stop + 1;
    }
    return rows;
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
    if (view.waiting) {
        return "waiting for a score that compiles" + (view.notice.empty() ? std::string() : "  " + view.notice);
    }
    std::string line = view.ended ? "ended  " : view.paused ? "paused " : "playing";
    line += " " + formatAudioTime(view.frame) + " / " + formatAudioTime(view.totalFrames);
    line += "  bar " + std::to_string(view.bar) + "/" + std::to_string(view.barCount);
    if (view.line > 0) {
        line += " at " + std::to_string(view.line) + ":" + std::to_string(view.column);
    }
    if (!view.part.empty()) {
        line += "  " + view.part;
    }
    line += "  " + meter('L', view.peak[0], view.wraps[0]) + "  " + meter('R', view.peak[1], view.wraps[1]);
    if (view.solo != 0) {
        line += "  solo " + std::to_string(view.solo);
    } else if (view.muted != 0) {
        line += "  muted";
        for (int voice = 0; voice < 5; ++voice) {
            if ((view.muted >> voice & 1) != 0) {
                line += " " + std::to_string(voice + 1);
            }
        }
    }
    if (view.tempoPercent != 100) {
        line += "  tempo " + std::to_string(view.tempoPercent) + "%";
    }
    if (view.looping) {
        line += "  loop";
    }
    if (!view.notice.empty()) {
        line += "  " + view.notice;
    }
    return line;
}

std::string finalLine(const StatusView& view, const std::string& reason)
{
    const std::string how = reason == "played"  ? "played to the end"
                            : reason == "stopped" ? "stopped"
                            : reason == "error"   ? "ended by an error"
                                                  : "quit";
    if (view.waiting) {
        return how + " before any score compiled";
    }
    return how + " at " + formatAudioTime(view.frame) + " / " + formatAudioTime(view.totalFrames) + "  bar " +
           std::to_string(view.bar) + "/" + std::to_string(view.barCount);
}

double liveSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void drawStatus(LiveDisplay& display, const std::string& status, double nowSeconds, bool now)
{
    if (!display.terminal || status == display.status || (!now && nowSeconds - display.lastDraw < kRedrawSeconds)) {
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
    // After a resize the terminal may have wrapped the old lines again to the
    // new width or left them as they were: of the two counts the smaller is
    // surely within the report, so nothing above it is ever erased.
    int rows = rowsOfReport(display.report, display.columns);
    if (columns != display.columns) {
        rows = std::min(rows, rowsOfReport(display.report, columns));
    }
    std::string bytes = "\r";
    if (rows > 0) {
        bytes += "\x1b[" + std::to_string(rows) + "A";
    }
    bytes += "\x1b[J" + report;
    bytes += fitted(status, columns);
    writeAll(display.fd, bytes);
    display.report = report;
    display.columns = columns;
    display.status = status;
    display.lastDraw = nowSeconds;
}

void endDisplay(LiveDisplay& display, const std::string& last)
{
    if (display.terminal && display.lastDraw >= 0) {
        writeAll(display.fd, "\r" + fitted(last.empty() ? display.status : last, terminalColumns(display.fd)) + "\x1b[K\n");
    }
    display.lastDraw = -1;
}
