#pragma once
// Where in the text each event's sounding notes were written, kept beside the
// arena (whose layout stored scores fix) so that an editor can follow the
// playback note by note.

#include <algorithm>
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

// By score voice (V1..V5 = 0..4).
using EventOrigins = std::array<NoteOrigin, kVoiceCount>;

// Where a note stands as the compiler keeps it: its first character's byte
// offset in the text plus one; 0 for none, and for a text past 4 GiB, whose
// notes beyond that are not placed.
using TextSpot = uint32_t;

inline TextSpot textSpotOf(std::size_t offset)
{
    return offset < UINT32_MAX ? static_cast<TextSpot>(offset + 1) : 0;
}

// The origins of every event the compiler wrote, by the event's arena offset:
// for each voice the note that is current in it, so a note held over several
// events is named in each. A replay plays its part's events, so it shares
// their origins; a repeat writes events of its own that name the same text.
// Events come in runs of consecutive records (a part's, between its header
// and its terminator): a run takes one entry, an event one row of five text
// spots (20 bytes), and the text one line start per line to turn them into
// lines and columns.
class NoteOrigins {
public:
    // The event at arena offset `event`, written after every event added so far.
    void add(std::size_t event, const std::array<TextSpot, kVoiceCount>& spots)
    {
        if (runs_.empty() || event != runs_.back().firstEvent + (rows_.size() - runs_.back().firstRow) * kEventRecordBytes) {
            runs_.push_back({event, rows_.size()});
        }
        rows_.push_back(spots);
    }

    // The lines of the text the spots point into: the offset of each line feed.
    template <class Text>
    void setLines(const Text& text, std::size_t end)
    {
        lineFeeds_.clear();
        for (std::size_t i = 0; i < end; ++i) {
            if (text[i] == '\n') {
                lineFeeds_.push_back(i);
            }
        }
    }

    // The origins of the event at arena offset `event`; none (every voice
    // silent) for an offset that holds no event the compiler wrote.
    EventOrigins at(std::size_t event) const
    {
        EventOrigins origins{};
        const auto after = std::upper_bound(runs_.begin(), runs_.end(), event,
                                            [](std::size_t at, const Run& run) { return at < run.firstEvent; });
        if (after == runs_.begin()) {
            return origins;
        }
        const Run& run = *(after - 1);
        const std::size_t step = event - run.firstEvent;
        const std::size_t row = run.firstRow + step / kEventRecordBytes;
        const std::size_t runEnd = after == runs_.end() ? rows_.size() : after->firstRow;
        if (step % kEventRecordBytes != 0 || row >= runEnd) {
            return origins;
        }
        for (int v = 0; v < kVoiceCount; ++v) {
            if (rows_[row][v] != 0) {
                origins[v] = placeOf(rows_[row][v] - 1);
            }
        }
        return origins;
    }

    std::size_t heldBytes() const
    {
        return runs_.capacity() * sizeof(Run) + rows_.capacity() * sizeof(rows_[0]) +
               lineFeeds_.capacity() * sizeof(std::size_t);
    }

private:
    NoteOrigin placeOf(std::size_t offset) const
    {
        const auto feeds = std::lower_bound(lineFeeds_.begin(), lineFeeds_.end(), offset);
        const std::size_t lineStart = feeds == lineFeeds_.begin() ? 0 : *(feeds - 1) + 1;
        return {static_cast<int32_t>(feeds - lineFeeds_.begin() + 1), static_cast<int32_t>(offset - lineStart + 1)};
    }

    struct Run {
        std::size_t firstEvent;  // arena offset
        std::size_t firstRow;    // index into rows_
    };
    std::vector<Run> runs_;
    std::vector<std::array<TextSpot, kVoiceCount>> rows_;
    std::vector<std::size_t> lineFeeds_;
};
