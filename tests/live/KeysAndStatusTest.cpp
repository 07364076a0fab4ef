// What a key press means, and what the status line says.

#include <gtest/gtest.h>

#include "live/LiveDisplay.h"
#include "live/LiveKeys.h"

TEST(LiveKeys, EachPressIsReadWholeEvenWhenPressesArriveTogether)
{
    using K = LiveKey;
    const struct {
        std::string bytes;
        std::vector<LiveKey> keys;
    } cases[] = {
        {" ", {K::pause}},
        {"\x1b[D", {K::barBack}},
        {"\x1bOC", {K::barForward}},
        {"p", {K::partBack}},
        {"n", {K::partForward}},
        {"\x1b[H", {K::home}},
        {"\x1b[1~", {K::home}},
        {"\x1bOH", {K::home}},
        {"q", {K::quit}},
        {"\x1b", {K::quit}},
        {"\x1b[C\x1b[C", {K::barForward, K::barForward}},
        {"\x1b[A", {K::none}},        // up: nothing
        {"\x1b[5~ ", {K::none, K::pause}},  // page up, then space
        {"x\x1b", {K::none, K::quit}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(liveKeysOf(c.bytes), c.keys) << ::testing::PrintToString(c.bytes);
    }
}

TEST(LiveStatus, TimeBarPartAndMeters)
{
    StatusView view;
    view.frame = 22050 * 75 + 2205 * 3 + 100;  // 1:15.3
    view.totalFrames = 22050 * 600;
    view.bar = 12;
    view.barCount = 40;
    view.part = 3;
    view.partId = 0x1F;
    view.peak = {128, 13};
    EXPECT_EQ(statusLine(view), "playing 1:15.3 / 10:00.0  bar 12/40  part 3 P1F  L[##########] R[##        ]");
    view.paused = true;
    view.partId = 0;
    view.peak = {};
    view.looping = true;
    EXPECT_EQ(statusLine(view), "paused  1:15.3 / 10:00.0  bar 12/40  part 3  L[          ] R[          ]  loop");
}
