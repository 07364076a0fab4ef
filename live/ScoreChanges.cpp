#include "live/ScoreChanges.h"

#include <algorithm>

#include "score/ScoreView.h"
#include "score/Timing.h"

namespace {

// A cursor over the events that sound, part by part in playback order. Parts
// without events are passed over: each part sets its own instruments, decay
// count and tick length, so one that plays nothing leaves no trace.
struct EventWalk {
    const ScoreArena& arena;
    PartView part{&arena, 0};
    EventView event{&arena, 0};  // offset 0 when the walk is over

    explicit EventWalk(const ScoreArena& a) : arena(a) { enterPart(*partsOf(arena).begin()); }

    void enterPart(PartView next)
    {
        for (part = next; part.exists(); part = part.next()) {
            event = part.firstEvent();
            if (!event.endsPart()) {
                return;
            }
        }
        event.offset = 0;
    }

    bool over() const { return event.offset == 0; }
    bool startsPart() const { return event.offset == part.eventsOffset(); }
    int64_t frames() const { return int64_t{event.duration()} * framesPerUnit(arena, part.header); }

    void step()
    {
        event = event.next();
        if (event.endsPart()) {
            enterPart(part.next());
        }
    }
};

// What a part's header says about its sound: everything but its links and id.
bool samePartSettings(const EventWalk& a, const EventWalk& b)
{
    return a.part.soundsAs(b.part);
}

bool sameEvent(const EventWalk& a, const EventWalk& b)
{
    return a.event.sameAs(b.event);
}

bool sameInstruments(const InstrumentDefs& a, const InstrumentDefs& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), [](const InstrumentDef& x, const InstrumentDef& y) {
        return x.kind == y.kind && x.values == y.values && x.level == y.level;
    });
}

}  // namespace

ScoreChange compareScores(const CompiledScore& before, const CompiledScore& after)
{
    if (!sameInstruments(before.instruments, after.instruments) || before.startEnvelope != after.startEnvelope) {
        return {ScoreChange::everywhere, 0};
    }
    EventWalk a(before.arena);
    EventWalk b(after.arena);
    int64_t frame = 0;
    while (!a.over() && !b.over()) {
        if (a.startsPart() != b.startsPart() || (a.startsPart() && !samePartSettings(a, b)) || !sameEvent(a, b)) {
            return {ScoreChange::fromFrame, frame};
        }
        frame += b.frames();
        a.step();
        b.step();
    }
    return a.over() && b.over() ? ScoreChange{} : ScoreChange{ScoreChange::fromFrame, frame};
}
