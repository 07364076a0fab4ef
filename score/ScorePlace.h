#pragma once
// One moment of the playback that the text names: a part or a bar line, with
// where it stands in the text and when it sounds.

#include <cstddef>
#include <cstdint>

enum class PlaceKind : uint8_t {
    part,     // a part begins: the implicit first part, or one that P or R opens
    barLine,  // an M
};

// One moment of the playback that the text names. Places are in playback
// order: a bar line inside a repeated stretch appears once per pass, and the
// bar lines of a replayed part appear again within the replay.
struct ScorePlace {
    PlaceKind kind;
    int64_t line;       // of the P, R or M; the implicit part is at 1:1
    int64_t column;     // 1-based byte column
    std::size_t part;   // the part it belongs to, by list order (1 the implicit part)
    uint8_t partId;     // that part's id; 0 anonymous
    bool replay;        // that part is an R: it plays the events of an earlier one
    int32_t bar;        // the bar that starts here, counted from 1 over the whole playback
    int64_t firstFrame; // the frame at which that bar starts
    std::size_t header; // that part's PartHeader offset
    std::size_t event;  // offset of the EventRecord played next (a terminator at the part's end)
};
