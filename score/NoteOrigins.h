#pragma once
// Where in the text each event's sounding notes were written, kept beside the
// arena (whose layout stored scores fix) so that an editor can follow the
// playback note by note.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "score/ScoreArena.h"
#include "score/ScoreShape.h"

// A note's first character: 1-based line and column, the column counted in
// bytes of the line as score errors count it. Line 0: the voice sounds
// nothing in that event (a rest, an articulation's rest, an exhausted voice).
struct NoteOrigin {
    int32_t line = 0;
    int32_t column = 0;

    bool sounds() const { return line != 0; }
    bool operator==(const NoteOrigin&) const = default;
};

// By score voice (V1..V5 = 0..4): the note that is current in an event, so a
// note held over several events is named in each of them.
using EventOrigins = std::array<NoteOrigin, kVoiceCount>;

// The origins of every event the compiler wrote, by the event's arena offset.
// A replay plays its part's events, so it shares their origins; a repeat
// writes events of its own that name the same text. Events are written in
// runs of consecutive records (a part's, between its header and its
// terminator), so a run needs one entry and each event one row.
class NoteOrigins {
public:
    // The event at arena offset `event`, written after every event added so far.
    void add(std::size_t event, const EventOrigins& origins)
    {
        if (runs_.empty() || event != runs_.back().firstEvent + (rows_.size() - runs_.back().firstRow) * kEventRecordBytes) {
            runs_.push_back({event, rows_.size()});
        }
        rows_.push_back(origins);
    }

    // The origins of the event at arena offset `event`; none (every voice
    // silent) for an offset that holds no event the compiler wrote.
    const EventOrigins& at(std::size_t event) const
    {
        static constexpr EventOrigins kNone{};
        std::size_t low = 0;
        std::size_t high = runs_.size();
        while (low < high) {  // the last run that starts at or before `event`
            const std::size_t middle = (low + high) / 2;
            if (runs_[middle].firstEvent <= event) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        if (low == 0) {
            return kNone;
        }
        const Run& run = runs_[low - 1];
        const std::size_t step = event - run.firstEvent;
        const std::size_t row = run.firstRow + step / kEventRecordBytes;
        const std::size_t runEnd = low < runs_.size() ? runs_[low].firstRow : rows_.size();
        return step % kEventRecordBytes == 0 && row < runEnd ? rows_[row] : kNone;
    }

    std::size_t heldBytes() const
    {
        return runs_.capacity() * sizeof(Run) + rows_.capacity() * sizeof(EventOrigins);
    }

private:
    struct Run {
        std::size_t firstEvent;  // arena offset
        std::size_t firstRow;    // index into rows_
    };
    std::vector<Run> runs_;
    std::vector<EventOrigins> rows_;
};
