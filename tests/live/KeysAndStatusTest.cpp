// What a key press means, however the terminal's bytes arrive, and what the
// status line and the final line say.

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "live/LiveDisplay.h"
#include "live/LiveKeys.h"

TEST(LiveKeys, EachPressIsReadWholeWhetherPressesArriveTogetherOrSplit)
{
    using K = LiveKey;
    const struct {
        std::vector<std::string> reads;  // what each read of the terminal gave
        std::vector<KeyPress> keys;      // every press, once the reads are in
        bool waitedOut;                  // the rest of a sequence did not come
    } cases[] = {
        {{" "}, {{K::pause}}, false},
        {{"\x1b[D"}, {{K::barBack}}, false},
        {{"\x1bOC"}, {{K::barForward}}, false},
        {{"p", "n"}, {{K::partBack}, {K::partForward}}, false},
        {{"\x1b[H"}, {{K::home}}, false},
        {{"\x1b[1~"}, {{K::home}}, false},
        {{"q"}, {{K::quit}}, false},
        {{"\x1b[C\x1b[C"}, {{K::barForward}, {K::barForward}}, false},
        {{"\x1b", "[C"}, {{K::barForward}}, false},       // an arrow split across reads
        {{"\x1b["}, {}, true},                           // its rest never came: dropped
        {{"\x1b"}, {{K::quit}}, true},                   // a lone Esc, once the wait is over
        {{"\x1bn"}, {{K::none}}, false},                 // Alt+n is not n, and does not quit
        {{"\x1b[A"}, {{K::none}}, false},                // up: nothing
        {{"\x1b[5~ "}, {{K::none}, {K::pause}}, false},  // page up, then space
        {{"13"}, {{K::voice, 1}, {K::voice, 3}}, false},
        {{"s0"}, {{K::solo}, {K::digit, 0}}, false},
        {{"g12\r"}, {{K::goToBar}, {K::voice, 1}, {K::voice, 2}, {K::enter}}, false},
        {{"[]?wf"}, {{K::loopStart}, {K::loopEnd}, {K::help}, {K::warnings}, {K::stay}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.reads));
        KeyReader reader;
        std::vector<KeyPress> keys;
        for (const std::string& bytes : c.reads) {
            const std::vector<KeyPress> read = readKeys(reader, bytes);
            keys.insert(keys.end(), read.begin(), read.end());
        }
        EXPECT_EQ(reader.pending.empty(), !c.waitedOut);
        const std::vector<KeyPress> late = keysAfterWait(reader);
        keys.insert(keys.end(), late.begin(), late.end());
        EXPECT_EQ(keys, c.keys);
    }
}

TEST(LiveStatus, TimeBarPlacePartMetersInDecibelsAndTheWrapMark)
{
    StatusView view;
    view.frame = 22050 * 75 + 2205 * 3 + 100;  // 1:15.3
    view.totalFrames = 22050 * 600;
    view.bar = 12;
    view.barCount = 40;
    view.line = 31;
    view.column = 9;
    view.part = "R1F (replay of P1F)";
    view.peak = {128, 13};
    EXPECT_EQ(statusLine(view), "playing 1:15.3 / 10:00.0  bar 12/40 at 31:9  R1F (replay of P1F)  L    0 dB  R  -20 dB");
    view.paused = true;
    view.part.clear();
    view.peak = {64, 0};
    view.wraps = {false, true};
    view.looping = true;
    view.muted = 0b10010;
    EXPECT_EQ(statusLine(view),
              "paused  1:15.3 / 10:00.0  bar 12/40 at 31:9  L   -6 dB  R  -inf dB WRAPS  muted 2 5  loop");
    EXPECT_EQ(finalLine(view, "quit"), "quit at 1:15.3 / 10:00.0  bar 12/40");
    EXPECT_EQ(finalLine(view, "played"), "played to the end at 1:15.3 / 10:00.0  bar 12/40");
    view.waiting = true;
    EXPECT_EQ(finalLine(view, "quit"), "quit before any score compiled");
}

// The report above the status line is redrawn in place: the cursor goes up
// the rows the old report took, and after a resize never more than the rows
// it surely still takes, wrapped again to the new width or not.
TEST(LiveDisplay, AReportIsReplacedInPlaceAndAResizeNeverErasesAboveIt)
{
    int master = -1;
    int terminal = -1;
    winsize size{};
    size.ws_col = 40;
    size.ws_row = 24;
    ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, &size), 0);
    LiveDisplay display;
    display.terminal = true;
    display.fd = terminal;
    const auto drawn = [&] {
        std::string bytes(65536, '\0');
        const ssize_t got = ::read(master, bytes.data(), bytes.size());
        return got > 0 ? bytes.substr(0, static_cast<std::size_t>(got)) : std::string();
    };
    const std::string longLine(60, 'x');  // two rows at 40 columns, one at 80
    showReport(display, longLine + "\nshort\n", "status", 0);
    EXPECT_EQ(drawn(), "\r\x1b[J" + longLine + "\r\nshort\r\nstatus");
    showReport(display, "next\n", "status", 1);
    EXPECT_EQ(drawn(), "\r\x1b[3A\x1b[Jnext\r\nstatus");
    showReport(display, longLine + "\n", "status", 2);
    drawn();
    size.ws_col = 80;  // wider: the long line may now take one row
    ASSERT_EQ(::ioctl(terminal, TIOCSWINSZ, &size), 0);
    showReport(display, "after\n", "status", 3);
    EXPECT_EQ(drawn(), "\r\x1b[1A\x1b[Jafter\r\nstatus");
    ::close(master);
    ::close(terminal);
}
