#pragma once
// The compiled score read by name: its parts in list order, each part's
// settings and its events, each event's duration and what it sets on every
// channel. Everything above the arena reads it through these views; only the
// compiler that writes it and the renderer's frame loop touch its bytes,
// whose layout ScoreArena.h sets out.

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "score/ScoreArena.h"
#include "score/ScoreShape.h"

struct EventView {
    const ScoreArena* arena;
    std::size_t offset;  // of the record in the arena

    const uint8_t* bytes() const { return arena->bytes.data() + offset; }
    uint8_t duration() const { return bytes()[EventRecord::kDuration]; }
    bool endsPart() const { return duration() == 0; }
    uint8_t pitch(int channel) const { return bytes()[EventRecord::kPitch + channel]; }
    uint8_t attack(int channel) const { return bytes()[EventRecord::kAttack + channel]; }
    EventView next() const { return {arena, offset + kEventRecordBytes}; }
    // The same record, byte for byte: the same duration, pitches and attacks.
    bool sameAs(const EventView& other) const;
};

// A part's events from its first up to (not including) its terminator.
struct PartEvents {
    struct Iterator {
        EventView event;
        EventView operator*() const { return event; }
        Iterator& operator++()
        {
            event = event.next();
            return *this;
        }
        bool operator==(std::default_sentinel_t) const { return event.endsPart(); }
    };
    EventView first;

    Iterator begin() const { return {first}; }
    std::default_sentinel_t end() const { return {}; }
    bool empty() const { return first.endsPart(); }
};

struct PartView {
    const ScoreArena* arena;
    std::size_t header;  // the header's offset; 0 past the last part

    const uint8_t* bytes() const { return arena->bytes.data() + header; }
    bool exists() const { return header != 0; }
    uint8_t id() const { return bytes()[PartHeader::kId]; }
    uint8_t instrument(int channel) const { return bytes()[PartHeader::kInstrument + channel]; }
    uint8_t decay() const { return bytes()[PartHeader::kDecay]; }
    uint8_t tickMultiplier() const { return bytes()[PartHeader::kTickMultiplier]; }
    uint8_t tempo() const { return bytes()[PartHeader::kTempo]; }
    std::size_t eventsOffset() const { return loadLink(*arena, header + PartHeader::kEvents); }
    EventView firstEvent() const { return {arena, eventsOffset()}; }
    PartEvents events() const { return {firstEvent()}; }
    PartView next() const { return {arena, loadLink(*arena, header + PartHeader::kNext)}; }
    // Instruments, decay, tick multiplier and tempo: all that the header says of the sound.
    bool soundsAs(const PartView& other) const;
};

// Every part in list order (the list head left out), as `for (PartView part : partsOf(arena))`.
struct ScoreParts {
    struct Iterator {
        PartView part;
        PartView operator*() const { return part; }
        Iterator& operator++()
        {
            part = part.next();
            return *this;
        }
        bool operator==(const Iterator& other) const { return part.header == other.part.header; }
    };
    const ScoreArena* arena;

    Iterator begin() const { return {PartView{arena, ScoreLayout::kListHead}.next()}; }
    Iterator end() const { return {{arena, 0}}; }
};

inline ScoreParts partsOf(const ScoreArena& arena)
{
    return {&arena};
}

// The part whose header is at `header`.
// The one change a front end makes to a compiled part: how long its units
// last (a practice tempo plays the same notes at another length).
inline void setPartTiming(ScoreArena& arena, std::size_t header, uint8_t tickMultiplier, uint8_t tempo)
{
    arena.bytes[header + PartHeader::kTickMultiplier] = tickMultiplier;
    arena.bytes[header + PartHeader::kTempo] = tempo;
}

inline PartView partAt(const ScoreArena& arena, std::size_t header)
{
    return {&arena, header};
}

inline bool EventView::sameAs(const EventView& other) const
{
    const uint8_t* a = bytes();
    const uint8_t* b = other.bytes();
    for (std::size_t i = 0; i < kEventRecordBytes; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

inline bool PartView::soundsAs(const PartView& other) const
{
    for (std::size_t i = PartHeader::kInstrument; i <= PartHeader::kTempo; ++i) {
        if (bytes()[i] != other.bytes()[i]) {
            return false;
        }
    }
    return true;
}
