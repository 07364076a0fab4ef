#include "live/ScoreChanges.h"

#include <algorithm>

#include "score/Timing.h"

namespace {

// A cursor over the events that sound, part by part in playback order. Parts
// without events are passed over: each part sets its own instruments, decay
// count and tick length, so one that plays nothing leaves no trace.
struct EventWalk {
    const ScoreArena& arena;
    std::size_t header = 0;
    std::size_t event = 0;  // 0 when the walk is over

    explicit EventWalk(const ScoreArena& a) : arena(a) { enterPart(loadLink(arena, PartHeader::kNext)); }

    void enterPart(std::size_t next)
    {
        for (header = next; header != 0; header = loadLink(arena, header + PartHeader::kNext)) {
            event = loadLink(arena, header + PartHeader::kEvents);
            if (arena.bytes[event + EventRecord::kDuration] != 0) {
                return;
            }
        }
        event = 0;
    }

    bool over() const { return event == 0; }
    bool startsPart() const { return event == loadLink(arena, header + PartHeader::kEvents); }
    int64_t frames() const { return int64_t{arena.bytes[event + EventRecord::kDuration]} * framesPerUnit(arena, header); }

    void step()
    {
        event += kEventRecordBytes;
        if (arena.bytes[event + EventRecord::kDuration] == 0) {
            enterPart(loadLink(arena, header + PartHeader::kNext));
        }
    }
};

// What a part's header says about its sound: everything but its links and id.
bool samePartSettings(const EventWalk& a, const EventWalk& b)
{
    const auto first = PartHeader::kInstrument;
    const auto last = PartHeader::kTempo + 1;
    return std::equal(a.arena.bytes.begin() + a.header + first, a.arena.bytes.begin() + a.header + last,
                      b.arena.bytes.begin() + b.header + first);
}

bool sameEvent(const EventWalk& a, const EventWalk& b)
{
    return std::equal(a.arena.bytes.begin() + a.event, a.arena.bytes.begin() + a.event + kEventRecordBytes,
                      b.arena.bytes.begin() + b.event);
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
