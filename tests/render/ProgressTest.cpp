// The progress bar: its text, when it is drawn at all, and its fit to the terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "render/Progress.h"

namespace {

// A redraw: back to the start of the line, then the line.
std::string redrawn(const std::string& line)
{
    std::string bytes = "\r";
    bytes += line;
    return bytes;
}

// What the bar wrote into a pipe standing in for the terminal.
std::string drained(int fd)
{
    std::string bytes;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) {
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

struct PipedProgress {
    int fds[2]{-1, -1};
    Progress progress;
    PipedProgress()
    {
        if (::pipe2(fds, O_NONBLOCK) != 0) {
            ADD_FAILURE() << "no pipe";
        }
        progress.enabled = true;
        progress.fd = fds[1];
        progress.totalFrames = 100 * kFramesPerSecond;
        progress.startSeconds = 1000.0;
    }
    ~PipedProgress()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

}  // namespace

TEST(Progress, AudioTimesAreMinutesSecondsAndTenthsThenHours)
{
    EXPECT_EQ(formatAudioTime(0), "0:00.0");
    EXPECT_EQ(formatAudioTime(kFramesPerSecond * 3 / 2), "0:01.5");
    EXPECT_EQ(formatAudioTime(kFramesPerSecond * 61 - 1), "1:00.9");
    // From an hour on the hours are counted apart, never as minutes past 59.
    EXPECT_EQ(formatAudioTime(int64_t{kFramesPerSecond} * 3600 - 1), "59:59.9");
    EXPECT_EQ(formatAudioTime(int64_t{kFramesPerSecond} * 3600), "1:00:00.0");
    EXPECT_EQ(formatAudioTime(int64_t{kFramesPerSecond} * 3725), "1:02:05.0");
    EXPECT_EQ(formatAudioTime(int64_t{kFramesPerSecond} * 103862 + kFramesPerSecond * 8 / 10), "28:51:02.8");
}

TEST(Progress, LineShowsRenderedTotalBarPercentAndSpeed)
{
    // A quarter of 100 s rendered in 0.5 s: 50 times real time.
    EXPECT_EQ(progressLine(25 * kFramesPerSecond, 100 * kFramesPerSecond, 0.5),
              "rendering    0:25.0 /    1:40.0 [#######.......................]  25%  50.0x");
    EXPECT_EQ(progressLine(100 * kFramesPerSecond, 100 * kFramesPerSecond, 2.0),
              "rendering    1:40.0 /    1:40.0 [##############################] 100%  50.0x");
    EXPECT_EQ(progressLine(0, 0, 0.0), "rendering    0:00.0 /    0:00.0 [..............................]   0%    --x");
}

TEST(Progress, QuietForHalfASecondThenAtMostTenTimesASecond)
{
    PipedProgress piped;
    Progress& progress = piped.progress;
    updateProgress(progress, kFramesPerSecond, 1000.4);
    EXPECT_EQ(drained(piped.fds[0]), "");
    updateProgress(progress, 50 * kFramesPerSecond, 1000.5);
    EXPECT_EQ(drained(piped.fds[0]), redrawn(progressLine(50 * kFramesPerSecond, 100 * kFramesPerSecond, 0.5)));
    updateProgress(progress, 51 * kFramesPerSecond, 1000.55);
    EXPECT_EQ(drained(piped.fds[0]), "");
    updateProgress(progress, 52 * kFramesPerSecond, 1000.65);
    EXPECT_NE(drained(piped.fds[0]), "");
    finishProgress(progress, 100 * kFramesPerSecond, 1001.0);
    EXPECT_EQ(drained(piped.fds[0]), redrawn(progressLine(100 * kFramesPerSecond, 100 * kFramesPerSecond, 1.0)) + "\n");
}

TEST(Progress, ShortOrDisabledRendersNeverDraw)
{
    PipedProgress shortRender;
    updateProgress(shortRender.progress, 100 * kFramesPerSecond, 1000.3);
    finishProgress(shortRender.progress, 100 * kFramesPerSecond, 1000.3);
    EXPECT_EQ(drained(shortRender.fds[0]), "");

    PipedProgress disabled;
    disabled.progress.enabled = false;
    updateProgress(disabled.progress, 50 * kFramesPerSecond, 1005.0);
    finishProgress(disabled.progress, 100 * kFramesPerSecond, 1006.0);
    EXPECT_EQ(drained(disabled.fds[0]), "");
}

TEST(Progress, TheLineFitsTheTerminalSoThatItRedrawsInPlace)
{
    // A terminal of its own, as narrow as asked, which the bar asks at each redraw.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    for (const unsigned short columns : {80, 60, 40, 24, 10}) {
        SCOPED_TRACE(columns);
        struct winsize size {};
        size.ws_col = columns;
        size.ws_row = 24;
        ASSERT_EQ(::ioctl(terminal, TIOCSWINSZ, &size), 0);
        EXPECT_EQ(terminalColumns(terminal), columns);
        Progress progress;
        progress.enabled = true;
        progress.fd = terminal;
        progress.totalFrames = int64_t{kFramesPerSecond} * 30 * 3600;  // 30 hours: the longest times
        progress.startSeconds = 1000.0;
        updateProgress(progress, progress.totalFrames / 3, 1000.5);
        updateProgress(progress, progress.totalFrames / 2, 1000.7);
        finishProgress(progress, progress.totalFrames, 1001.0);
        const std::string shown = drained(master);
        // Each redraw is one carriage return and a line short of the last column: nothing wraps.
        std::size_t lines = 0;
        for (std::size_t start = shown.find('\r'); start != std::string::npos; start = shown.find('\r', start + 1)) {
            const std::size_t end = shown.find_first_of("\r\n", start + 1);
            const std::string line = shown.substr(start + 1, end == std::string::npos ? end : end - start - 1);
            if (line.empty()) continue;  // the terminal's own \r before the final \n
            ++lines;
            EXPECT_LT(line.size(), columns) << line;
            if (columns >= 40) {
                EXPECT_NE(line.find(" / 30:00:00.0"), std::string::npos) << line;  // the times go last
            }
        }
        EXPECT_EQ(lines, 3u) << shown;
    }
    EXPECT_EQ(progressLine(kFramesPerSecond * 25, kFramesPerSecond * 100, 0.5, 60),
              "rendering    0:25.0 /    1:40.0 [###..........]  25%  50.0x");
    EXPECT_EQ(progressLine(kFramesPerSecond * 25, kFramesPerSecond * 100, 0.5, 40), "   0:25.0 /    1:40.0  25%  50.0x");
    ::close(terminal);
    ::close(master);
}
