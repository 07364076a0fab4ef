#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "failure/Failure.h"
#include "engine/ScoreLoader.h"
#include "tests/support/ProgramRun.h"

namespace {

std::string loadedText(const ScoreText& score)
{
    return {score.text.begin(), score.text.end()};
}

int loadExitCode(const std::string& path)
{
    try {
        loadScore(path);
        return 0;
    } catch (const ExitRequest& request) {
        return request.code;
    }
}

}  // namespace

TEST(ScoreLoader, LoadsTheTextModeBytesThenLineFeedAndSentinel)
{
    const struct {
        const char* name;
        std::string file;
        std::string loaded;
    } cases[] = {
        {"empty file", "", "\n\xFF"},
        {"no final line feed", "V1 Q1", "V1 Q1\n\xFF"},
        {"CR LF", "A\r\nB\r\n", "A\nB\n\n\xFF"},
        {"lone CR stays", "A\rB\r", "A\rB\r\n\xFF"},
        {"CR CR LF", "A\r\r\n", "A\r\n\n\xFF"},
        {"Ctrl-Z ends the data", std::string("AB\x1A" "CD\r\n", 7), "AB\n\xFF"},
        {"Ctrl-Z right after CR", "A\r\x1A\n", "A\r\n\xFF"},
        {"0xFF inside stays", "A\xFF" "B", "A\xFF" "B\n\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScoreText score = loadScore(writeTemporaryFile("score.cdz", c.file));
        EXPECT_EQ(loadedText(score), c.loaded);
        EXPECT_EQ(score.end, c.loaded.size() - 1);
        EXPECT_EQ(score.cursor, 0u);
        EXPECT_EQ(score.lineStart, 0u);
        EXPECT_EQ(score.lineNumber, 1);
        // One buffer of the file's length and the two appended bytes, folded in
        // place. A length of 0 says nothing (files under /proc): such a file is read to its end.
        if (!c.file.empty()) {
            EXPECT_EQ(score.text.capacity(), c.file.size() + 2);
        }
    }
}

TEST(ScoreLoader, ReadsAPipeToItsEnd)
{
    const std::string path = writeTemporaryFile("fifo", "");
    ::unlink(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "Q 1 2 3 M\r\n";
    std::thread writer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        for (std::size_t sent = 0; sent < big.size();) {
            sent += static_cast<std::size_t>(::write(fd, big.data() + sent, big.size() - sent));
        }
        ::close(fd);
    });
    const ScoreText score = loadScore(path);
    writer.join();
    std::string expected;
    for (int i = 0; i < 20000; ++i) expected += "Q 1 2 3 M\n";
    EXPECT_EQ(loadedText(score), expected + "\n\xFF");
}

// A stream without a length is read to its end only while that end comes
// within the bound: a device that never ends is refused, not read until
// memory runs out, and a stream that ends exactly at the bound still loads.
TEST(ScoreLoader, AStreamThatNeverEndsIsRefusedAtTheBound)
{
    try {
        loadScore("/dev/zero", 1 << 16);
        ADD_FAILURE() << "/dev/zero was loaded";
    } catch (const ExitRequest& request) {
        EXPECT_EQ(request.code, 1);
        EXPECT_NE(request.reason.find("without an end"), std::string::npos) << request.reason;
    }
    for (const std::size_t length : {std::size_t{1000}, std::size_t{4096}}) {
        const std::string path = writeTemporaryFile("bounded-fifo", "");
        ::unlink(path.c_str());
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        const std::string text(length, 'Q');
        std::thread writer([&] {
            const int fd = ::open(path.c_str(), O_WRONLY);
            for (std::size_t sent = 0; sent < text.size();) {
                sent += static_cast<std::size_t>(::write(fd, text.data() + sent, text.size() - sent));
            }
            ::close(fd);
        });
        const ScoreText score = loadScore(path, 4096);
        writer.join();
        EXPECT_EQ(loadedText(score), text + "\n\xFF") << length;
    }
}

TEST(ScoreLoader, UnreadableScoresEndWithExitCode1)
{
    EXPECT_EQ(loadExitCode("/nonexistent/score.cdz"), 1);
    EXPECT_EQ(loadExitCode("/tmp"), 1);
    const std::string locked = writeTemporaryFile("locked.cdz", "Q1");
    ::chmod(locked.c_str(), 0);
    if (::access(locked.c_str(), R_OK) != 0) {  // root reads it anyway
        EXPECT_EQ(loadExitCode(locked), 1);
    }
}
