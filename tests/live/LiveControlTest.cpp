// The editors' protocol on fake ports: positions as JSON lines for the sound
// the device has taken, and commands read from the control input without
// holding the sound up.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "tests/live/FakeLive.h"

using namespace live;

namespace {

const std::string kScore = "Z1\nP01 V1 Q1 2 M 3 4 M R01 V1 Q5 6 M\n";

// The one note of V1 sounding at `frame` in a bar of two quarters that starts
// at `barStart` and lasts `barFrames`: its first or second, on line 2.
nlohmann::json voiceOneNote(int64_t frame, int64_t barStart, int64_t barFrames, int first, int second)
{
    const int column = frame - barStart < barFrames / 2 ? first : second;
    return nlohmann::json::parse("[{\"voice\":1,\"line\":2,\"column\":" + std::to_string(column) + "}]");
}

std::vector<nlohmann::json> linesOf(const std::string& text)
{
    std::vector<nlohmann::json> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "a line that does not end";
        lines.push_back(nlohmann::json::parse(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

struct Pipe {
    int fds[2]{-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe()
    {
        for (const int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
    }
    void send(const std::string& line) { ASSERT_EQ(::write(fds[1], line.data(), line.size()), static_cast<ssize_t>(line.size())); }
    void close() { ::close(fds[1]); fds[1] = -1; }
};

}  // namespace

TEST(LiveControl, PositionsFollowTheSoundTakenAndCommandsDriveIt)
{
    ScoreDirectory files(kScore);
    Pipe control;
    FakeRun run;
    run.at(0.3, [&] { control.send("{\"command\":\"play\",\"bar\":2}\n"); });
    run.at(0.6, [&] { control.send("{\"command\":\"mute\",\"voice\":1}\nnot json\n{\"command\":\"play\",\"bar\":9}\n"); });
    run.at(0.8, [&] { control.send("{\"command\":\"pause\"}\n"); });
    run.at(1.5, [&] { control.send("{\"command\":\"resume\"}\n{\"command\":\"stop\""); });
    run.at(1.7, [&] { control.send("}\n"); });
    run.run(optionsFor(files.score, {"--positions", "capture", "--control", "fd:" + std::to_string(control.fds[0])}));
    EXPECT_EQ(run.playback.endReason, "stopped");
    const std::vector<nlohmann::json> lines = linesOf(run.positions);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines.back(), nlohmann::json::parse("{\"event\":\"end\",\"reason\":\"stopped\"}"));
    const int64_t bar2 = barFrameOf(kScore, 2);
    int errors = 0;
    bool paused = false;
    bool resumed = false;
    int64_t lastFrame = -1;
    for (const nlohmann::json& line : lines) {
        const std::string event = line["event"];
        if (event == "error") {
            ++errors;
        } else if (event == "paused" || event == "resumed") {
            (event == "paused" ? paused : resumed) = true;
            EXPECT_GE(line["frame"].get<int64_t>(), bar2);
        } else if (event == "position") {
            const int64_t frame = line["frame"];
            EXPECT_DOUBLE_EQ(line["seconds"].get<double>(), frame / 22050.0);
            EXPECT_NE(frame, lastFrame);
            lastFrame = frame;
            EXPECT_EQ(line["part"], "P01");
            EXPECT_EQ(line["replayOf"], nullptr);
            EXPECT_EQ(line["bar"], frame < bar2 ? 1 : 2);
            // A muted voice's notes are still where the text has them.
            EXPECT_EQ(line["notes"], frame < bar2 ? voiceOneNote(frame, 0, bar2, 9, 11)
                                                  : voiceOneNote(frame, bar2, bar2, 15, 17));
        }
    }
    EXPECT_EQ(errors, 2);  // the line that is not JSON, and bar 9
    EXPECT_TRUE(paused);
    EXPECT_TRUE(resumed);
    // While playing, a line at least every 50 ms of the device's clock.
    for (const auto& [milliseconds, forDevice] : run.device.waits) {
        if (!run.device.paused && forDevice) {
            EXPECT_LE(milliseconds, 50);
        }
    }
}

TEST(LiveControl, AReplayIsNamedWithThePartItPlaysAndTheEndOfTheControlStops)
{
    ScoreDirectory files(kScore);
    Pipe control;
    FakeRun run;
    run.at(0.2, [&] { control.send("{\"command\":\"play\",\"bar\":3,\"to\":3,\"loop\":true}\n"); });
    run.at(3.0, [&] { control.close(); });
    run.run(optionsFor(files.score, {"--positions", "capture", "--control", "fd:" + std::to_string(control.fds[0])}));
    EXPECT_EQ(run.playback.endReason, "stopped");
    const std::vector<nlohmann::json> lines = linesOf(run.positions);
    const int64_t bar3 = barFrameOf(kScore, 3);
    bool sawReplay = false;
    for (const nlohmann::json& line : lines) {
        if (line["event"] == "position" && line["frame"].get<int64_t>() >= bar3) {
            sawReplay = true;
            EXPECT_EQ(line["part"], "R01");
            EXPECT_EQ(line["replayOf"], "P01");
            EXPECT_EQ(line["bar"], 3);
            // The replay sounds its part's first bar: the notes are that bar's text.
            EXPECT_EQ(line["notes"], voiceOneNote(line["frame"], bar3, bar3 / 2, 9, 11));
        }
    }
    EXPECT_TRUE(sawReplay);
    // Looped: at three seconds the device has played bar 3 over and over, no more.
    EXPECT_EQ(run.device.played.size(), static_cast<std::size_t>(3.0 * kBytesPerSecond));
}

TEST(LiveControl, TheDestinationsAreAPathStandardStreamsOrAnOpenDescriptor)
{
    ScoreDirectory files(kScore);
    const std::string path = (files.directory / "positions.jsonl").string();
    PositionsOutput positions;
    openPositions(positions, path);
    writePositionLine(positions, "{\"event\":\"end\",\"reason\":\"quit\"}\n");
    closePositions(positions);
    const std::vector<uint8_t> written = readBytes(path);
    EXPECT_EQ(std::string(written.begin(), written.end()), "{\"event\":\"end\",\"reason\":\"quit\"}\n");
    for (const std::string& bad : std::vector<std::string>{"fd:999", "fd:", "fd:2x", (files.directory / "no" / "such").string()}) {
        SCOPED_TRACE(bad);
        PositionsOutput output;
        ControlInput input;
        for (const bool control : {false, true}) {
            try {
                control ? openControl(input, bad) : openPositions(output, bad);
                ADD_FAILURE() << "accepted";
            } catch (const ExitRequest& request) {
                EXPECT_EQ(request.code, 1);
                EXPECT_EQ(request.reason.rfind(control ? "--control " + bad + ": " : "--positions " + bad + ": ", 0), 0u)
                    << request.reason;
            }
        }
    }
}

// A FIFO named as the control input waits for its writers: none yet, or one
// gone, is not the end; what each writes arrives whole.
TEST(LiveControl, AFifoControlWaitsForItsWritersAndTakesTheirLines)
{
    ScoreDirectory files(kScore);
    const std::string fifo = (files.directory / "control").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ControlInput control;
    openControl(control, fifo);
    EXPECT_TRUE(readControlLines(control).empty());
    EXPECT_FALSE(control.ended);
    for (const std::string line : {"{\"command\":\"pause\"}", "{\"command\":\"stop\"}"}) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        const std::string bytes = line + "\n";
        ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(writer);
        EXPECT_EQ(readControlLines(control), std::vector<std::string>{line});
        EXPECT_FALSE(control.ended);
    }
    closeControl(control);
}
