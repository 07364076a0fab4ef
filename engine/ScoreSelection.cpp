/*
 * Turns the names given for a stretch into a half-open range of frames. rangeOf starts from the
 * whole playback and replaces each end that has a name. frameOf tries the name as a bar number,
 * then as a part id, and takes an ending as the start of the next bar or part. A bad name or an
 * empty stretch leaves through exitWith, so no error value comes back.
 */
#include "engine/ScoreSelection.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "failure/Failure.h"

namespace {

bool allOf(std::string::const_iterator first, std::string::const_iterator last, int (*test)(int))
{
    // The cast matters: the ctype tests are undefined for a negative char.
    return std::all_of(first, last, [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

std::optional<int64_t> decimal(const std::string& text)
{
    // Nine digits at most keep stoll from overflowing; a longer number falls through to frameOf's
    // last message.
    if (text.empty() || text.size() > 9 || !allOf(text.begin(), text.end(), std::isdigit)) {
        return std::nullopt;
    }
    return std::stoll(text);
}

// A part's id as P and R write it: one or two hex digits after P or p.
std::optional<uint8_t> partIdOf(const std::string& text)
{
    if (text.size() < 2 || text.size() > 3 || std::toupper(static_cast<unsigned char>(text[0])) != 'P' ||
        !allOf(text.begin() + 1, text.end(), std::isxdigit)) {
        return std::nullopt;
    }
    // "P1F" gives 0x1F, which is 31.
    return static_cast<uint8_t>(std::stoi(text.substr(1), nullptr, 16));
}

std::string barRange(const CompiledScore& score)
{
    return score.barCount == 0 ? "the score has no bars"
           : score.barCount == 1 ? "the score has bar 1 only"
                                 : "the score has bars 1 to " + std::to_string(score.barCount);
}

// The first frame of bar `bar`, 1..barCount + 1; the one past the last is the end.
int64_t barStart(const CompiledScore& score, int64_t bar)
{
    return barStartFrame(score, bar).value_or(score.totalFrames);
}

// The list index of the first part with id `id`.
std::size_t partNamed(const CompiledScore& score, uint8_t id, const std::string& text)
{
    for (const ScorePlace& place : score.places) {
        // Id 0 matches no part, so P00 ends the run as unknown.
        if (place.kind == PlaceKind::part && id != 0 && place.partId == id) {
            return place.part;
        }
    }
    exitWith(1, "there is no part " + text + " in the score: parts are named by the id after P, as in P01");
}

int64_t partStart(const CompiledScore& score, std::size_t part)
{
    for (const ScorePlace& place : score.places) {
        if (place.kind == PlaceKind::part && place.part == part) {
            return place.firstFrame;
        }
    }
    // Reached for the index after the last part, which makes that part end with the playback.
    return score.totalFrames;
}

// Where the stretch that `text` names starts (`ending` false) or ends.
int64_t frameOf(const CompiledScore& score, const std::string& text, bool ending)
{
    if (const std::optional<int64_t> bar = decimal(text)) {
        if (*bar < 1 || *bar > score.barCount) {
            exitWith(1, "there is no bar " + text + ": " + barRange(score));
        }
        return barStart(score, ending ? *bar + 1 : *bar);
    }
    if (const std::optional<uint8_t> id = partIdOf(text)) {
        const std::size_t part = partNamed(score, *id, text);
        return partStart(score, ending ? part + 1 : part);
    }
    exitWith(1, "'" + text + "' names neither a bar nor a part: give a bar number (" + barRange(score) +
                    ") or a part as Pnn");
}

}  // namespace

FrameRange rangeOf(const CompiledScore& score, const std::string& from, const std::string& to)
{
    FrameRange range{0, score.totalFrames};
    if (!from.empty()) {
        range.first = frameOf(score, from, false);
    }
    if (!to.empty()) {
        range.end = frameOf(score, to, true);
    }
    // From bar 5 to bar 3 compares the start of 5 with the start of 4 and is refused. With both
    // names empty, a score without frames passes as {0, 0}.
    if (range.first >= range.end && (!from.empty() || !to.empty())) {
        const std::string stretch = from.empty() ? "up to " + to : to.empty() ? "from " + from : from + " to " + to;
        exitWith(1, "the stretch " + stretch + " holds no music");
    }
    return range;
}

int64_t framesIn(const CompiledScore& score, FrameRange range)
{
    const int64_t end = std::min(range.end, score.totalFrames);
    // With 1000 frames in the score, -5 to 2000 counts 1000; a reversed range counts 0.
    return std::max<int64_t>(0, end - std::max<int64_t>(0, range.first));
}
