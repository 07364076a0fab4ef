#include "compiler/ScorePlaces.h"

#include <algorithm>

#include "score/Timing.h"

namespace {

struct PlaceWalk {
    CompiledScore& score;
    int64_t frame = 0;
    int32_t bar = 1;
    int64_t barStart = 0;  // frame at which the bar in progress started
};

void addPlace(PlaceWalk& walk, PlaceKind kind, const SourceMark& mark, std::size_t part, std::size_t header,
              std::size_t event)
{
    // A new bar begins only when the one before it lasted at least a frame.
    if (walk.frame > walk.barStart) {
        ++walk.bar;
        walk.barStart = walk.frame;
    }
    const ScoreArena& arena = walk.score.arena;
    const uint8_t id = arena.bytes[header + PartHeader::kId];
    // A part's own events follow its header; a replay's lie before it.
    const bool replay = loadLink(arena, header + PartHeader::kEvents) < header;
    walk.score.places.push_back({kind, mark.line, mark.column, part, id, replay, walk.bar, walk.frame, header, event});
}

}  // namespace

void mapPlaces(const std::vector<SourceMark>& partMarks, const std::vector<SourceMark>& barMarks,
               CompiledScore& score)
{
    const ScoreArena& arena = score.arena;
    PlaceWalk walk{score};
    std::size_t part = 0;
    // The list head plays nothing and is no part of the text; the parts after
    // it are the implicit one and then one per P or R, in text order.
    for (std::size_t header = loadLink(arena, PartHeader::kNext); header != 0;
         header = loadLink(arena, header + PartHeader::kNext)) {
        ++part;
        const std::size_t events = loadLink(arena, header + PartHeader::kEvents);
        const SourceMark opening = part == 1 ? SourceMark{events, 1, 1} : partMarks.at(part - 2);
        addPlace(walk, PlaceKind::part, opening, part, header, events);

        const uint32_t unitFrames = framesPerUnit(arena, header);
        // Marks are noted in the order of the events they precede, so those of
        // this part's events (a replay's included) follow one another.
        auto mark = std::lower_bound(barMarks.begin(), barMarks.end(), events,
                                     [](const SourceMark& m, std::size_t at) { return m.event < at; });
        for (std::size_t at = events;; at += kEventRecordBytes) {
            for (; mark != barMarks.end() && mark->event == at; ++mark) {
                addPlace(walk, PlaceKind::barLine, *mark, part, header, at);
            }
            const uint8_t duration = arena.bytes[at + EventRecord::kDuration];
            if (duration == 0) {
                break;
            }
            walk.frame += int64_t{duration} * unitFrames;
        }
    }
    score.totalFrames = walk.frame;
    score.barCount = walk.frame > walk.barStart ? walk.bar : walk.bar - 1;
}
