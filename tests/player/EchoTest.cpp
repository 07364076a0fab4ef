/*
 * Passes raw file bytes through makeScoreText and echoBytes and checks the exact console bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/Console.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& s)
{
    return {s.begin(), s.end()};
}

}  // namespace

TEST(Echo, ShowsUpToTheEighthLineFeedAsCrLf)
{
    // The literals below break after \xFF because D is a hex digit and would join the escape.
    const struct {
        const char* name;
        std::string loaded;  // the file as it arrives
        // Text with seven line feeds gains two CR LF; with ten it is cut at the eighth and gains
        // one.
        std::string echo;
    } cases[] = {
        {"empty file", "", "\r\n\r\n"},
        {"no final line feed", "Q1", "Q1\r\n\r\n"},
        {"lone CR, tab and 0xFF go out unchanged", "A\rB\tC\xFF" "D\n", "A\rB\tC\xFF" "D\r\n\r\n\r\n"},
        {"exactly seven lines", "1\n2\n3\n4\n5\n6\n7\n", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n\r\n\r\n"},
        {"more than eight lines", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(echoBytes(makeScoreText(bytesOf(c.loaded))), c.echo);
    }
}
