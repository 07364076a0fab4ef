#pragma once
// The live player's loop on fake ports, in the test's own time: a device that
// holds half a second and asks for a fifth of one, as the sound server's
// stream does, playing exactly 44,100 bytes a second of the fake clock; keys
// and file changes come at the clock times the test names. Nothing waits in
// real time but a load on the worker thread, which is waited for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "compiler/Compiler.h"
#include "live/LiveRun.h"
#include "live/ScorePosition.h"
#include "tests/player/PlayedScore.h"

namespace live {

constexpr uint32_t kBytesPerSecond = 44100;

struct FakeDevice {
    uint32_t held = kBytesPerSecond / 2;
    uint32_t request = kBytesPerSecond / 5;
    std::vector<uint8_t> played;  // every byte the device took, in order
    std::deque<uint8_t> queued;   // handed over, not yet taken
    uint64_t taken = 0;
    double clock = 0;
    bool paused = false;
    std::deque<std::string> keys;
    std::vector<std::pair<double, std::function<void()>>> script;  // at a clock time, in order
    std::vector<std::pair<int32_t, bool>> waits;                    // (milliseconds, for the device) of each wait
    std::vector<double> pausedWaitTimes;  // the timeouts of waits while paused
    int replaces = 0;
    bool sleptForever = false;  // the loop waited with nothing that could wake it
    LiveSession* session = nullptr;
    LivePlayback* playback = nullptr;

    // Whole frames at 22,050 a second of the clock, rounded the same way at every step.
    static std::size_t bytesAt(double clock) { return 2 * static_cast<std::size_t>(clock * kBytesPerSecond / 2 + 1e-6); }

    void play(double seconds)
    {
        if (!paused) {
            const auto bytes = std::min<std::size_t>(queued.size(), bytesAt(clock + seconds) - bytesAt(clock));
            played.insert(played.end(), queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(bytes));
            queued.erase(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(bytes));
            taken += bytes;
        }
        clock += seconds;
    }

