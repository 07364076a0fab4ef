#include "lsp/ServerLoop.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/MixCheck.h"
#include "lsp/Framing.h"
#include "lsp/Server.h"

namespace {

// What the threads hand each other. Shared by owners, so that a thread still
// blocked in a read when the loop ends holds it alive.
struct Mailboxes {
    std::mutex mutex;
    std::condition_variable loopWake;
    std::condition_variable checkWake;
    std::deque<Frame> frames;
    bool inputEnded = false;
    std::deque<MixCheckResult> results;
    std::deque<MixCheckJob> jobs;  // at most one per document: the newest
};

void readInput(const std::shared_ptr<Mailboxes>& boxes, std::istream& in)
{
    FrameReader reader{in};
    for (;;) {
        Frame frame = readFrame(reader);
        const std::lock_guard lock(boxes->mutex);
        if (frame.kind == Frame::Kind::end) {
            boxes->inputEnded = true;
            boxes->loopWake.notify_one();
            return;
        }
        boxes->frames.push_back(std::move(frame));
        boxes->loopWake.notify_one();
    }
}

void measureMixes(const std::shared_ptr<Mailboxes>& boxes)
{
    for (;;) {
        std::unique_lock lock(boxes->mutex);
        boxes->checkWake.wait(lock, [&] { return !boxes->jobs.empty(); });
        MixCheckJob job = std::move(boxes->jobs.front());
        boxes->jobs.pop_front();
        lock.unlock();
        MixCheckResult result{job.uri, job.analysis, {}};
        try {
            result.check = findMixWrapsWithin(*job.analysis->compiled, kMixCheckWaitBudget);
        } catch (...) {
            // A mix too large to measure publishes what the compiler found.
        }
        lock.lock();
        boxes->results.push_back(std::move(result));
        boxes->loopWake.notify_one();
    }
}

// The bodies that have come since, up to a malformed frame, which the
// loop answers in its place.
std::vector<std::string> takeBodies(Mailboxes& boxes)
{
    std::vector<std::string> bodies;
    const std::lock_guard lock(boxes.mutex);
    while (!boxes.frames.empty() && boxes.frames.front().kind == Frame::Kind::body) {
        bodies.push_back(std::move(boxes.frames.front().text));
        boxes.frames.pop_front();
    }
    return bodies;
}

void send(std::ostream& out, const Outbox& messages)
{
    for (const std::string& message : messages) {
        writeFrame(out, message);
    }
}

}  // namespace

int runServer(std::istream& in, std::ostream& out)
{
    auto boxes = std::make_shared<Mailboxes>();
    std::thread([boxes, &in] { readInput(boxes, in); }).detach();
    std::thread([boxes] { measureMixes(boxes); }).detach();
    ServerState state;
    const std::function<std::vector<std::string>()> moreArrived = [&] { return takeBodies(*boxes); };
    for (;;) {
        std::deque<MixCheckResult> results;
        std::optional<Frame> malformed;
        bool ended = false;
        {
            std::unique_lock lock(boxes->mutex);
            boxes->loopWake.wait(lock, [&] {
                return !boxes->frames.empty() || !boxes->results.empty() || boxes->inputEnded;
            });
            if (!boxes->frames.empty() && boxes->frames.front().kind != Frame::Kind::body) {
                malformed = std::move(boxes->frames.front());
                boxes->frames.pop_front();
            }
            results.swap(boxes->results);
            ended = boxes->inputEnded && boxes->frames.empty();
        }
        if (malformed) {
            send(out, {errorReply(nullptr, RpcError::kParseError, malformed->text)
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
        }
        // A malformed frame is answered in its place, between the messages.
        send(out, handleMessages(state, {}, moreArrived));
        if (state.exitCode) {
            return *state.exitCode;
        }
        for (const MixCheckResult& result : results) {
            send(out, handleMixCheck(state, result));
        }
        if (!state.mixChecks.empty()) {
            const std::lock_guard lock(boxes->mutex);
            for (MixCheckJob& job : state.mixChecks) {
                std::erase_if(boxes->jobs, [&](const MixCheckJob& queued) { return queued.uri == job.uri; });
                boxes->jobs.push_back(std::move(job));
            }
            state.mixChecks.clear();
            boxes->checkWake.notify_one();
        }
        if (ended) {
            // The client went away: a clean end only after shutdown.
            return state.shutdownRequested ? 0 : 1;
        }
    }
}
