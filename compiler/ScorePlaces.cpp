#include "compiler/ScorePlaces.h"

#include <algorithm>
#include <unordered_map>

#include "score/ScoreView.h"
#include "score/Timing.h"

namespace {

struct PlaceWalk {
    CompiledScore& score;
    int64_t frame = 0;
    int32_t bar = 1;
    int64_t barStart = 0;  // frame at which the bar in progress started
};

// What a replay needs of the part whose events it plays, noted once when
// that part's bar lines are walked: a replay repeats its walk by arithmetic.
struct WalkedPart {
    std::size_t firstBarLine;  // index among the written places
    std::size_t barLines;
    int64_t start;
    uint32_t unitFrames;
    int32_t bar;               // the bar of its part place
    int32_t barsOpened;        // by its bar lines
    int64_t lastBarUnits;      // units from its start to the start of the bar in progress at its end
    int64_t units;             // its length in units
};

ScorePlace addPlace(PlaceWalk& walk, PlaceKind kind, const SourceMark& mark, std::size_t part, PartView header,
                    std::size_t event)
{
    // A new bar begins only when the one before it lasted at least a frame.
    if (walk.frame > walk.barStart) {
        ++walk.bar;
        walk.barStart = walk.frame;
    }
    // A part's own events follow its header; a replay's lie before it.
    const bool replay = header.eventsOffset() < header.header;
    const ScorePlace place{kind, mark.line, mark.column, part, header.id(), replay, walk.bar, walk.frame,
                           header.header, event};
    walk.score.places.addWritten(place);
    return place;
}

}  // namespace

void mapPlaces(const std::vector<SourceMark>& partMarks, const std::vector<SourceMark>& barMarks,
               CompiledScore& score)
{
    PlaceWalk walk{score};
    std::unordered_map<std::size_t, WalkedPart> walked;  // by the offset of the events
    std::size_t part = 0;
    // The list head plays nothing and is no part of the text; the parts after
    // it are the implicit one and then one per P or R, in text order.
    for (const PartView header : partsOf(score.arena)) {
        ++part;
        const std::size_t events = header.eventsOffset();
        const SourceMark opening = part == 1 ? SourceMark{events, 1, 1} : partMarks.at(part - 2);
        const ScorePlace opened = addPlace(walk, PlaceKind::part, opening, part, header, events);
        const uint32_t unitFrames = framesPerUnit(score.arena, header.header);

        const auto known = walked.find(events);
        if (known != walked.end()) {
            // A replay: its part's bar lines at its own tick length and bars.
            const WalkedPart& source = known->second;
            score.places.addReplayed({source.firstBarLine, source.barLines, source.start, source.unitFrames,
                                      walk.frame, unitFrames, opened.bar - source.bar, part, opened.partId,
                                      header.header});
            walk.bar += source.barsOpened;
            walk.barStart = walk.frame + source.lastBarUnits * unitFrames;
            walk.frame += source.units * unitFrames;
            continue;
        }
        WalkedPart own{score.places.written().size(), 0, walk.frame, unitFrames, walk.bar, 0, 0, 0};
        // Marks are noted in the order of the events they precede, so those of
        // this part's events follow one another.
        auto mark = std::lower_bound(barMarks.begin(), barMarks.end(), events,
                                     [](const SourceMark& m, std::size_t at) { return m.event < at; });
        for (EventView event = header.firstEvent();; event = event.next()) {
            for (; mark != barMarks.end() && mark->event == event.offset; ++mark) {
                addPlace(walk, PlaceKind::barLine, *mark, part, header, event.offset);
                ++own.barLines;
            }
            if (event.endsPart()) {
                break;
            }
            walk.frame += int64_t{event.duration()} * unitFrames;
        }
        own.barsOpened = walk.bar - own.bar;
        own.lastBarUnits = (walk.barStart - own.start) / unitFrames;
        own.units = (walk.frame - own.start) / unitFrames;
        walked.emplace(events, own);
    }
    score.totalFrames = walk.frame;
    score.barCount = walk.frame > walk.barStart ? walk.bar : walk.bar - 1;
}
