/*
 * Turns the compiled events into a list of notes with a start and a length, and names channels,
 * parts and pitches for display. listNotes walks the parts in playback order, keeps at most one
 * open note per channel, then clips the notes to the selection and merges the channels by onset.
 * Time runs in two counts side by side, frames and score units; unitAtFrame repeats the same walk
 * to convert the selection's edges, so both must advance alike.
 */
#include "score/NoteList.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <string>

#include "score/ScoreView.h"
#include "score/Timing.h"

namespace {

// The note a channel is playing during the walk. `note` means something only while `sounding` is
// true, and its lengths stay 0 until closeNote fills them in.
struct OpenNote {
    bool sounding = false;
    ScoreNote note{};
};

// Ends the channel's note at the given moment, which is the first frame after it. Does nothing on
// a silent channel, so callers need not check.
void closeNote(OpenNote& open, int64_t frame, int64_t unit, std::vector<ScoreNote>& notes)
{
    if (open.sounding) {
        open.note.frames = frame - open.note.startFrame;
        open.note.units = unit - open.note.startUnit;
        notes.push_back(open.note);
        open.sounding = false;
    }
}

// The voice map row under which the event at arena offset `event` was merged;
// null before the first row, where each voice is on its own channel.
const VoiceChannels* routingAt(const CompiledScore& score, std::size_t event)
{
    // Finds the first run that starts after the event; the one before it is in force. With runs at
    // 10 and 40, event 25 finds 40 and steps back to 10, while event 5 finds the first run and has
    // no row.
    const auto run = std::upper_bound(score.routing.begin(), score.routing.end(), event,
                                      [](std::size_t at, const VoiceRouting& r) { return at < r.firstEvent; });
    return run == score.routing.begin() ? nullptr : &std::prev(run)->channelOf;
}

constexpr std::array<const char*, 12> kNoteNames{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

}  // namespace

std::vector<ScoreNote> listNotes(const CompiledScore& score, const NoteSelection& selection)
{
    const ScoreArena& arena = score.arena;
    // Each channel's notes, in onset order: one closes before the next opens.
    std::array<std::vector<ScoreNote>, kChannels> onChannel;
    std::array<OpenNote, kChannels> open{};
    std::array<uint8_t, kChannels> pitch{};  // as heard: 0 while the channel's voice is left out
    // The voice on each channel: the inverse of a routing row, which gives the channel of each
    // voice.
    std::array<uint8_t, kChannels> voiceOn{0, 1, 2, 3, 4};
    int64_t frame = 0;
    int64_t unit = 0;
    std::size_t part = 0;  // the list head, 0, plays nothing
    for (const PartView view : partsOf(arena)) {
        ++part;
        const uint32_t unitFrames = framesPerUnit(arena, view.header);
        for (const EventView event : view.events()) {
            if (const VoiceChannels* row = routingAt(score, event.offset)) {
                for (int v = 0; v < kVoiceCount; ++v) {
                    voiceOn[(*row)[v]] = static_cast<uint8_t>(v);
                }
            }
            for (int k = 0; k < kChannels; ++k) {
                const uint8_t voice = voiceOn[k];
                // A muted voice reads as pitch 0, so its channel closes any open note and opens
                // none.
                const uint8_t p = selection.muted.has(voice) ? 0 : event.pitch(k);
                const uint8_t attack = event.attack(k);
                const uint8_t instrument = view.instrument(k);
                // A new part may change the instrument under a held pitch: the roll shows a new note.
                const bool changed = p != pitch[k] || attack != 0 ||
                                     (open[k].sounding && (open[k].note.instrument != instrument ||
                                                           open[k].note.voice != voice));
                if (changed) {
                    closeNote(open[k], frame, unit, onChannel[k]);
                    if (p != 0) {
                        open[k].sounding = true;
                        // The two zeros are the lengths in frames and in units, known only when
                        // the note closes.
                        open[k].note = {static_cast<uint8_t>(k), voice, p, attack, instrument, part, frame, 0, unit, 0};
                    }
                }
                pitch[k] = p;
            }
            frame += int64_t{event.duration()} * unitFrames;
            unit += event.duration();
        }
    }
    // Notes still sounding after the last event end with the score.
    for (int k = 0; k < kChannels; ++k) {
        closeNote(open[k], frame, unit, onChannel[k]);
    }
    const int64_t firstUnit = unitAtFrame(score, selection.firstFrame);
    // Past the end, a frame is at the score's last unit, which the walk above counted.
    const int64_t endUnit = selection.endFrame >= frame ? unit : unitAtFrame(score, selection.endFrame);
    const int64_t firstFrame = std::max<int64_t>(0, selection.firstFrame);
    const int64_t endFrame = std::min(selection.endFrame, frame);
    // Cuts a note to the selection and returns true when nothing of it lies inside. The range is
    // half open: for frames 100 to 200, a note from 80 to 130 becomes 30 frames from 100, and one
    // ending at 100 is dropped.
    const auto clip = [&](ScoreNote& note) {
        // Both ends are taken before the starts move, since they are computed from the old start
        // and length.
        const int64_t noteEnd = note.startFrame + note.frames;
        const int64_t noteEndUnit = note.startUnit + note.units;
        if (note.startFrame >= endFrame || noteEnd <= firstFrame) {
            return true;
        }
        note.startFrame = std::max(note.startFrame, firstFrame);
        note.frames = std::min(noteEnd, endFrame) - note.startFrame;
        note.startUnit = std::max(note.startUnit, firstUnit);
        // Units are whole, so a selection that lies within one unit leaves a note with 0 units
        // though it still has frames.
        note.units = std::max<int64_t>(0, std::min(noteEndUnit, endUnit) - note.startUnit);
        return false;
    };
    std::size_t count = 0;
    for (std::vector<ScoreNote>& notes : onChannel) {
        std::erase_if(notes, clip);
        count += notes.size();
    }
    // Clipping keeps each channel in onset order, so the channels merge into
    // playback order, the lower channel first at one onset.
    std::vector<ScoreNote> notes;
    notes.reserve(count);
    std::array<std::size_t, kChannels> next{};
    // Each pass takes exactly one note, and while fewer than `count` are taken some channel still
    // has one, so `first` is never left at -1.
    while (notes.size() < count) {
        int first = -1;
        for (int k = 0; k < kChannels; ++k) {
            if (next[k] < onChannel[k].size() &&
                (first < 0 || onChannel[k][next[k]].startFrame < onChannel[first][next[first]].startFrame)) {
                first = k;
            }
        }
        notes.push_back(onChannel[first][next[first]++]);
    }
    return notes;
}

// Rounds down to a whole unit. At 12 frames a unit, in an event that starts at frame 48 and unit
// 4, frame 70 gives 4 + 22 / 12 = 5. A negative frame gives 0, one past the end the total.
int64_t unitAtFrame(const CompiledScore& score, int64_t frame)
{
    int64_t at = 0;
    int64_t unit = 0;
    for (const PartView part : partsOf(score.arena)) {
        const uint32_t unitFrames = framesPerUnit(score.arena, part.header);
        for (const EventView event : part.events()) {
            const int64_t duration = event.duration();
            if (frame < at + duration * unitFrames) {
                return unit + std::max<int64_t>(0, frame - at) / unitFrames;
            }
            at += duration * unitFrames;
            unit += duration;
        }
    }
    return unit;
}

// A channel collects several bits when the voice map moves voices during the notes given, and none
// when it has no notes.
std::array<VoiceMask, kChannels> voicesOnChannels(const std::vector<ScoreNote>& notes)
{
    std::array<VoiceMask, kChannels> voices{};
    for (const ScoreNote& note : notes) {
        voices[note.channel].bits = static_cast<uint8_t>(voices[note.channel].bits | 1u << note.voice);
    }
    return voices;
}

// Channel 2 with V1 and V4 gives "channel 2: V1, V4"; with no voices the label is just "channel
// 2".
std::string channelLabel(int channel, VoiceMask voices)
{
    std::string label = "channel " + std::to_string(channel);
    const char* separator = ": ";
    for (int v = 0; v < kVoiceCount; ++v) {
        if (voices.has(v)) {
            label += separator + std::string("V") + std::to_string(v + 1);
            separator = ", ";
        }
    }
    return label;
}

// Gives, by part number, the part whose events are played: if part 3 replays part 1, the result is
// 0, 1, 2, 1. A replay is recognised by sharing its events' offset with the part that owns them.
std::vector<std::size_t> partsPlayed(const CompiledScore& score)
{
    std::vector<std::size_t> played;
    std::map<uint32_t, std::size_t> ownerOfEvents;  // a part's own events, by their offset
    for (const ScorePlace& place : score.places) {
        if (place.kind == PlaceKind::part) {
            played.resize(std::max(played.size(), place.part + 1));
            played[place.part] = place.part;
            if (!place.replay) {
                ownerOfEvents.emplace(partAt(score.arena, place.header).eventsOffset(), place.part);
            }
        }
    }
    // A second pass, so that all owners are known first. A replay without a known owner keeps its
    // own number.
    for (const ScorePlace& place : score.places) {
        if (place.kind == PlaceKind::part && place.replay) {
            const auto owner = ownerOfEvents.find(partAt(score.arena, place.header).eventsOffset());
            if (owner != ownerOfEvents.end()) {
                played[place.part] = owner->second;
            }
        }
    }
    return played;
}

// Index 1 gives C1, 10 gives A1 and 13 gives C2. The fixed rates are tested before the notes, as
// they lie above them, and take one hexadecimal digit after R.
std::string pitchName(uint8_t pitch)
{
    if (pitch == 0 || pitch >= kPitchIndexes) {
        return "-";
    }
    if (pitch >= kFirstFixedRate) {
        return std::string("R") + "0123456789ABCDEF"[pitch - kFirstFixedRate];
    }
    // Index 1 is three semitones above the lowest A: C of octave 1.
    return std::string(kNoteNames[static_cast<std::size_t>((pitch - 1) % 12)]) + std::to_string(1 + (pitch - 1) / 12);
}
