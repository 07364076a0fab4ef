// The live player's judgement that a save sounds the same as the score that
// plays, checked against the frames themselves: two scores from one input
// (split at the first zero byte, or the input and a copy with one byte
// changed), compared, then both rendered. Where the comparison says the
// frames are the same up to a frame, or everywhere, a frame that differs
// there is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/Engine.h"
#include "failure/Failure.h"
#include "live/ScoreChanges.h"
#include "score/ScoreShape.h"

namespace {

// Longer scores take too long to render at every input.
constexpr int64_t kMostFrames = 20 * kFramesPerSecond;

std::optional<PreparedScore> prepared(std::vector<uint8_t> bytes)
{
    ScoreText text = makeScoreText(std::move(bytes));
    try {
        PreparedScore score = prepareScore(compileScore(text));
        if (score.score.totalFrames > kMostFrames) {
            return std::nullopt;
        }
        return score;
    } catch (const CompileFailure&) {
    } catch (const ExitRequest&) {
    }
    return std::nullopt;
}

struct Frames {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferBytes);
    std::vector<uint8_t> all;
};

std::vector<uint8_t> framesOf(const PreparedScore& score)
{
    Frames frames;
    renderPrepared(score, BufferExchange{&frames, [](void* context, uint8_t* buffer, int32_t count) -> uint8_t* {
                                             auto& into = *static_cast<Frames*>(context);
                                             if (count < 0) {
                                                 return nullptr;
                                             }
                                             if (buffer != nullptr && count > 0) {
                                                 into.all.insert(into.all.end(), buffer, buffer + 2 * count);
                                             }
                                             return into.buffer.data();
                                         }});
    return std::move(frames.all);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const uint8_t* split = std::find(data, data + size, 0);
    std::vector<uint8_t> first(data, split);
    std::vector<uint8_t> second;
    if (split != data + size) {
        second.assign(split + 1, data + size);
    } else if (size > 0) {
        second = first;
        const std::size_t at = (data[0] * 131u + size) % size;
        second[at] = static_cast<uint8_t>(second[at] ^ (1u << (data[size - 1] % 7)));
    }
    const std::optional<PreparedScore> before = prepared(first);
    const std::optional<PreparedScore> after = prepared(second);
    if (!before || !after) {
        return 0;
    }
    const ScoreChange change = compareScores(before->score, after->score);
    if (change.kind == ScoreChange::everywhere) {
        return 0;
    }
    const std::vector<uint8_t> a = framesOf(*before);
    const std::vector<uint8_t> b = framesOf(*after);
    // The same sound is the same frames, as many of them; a change from a frame leaves every frame before it.
    const std::size_t same =
        change.kind == ScoreChange::none ? std::max(a.size(), b.size()) : static_cast<std::size_t>(2 * change.frame);
    if (change.kind == ScoreChange::none && a.size() != b.size()) {
        __builtin_trap();
    }
    const std::size_t shared = std::min({same, a.size(), b.size()});
    if (!std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(shared), b.begin())) {
        __builtin_trap();
    }
    if (change.kind == ScoreChange::fromFrame && same > std::min(a.size(), b.size()) && a.size() != b.size()) {
        // Said to differ only from a frame beyond the shorter score's end: the lengths must agree up to there.
        __builtin_trap();
    }
    return 0;
}
