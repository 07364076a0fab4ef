/*
 * Builds the playback order as runs, each naming stored written places or one replay, and works
 * out a place when it is read. Both add methods extend count_, which gives the next run its start.
 */
#include "score/PlaceMap.h"

#include <algorithm>

void PlaceMap::addWritten(const ScorePlace& place)
{
    if (runs_.empty() || runs_.back().replayed != 0) {
        runs_.push_back({count_, written_.size(), 0});
    }
    written_.push_back(place);
    ++count_;
}

void PlaceMap::addReplayed(const ReplayedPlaces& replayed)
{
    if (replayed.count == 0) {
        return;
    }
    replays_.push_back(replayed);
    runs_.push_back({count_, 0, replays_.size()});
    count_ += replayed.count;
}

ScorePlace PlaceMap::operator[](std::size_t index) const
{
    // Needs an index below size(): the first run starts at 0, so a run then precedes `after`.
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), index,
                                        [](std::size_t at, const Run& run) { return at < run.first; });
    const Run& run = *(after - 1);
    const std::size_t offset = index - run.first;
    if (run.replayed == 0) {
        return written_[run.written + offset];
    }
    const ReplayedPlaces& replay = replays_[run.replayed - 1];
    ScorePlace place = written_[replay.source + offset];
    // The replayed part's frames are whole units of its own tick length.
    const int64_t units = (place.firstFrame - replay.sourceStart) / replay.sourceUnitFrames;
    // With a source start of 1000 at 10 frames per unit, a bar line at 1240 lies 24 units in; a
    // replay from 5000 at 12 puts it at 5288.
    place.firstFrame = replay.start + units * replay.unitFrames;
    place.bar += replay.barShift;
    place.part = replay.part;
    place.partId = replay.partId;
    place.replay = true;
    place.header = replay.header;
    return place;
}

std::size_t PlaceMap::heldBytes() const
{
    return written_.capacity() * sizeof(ScorePlace) + replays_.capacity() * sizeof(ReplayedPlaces) +
           runs_.capacity() * sizeof(Run);
}