    void runDue()
    {
        while (!script.empty() && script.front().first <= clock + 1e-9) {
            const auto action = std::move(script.front().second);
            script.erase(script.begin());
            action();
        }
    }
};

inline FakeDevice& fake(void* context)
{
    return *static_cast<FakeDevice*>(context);
}

inline bool readable(const int* descriptors, int count, int milliseconds)
{
    std::vector<pollfd> sources;
    for (int i = 0; i < count; ++i) {
        if (descriptors[i] >= 0) sources.push_back({descriptors[i], POLLIN, 0});
    }
    return !sources.empty() && ::poll(sources.data(), sources.size(), milliseconds) > 0;
}

inline void fakeWait(void* context, int32_t milliseconds, const int* descriptors, int count, bool forDevice)
{
    FakeDevice& device = fake(context);
    device.waits.emplace_back(milliseconds, forDevice);
    if (device.paused) device.pausedWaitTimes.push_back(milliseconds);
    if (readable(descriptors, count, 0)) return;
    if (device.session != nullptr && reloadPending(device.session->reloader)) {
        // The worker loads in real time; the device plays on meanwhile.
        const bool done = readable(descriptors, count, 2);
        if (!done) device.play(0.002);
        device.runDue();
        return;
    }
    double step = -1;
    const auto sooner = [&step](double s) {
        if (s >= 0 && (step < 0 || s < step)) step = s;
    };
    if (milliseconds >= 0) sooner(milliseconds / 1000.0);
    if (!device.script.empty()) sooner(std::max(0.0, device.script.front().first - device.clock));
    if (forDevice && !device.paused) {
        const double low = device.held - device.request;
        sooner(device.queued.size() <= low ? 0 : (device.queued.size() - low) / kBytesPerSecond);
    }
    if (step < 0) {
        device.sleptForever = true;
        if (device.playback != nullptr) device.playback->quit = true;
        return;
    }
    device.play(step);
    device.runDue();
}

inline OutputPorts fakePorts(FakeDevice& device)
{
    return {&device,
            [](void*) {},
            [](void* c, const uint8_t* bytes, uint32_t length) { fake(c).queued.insert(fake(c).queued.end(), bytes, bytes + length); },
            [](void* c) { return fake(c).taken; },
            [](void*) { return int32_t{0}; },
            [](void* c) { fake(c).queued.clear(); },
            [](void*) {},
            [](void* c) { return !fake(c).keys.empty(); },
            [](void* c) {
                std::string key = fake(c).keys.front();
                fake(c).keys.pop_front();
                return key;
            },
            [](void*, int32_t) {},
            [](void*) { return false; },
            [](void* c) {
                FakeDevice& d = fake(c);
                const std::size_t room = d.held - std::min<std::size_t>(d.held, d.queued.size());
                return static_cast<uint32_t>(d.paused || (room < d.request && !d.queued.empty()) ? 0 : room);
            },
            [](void* c, const uint8_t* bytes, uint32_t length) {
                FakeDevice& d = fake(c);
                ++d.replaces;
                d.queued.assign(bytes, bytes + length);
                return d.taken;
            },
            [](void* c, bool paused) { fake(c).paused = paused; },
            fakeWait,
            [](void* c) { return fake(c).clock; }};
}

// A score file in a directory of its own.
struct ScoreDirectory {
    std::filesystem::path directory;
    std::string score;
    explicit ScoreDirectory(const std::string& text, const std::string& name = "score.cdz")
        : directory(std::filesystem::path(writeTemporaryFile(name, text)).parent_path()), score((directory / name).string())
    {
    }
    ~ScoreDirectory() { std::filesystem::remove_all(directory); }
};

inline void writeInPlace(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline void writeByRename(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".new";
    std::ofstream(temporary, std::ios::binary) << text;
    std::rename(temporary.c_str(), path.c_str());
}

// A run of the loop: what the device played, what was reported, and the positions written.
struct FakeRun {
    FakeDevice device;
    LivePlayback playback;
    LiveSession session;
    std::string reports;    // standard error, not a terminal
    std::string positions;  // the positions output
    int exitCode = 0;
    std::string failure;

    // `at`: the script, clock times in seconds. `untilSeconds`: the run is quit then (0: it ends by itself).
    void run(LiveOptions options, double untilSeconds = 0)
    {
        playback.options = std::move(options);
        device.session = &session;
        device.playback = &playback;
        if (untilSeconds > 0) {
            device.script.emplace_back(untilSeconds, [this] { playback.quit = true; });
            std::stable_sort(device.script.begin(), device.script.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        }
        std::FILE* errors = std::tmpfile();
        std::FILE* lines = std::tmpfile();
        session.display.fd = ::fileno(errors);
        const bool wantsPositions = playback.options.positions == "capture";
        if (wantsPositions) playback.options.positions.clear();
        try {
            openSession(playback, session);
            if (wantsPositions) session.positions.fd = ::fileno(lines);
            playback.ports = fakePorts(device);
            startPlayback(playback);
            runSession(playback, session);
            endSession(playback, session, playback.endReason);
        } catch (const ExitRequest& request) {
            exitCode = request.code;
            failure = request.reason;
            endSession(playback, session, "error");
        }
        reports = contentsOf(errors);
        positions = contentsOf(lines);
        std::fclose(errors);
        std::fclose(lines);
    }

    void at(double seconds, std::function<void()> action) { device.script.emplace_back(seconds, std::move(action)); }
    void key(double seconds, const std::string& bytes)
    {
        at(seconds, [this, bytes] { device.keys.push_back(bytes); });
    }

    static std::string contentsOf(std::FILE* file)
    {
        std::fflush(file);
        std::string text;
        ::lseek(::fileno(file), 0, SEEK_SET);
        char chunk[4096];
        for (ssize_t got; (got = ::read(::fileno(file), chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(got));
        return text;
    }
};

inline LiveOptions optionsFor(const std::string& score, std::vector<std::string> more = {})
{
    LiveOptions options;
    options.scorePath = score;
    for (std::size_t i = 0; i < more.size(); ++i) {
        if (more[i] == "--watch") options.watch = true;
        else if (more[i] == "--loop") options.loop = true;
        else if (more[i] == "--from") options.from = more[++i];
        else if (more[i] == "--to") options.to = more[++i];
        else if (more[i] == "--positions") options.positions = more[++i];
        else if (more[i] == "--control") options.control = more[++i];
        else if (more[i] == "--tempo") options.tempoPercent = std::stoi(more[++i]);
    }
    return options;
}

inline int64_t barFrameOf(const std::string& text, int32_t bar)
{
    ScoreText score = makeScoreText({text.begin(), text.end()});
    return barStart(compileScore(score), bar);
}

// The bytes of `frames` from byte `from` to byte `to` (the end when npos).
inline std::vector<uint8_t> slice(const std::vector<uint8_t>& frames, std::size_t from, std::size_t to = std::string::npos)
{
    to = std::min(to, frames.size());
    return {frames.begin() + static_cast<std::ptrdiff_t>(std::min(from, to)), frames.begin() + static_cast<std::ptrdiff_t>(to)};
}

inline std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The recording is `pieces` in turn: each (frames, offset) from its offset on,
// the next taking over at some byte, the last one to its end.
inline ::testing::AssertionResult playsPieces(const std::vector<uint8_t>& recording,
                                       const std::vector<std::pair<const std::vector<uint8_t>*, std::size_t>>& pieces)
{
    std::size_t at = 0;  // where the current piece starts in the recording
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const std::vector<uint8_t>& bytes = *pieces[p].first;
        const std::size_t offset = pieces[p].second;
        const auto mismatch = std::mismatch(recording.begin() + static_cast<std::ptrdiff_t>(at), recording.end(),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end());
        const auto departs = static_cast<std::size_t>(mismatch.first - recording.begin());
        if (p + 1 == pieces.size()) {
            if (mismatch.second != bytes.end() || mismatch.first != recording.end()) {
                return ::testing::AssertionFailure() << "the last piece departs at byte " << departs << " of "
                                                     << recording.size();
            }
            return ::testing::AssertionSuccess();
        }
        // The next piece took over at the latest byte up to the departure from which it matches to its end.
        const std::vector<uint8_t>& next = *pieces[p + 1].first;
        const std::size_t nextOffset = pieces[p + 1].second;
        bool found = false;
        for (std::size_t start = departs + 1; start-- > at;) {
            const std::size_t length = std::min(recording.size() - start, next.size() - nextOffset);
            if (std::equal(recording.begin() + static_cast<std::ptrdiff_t>(start),
                           recording.begin() + static_cast<std::ptrdiff_t>(start + std::min<std::size_t>(length, 4096)),
                           next.begin() + static_cast<std::ptrdiff_t>(nextOffset))) {
                at = start;
                found = true;
                break;
            }
        }
        if (!found) {
            return ::testing::AssertionFailure() << "piece " << p + 1 << " never takes over (piece " << p
                                                 << " departs at byte " << departs << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace live
