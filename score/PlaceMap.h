#pragma once
// The map of places in playback order, kept in room that grows with the text
// rather than with the playback: a replay plays its part's bar lines again, so
// it refers to that part's places (at its own frames, bar numbers and part)
// instead of copying them. A score of n bars replayed n times holds n places
// and n replays, not n² places. Read it as a sequence of ScorePlace values.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "score/ScorePlace.h"

// A replay's bar lines: the `count` written places from `source` on, which
// belong to the part whose events the replay plays, moved to the replay.
struct ReplayedPlaces {
    std::size_t source;       // index of the replayed part's first bar line among the written places
    std::size_t count;
    int64_t sourceStart;      // the frame at which the replayed part starts
    uint32_t sourceUnitFrames;  // frames per unit in the replayed part
    int64_t start;            // the frame at which the replay starts
    uint32_t unitFrames;      // frames per unit in the replay
    int32_t barShift;         // the replay's bar numbers less its part's
    std::size_t part;         // the replay's list order, id and header
    uint8_t partId;
    std::size_t header;
};

class PlaceMap {
public:
    // In playback order: a written place (a part, or a bar line of a part
    // that is no replay), or a replay's bar lines after its part's place.
    void addWritten(const ScorePlace& place);
    void addReplayed(const ReplayedPlaces& replayed);

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    ScorePlace operator[](std::size_t index) const;
    ScorePlace front() const { return (*this)[0]; }
    ScorePlace back() const { return (*this)[count_ - 1]; }
    // The places that the text itself writes, each P, R and M at its first
    // pass (a repeat's later passes included): every place that a replay
    // does not repeat, in playback order.
    const std::vector<ScorePlace>& written() const { return written_; }
    // The bytes the map keeps, which grow with the text, not with the playback.
    std::size_t heldBytes() const;
    // Moves every place to a playback whose parts were retimed: `frameOf(header,
    // frame)` is where a frame of the part at `header` now falls, `unitOf(header)`
    // that part's frames per unit now. Replays follow their parts.
    template <class FrameOf, class UnitOf>
    void retime(FrameOf frameOf, UnitOf unitOf)
    {
        for (ReplayedPlaces& replay : replays_) {
            const std::size_t source = written_[replay.source].header;
            replay.sourceStart = frameOf(source, replay.sourceStart);
            replay.sourceUnitFrames = unitOf(source);
            replay.start = frameOf(replay.header, replay.start);
            replay.unitFrames = unitOf(replay.header);
        }
        for (ScorePlace& place : written_) {
            place.firstFrame = frameOf(place.header, place.firstFrame);
        }
    }

    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ScorePlace;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ScorePlace;

        Iterator() = default;
        Iterator(const PlaceMap* map, std::size_t index) : map_(map), index_(index) {}
        // A place read through the iterator lives as long as the expression that reads it.
        struct Arrow {
            ScorePlace place;
            const ScorePlace* operator->() const { return &place; }
        };
        ScorePlace operator*() const { return (*map_)[index_]; }
        Arrow operator->() const { return {(*map_)[index_]}; }
        ScorePlace operator[](difference_type n) const { return (*map_)[index_ + n]; }
        Iterator& operator++() { ++index_; return *this; }
        Iterator operator++(int) { Iterator was = *this; ++index_; return was; }
        Iterator& operator--() { --index_; return *this; }
        Iterator operator--(int) { Iterator was = *this; --index_; return was; }
        Iterator& operator+=(difference_type n) { index_ += n; return *this; }
        Iterator& operator-=(difference_type n) { index_ -= n; return *this; }
        Iterator operator+(difference_type n) const { return {map_, index_ + n}; }
        Iterator operator-(difference_type n) const { return {map_, index_ - n}; }
        friend Iterator operator+(difference_type n, const Iterator& it) { return it + n; }
        difference_type operator-(const Iterator& other) const
        {
            return static_cast<difference_type>(index_) - static_cast<difference_type>(other.index_);
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }
        auto operator<=>(const Iterator& other) const { return index_ <=> other.index_; }
        std::size_t index() const { return index_; }

    private:
        const PlaceMap* map_ = nullptr;
        std::size_t index_ = 0;
    };

    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, count_}; }

private:
    // A stretch of the playback order: written places from `written`, or
    // (`replayed` set) one replay's bar lines.
    struct Run {
        std::size_t first;  // index in playback order
        std::size_t written;
        std::size_t replayed;  // index into replays_ plus one, or 0
    };
    std::vector<ScorePlace> written_;
    std::vector<ReplayedPlaces> replays_;
    std::vector<Run> runs_;
    std::size_t count_ = 0;
};
