#include "score/SoundingNotes.h"

#include "score/PlaceLookup.h"
#include "score/ScoreView.h"
#include "score/Timing.h"

std::vector<SoundingNote> soundingNotesAt(const CompiledScore& score, int64_t frame)
{
    std::vector<SoundingNote> notes;
    if (frame < 0 || frame >= score.totalFrames) {
        return notes;
    }
    const std::optional<ScorePlace> place = placeAtFrame(score, frame);
    if (!place) {
        return notes;
    }
    // From the place, the events of its part follow at its part's own unit
    // length (a replay's, which may differ from the part it plays).
    const uint32_t unitFrames = framesPerUnit(score.arena, place->header);
    int64_t start = place->firstFrame;
    for (EventView event : PartEvents{{&score.arena, place->event}}) {
        const int64_t end = start + int64_t{event.duration()} * unitFrames;
        if (frame < end) {
            const EventOrigins origins = score.origins.at(event.offset);
            for (int v = 0; v < kVoiceCount; ++v) {
                if (origins[v].sounds()) {
                    notes.push_back({static_cast<uint8_t>(v), origins[v].line, origins[v].column});
                }
            }
            break;
        }
        start = end;
    }
    return notes;
}
