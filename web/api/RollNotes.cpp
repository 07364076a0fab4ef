/*
 * Turns the compiled event records into notes by walking the chain of parts, with one running
 * frame clock and at most one open note per channel; both carry over from part to part, so a held
 * note can cross a boundary.
 */
#include "web/api/RollNotes.h"

#include <array>
#include <optional>

#include "score/Timing.h"

std::vector<RollNote> rollNotes(const CompiledScore& score)
{
    const ScoreArena& arena = score.arena;
    std::vector<RollNote> notes;
    std::array<std::optional<std::size_t>, kChannels> sounding{};  // index into notes, by channel
    int64_t frame = 0;
    std::size_t header = 0;
    // Offset 0 is the first part and, as a next link, the end of the chain, so the test must come
    // after the body.
    do {
        const int64_t unit = framesPerUnit(arena, header);
        for (std::size_t at = loadLink(arena, header + PartHeader::kEvents);
             arena.bytes[at + EventRecord::kDuration] != 0; at += kEventRecordBytes) {
            const uint8_t* event = arena.bytes.data() + at;
            const int64_t frames = event[EventRecord::kDuration] * unit;
            for (uint8_t k = 0; k < kChannels; ++k) {
                const uint8_t pitch = event[EventRecord::kPitch + k];
                std::optional<std::size_t>& current = sounding[k];
                if (pitch == 0) {
                    current.reset();
                } else if (current && event[EventRecord::kAttack + k] == 0 && notes[*current].pitch == pitch) {
                    // With 100 frames per unit, an unattacked repeat lasting 4 units adds 400
                    // frames.
                    notes[*current].frames += frames;
                } else {
                    // An index stays valid when push_back moves the notes.
                    current = notes.size();
                    notes.push_back({k, frame, frames, pitch});
                }
            }
            frame += frames;
        }
        header = loadLink(arena, header + PartHeader::kNext);
    } while (header != 0);
    return notes;
}
