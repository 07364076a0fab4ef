#include "render/MidiExport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "render/EventsFile.h"
#include "score/NoteList.h"
#include "score/ScoreView.h"
#include "score/Timing.h"
#include "synth/DecayCurve.h"
#include "synth/PitchTables.h"

namespace {

constexpr int kPercussionChannel = 9;

// A message at a tick; at one tick a note's end goes before the next note's start.
// Held by value: a long score has millions of them.
struct TimedMessage {
    int64_t unit;
    bool starts;
    std::array<uint8_t, 3> bytes;
    uint8_t size;  // 2 for a program change, 3 for a note's start or end
};

// A track of the file as it is written: its events so far, each after the
// ticks since the one before it.
struct TrackBytes {
    std::string bytes;
    int64_t tick = 0;
};

void appendVariable(std::string& out, uint32_t value)
{
    char groups[5];
    int count = 0;
    do {
        // Seven bits a byte, the first group written last; all but the last byte carry the top bit.
        const uint32_t more = count > 0 ? 0x80 : 0;
        groups[count] = static_cast<char>((value & 0x7F) | more);
        ++count;
        value >>= 7;
    } while (value != 0);
    while (count > 0) {
        out += groups[--count];
    }
}

void addEvent(TrackBytes& track, int64_t tick, const uint8_t* message, std::size_t size)
{
    // The file counts at most 2^28 - 1 ticks between two events: a longer wait
    // is cut by empty text events, which players pass over.
    constexpr int64_t kLongestDelta = 0x0FFFFFFF;
    int64_t delta = std::max<int64_t>(0, tick - track.tick);
    for (; delta > kLongestDelta; delta -= kLongestDelta) {
        appendVariable(track.bytes, kLongestDelta);
        track.bytes += std::string("\xFF\x01\x00", 3);
    }
    appendVariable(track.bytes, static_cast<uint32_t>(delta));
    track.bytes.append(message, message + size);
    track.tick = std::max(track.tick, tick);
}

void addEvent(TrackBytes& track, int64_t tick, const std::vector<uint8_t>& message)
{
    addEvent(track, tick, message.data(), message.size());
}

void appendBigEndian(std::string& out, uint32_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out += static_cast<char>(value >> shift & 0xFF);
    }
}

// Noise instruments have no pitch a drum kit knows; their rates map onto the
// kit from the bass drum up, so that a faster register sounds a higher drum.
int percussionNoteOf(uint8_t pitch)
{
    constexpr std::array<int, 16> kKit{35, 36, 41, 38, 43, 40, 45, 47, 48, 50, 37, 39, 42, 44, 46, 49};
    if (pitch >= kFirstFixedRate) {
        return kKit[static_cast<std::size_t>(pitch - kFirstFixedRate)];
    }
    return std::clamp(midiNoteOf(pitch), 35, 81);
}

// A fixed rate on a harmonic instrument is a tone of its own frequency.
int harmonicNoteOf(uint8_t pitch, const PitchTable& increments)
{
    if (pitch < kFirstFixedRate) {
        return midiNoteOf(pitch);
    }
    const double hertz = increments[pitch] * static_cast<double>(kFramesPerSecond) / 65536.0;
    return std::clamp(static_cast<int>(std::lround(69 + 12 * std::log2(hertz / 440.0))), 0, 127);
}

int velocityOf(uint8_t attack)
{
    // An attack of 0 takes over an envelope already sounding: a middle velocity.
    return attack == 0 ? 64 : std::max(1, DecayCurve[attack] >> 1);
}

void addTempo(TrackBytes& track, int64_t unit, int tempo)
{
    addEvent(track, unit,
             {0xFF, 0x51, 0x03, static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>(tempo >> 8),
              static_cast<uint8_t>(tempo)});
}

}  // namespace

int generalMidiProgramOf(const InstrumentDef& instrument)
{
    // A harmonic's share of the sound is its energy, its strength squared.
    std::array<int, 8> energy{};
    int total = 0, even = 0, odd = 0, sounding = 0;
    bool fallingOff = true;
    for (std::size_t n = 0; n < energy.size(); ++n) {
        energy[n] = instrument.values[n] * instrument.values[n];
        total += energy[n];
        (n % 2 == 0 ? odd : even) += energy[n];  // n 0 is the fundamental, the first odd harmonic
        sounding += energy[n] > 0 ? 1 : 0;
        fallingOff = fallingOff && (n == 0 || instrument.values[n] <= instrument.values[n - 1]);
    }
    // The first row that holds, as the guide's table of instruments lists it
    // (the standard numbers its programs from 1, the file from 0).
    if (total == 0) {
        return 80;  // 81 Lead 1 (square): a silent instrument, the nearest to a bare wave
    }
    if (10 * energy[0] >= 9 * total) {
        return 73;  // 74 Flute: nearly a pure tone
    }
    if (20 * even <= total) {
        return 71;  // 72 Clarinet: odd harmonics only
    }
    if (2 * energy[1] >= total) {
        return 19;  // 20 Church Organ: the octave over the fundamental leads, an organ stop
    }
    if (fallingOff && sounding >= 3) {
        return 48;  // 49 String Ensemble 1: every harmonic weaker than the one below, like a sawtooth
    }
    if (2 * energy[0] >= total) {
        return 74;  // 75 Recorder: mostly the fundamental, round and mellow
    }
    if (4 * odd >= 3 * total) {
        return 80;  // 81 Lead 1 (square): strong odd harmonics over some even ones, hollow
    }
    return 68;  // 69 Oboe: the energy spread high over many harmonics, bright and reedy
}

int midiTempoOf(uint32_t unitFrames)
{
    return static_cast<int>(std::lround(kMidiTicksPerQuarter * double(unitFrames) * 1e6 / kFramesPerSecond));
}

void writeMidiFile(const CompiledScore& score, const std::string& path, const NoteSelection& selection)
{
    writeWholeFile(path, midiFileBytes(score, selection));
}

std::string midiFileBytes(const CompiledScore& score, const NoteSelection& selection)
{
    PitchTable increments{};
    buildPitchTable(increments);
    const std::vector<ScoreNote> notes = listNotes(score, selection);
    // Ticks count from the selection's first unit.
    const int64_t firstUnit = unitAtFrame(score, selection.firstFrame);
    const int64_t endUnit = unitAtFrame(score, selection.endFrame);

    TrackBytes tempoTrack;
    std::array<TrackBytes, kChannels> tracks{};
    const std::array<VoiceMask, kChannels> voices = voicesOnChannels(notes);
    for (int k = 0; k < kChannels; ++k) {
        const std::string name = channelLabel(k, voices[k]);
        std::vector<uint8_t> title{0xFF, 0x03, static_cast<uint8_t>(name.size())};
        title.insert(title.end(), name.begin(), name.end());
        addEvent(tracks[k], 0, title);
    }

    // The tempo map: the tempo in force where the selection starts, then one
    // wherever a part starts with another speed.
    int64_t unit = 0;
    int lastTempo = -1;
    for (const PartView part : partsOf(score.arena)) {
        const int tempo = midiTempoOf(framesPerUnit(score.arena, part.header));
        int64_t partUnits = 0;
        for (const EventView event : part.events()) {
            partUnits += event.duration();
        }
        // A part in the selection, or the one it starts in.
        const bool heard = unit < endUnit && unit + partUnits > firstUnit;
        if (heard && tempo != lastTempo) {
            addTempo(tempoTrack, std::max<int64_t>(0, unit - firstUnit), tempo);
            lastTempo = tempo;
        }
        unit += partUnits;
    }
    if (lastTempo < 0) {
        addTempo(tempoTrack, 0, midiTempoOf(framesPerUnit(score.arena, 0)));
    }
    const int64_t length = std::max<int64_t>(0, endUnit - firstUnit);

    std::array<std::vector<TimedMessage>, kChannels> messages;
    std::array<int, kChannels> program{-1, -1, -1, -1, -1};
    for (const ScoreNote& note : notes) {
        const InstrumentDef& instrument = score.instruments[note.instrument];
        const bool noise = instrument.kind != kHarmonicInstrument;
        const auto channel = static_cast<uint8_t>(noise ? kPercussionChannel : note.channel);
        const int64_t start = note.startUnit - firstUnit;
        if (!noise && generalMidiProgramOf(instrument) != program[note.channel]) {
            // The part's instrument on this channel, from the note that first plays it.
            program[note.channel] = generalMidiProgramOf(instrument);
            messages[note.channel].push_back(
                {start, true, {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(program[note.channel]), 0}, 2});
        }
        const auto key = static_cast<uint8_t>(noise ? percussionNoteOf(note.pitch) : harmonicNoteOf(note.pitch, increments));
        messages[note.channel].push_back(
            {start, true, {static_cast<uint8_t>(0x90 | channel), key, static_cast<uint8_t>(velocityOf(note.attack))}, 3});
        messages[note.channel].push_back({start + note.units, false, {static_cast<uint8_t>(0x80 | channel), key, 0}, 3});
    }
    for (int k = 0; k < kChannels; ++k) {
        std::stable_sort(messages[k].begin(), messages[k].end(), [](const TimedMessage& a, const TimedMessage& b) {
            return a.unit != b.unit ? a.unit < b.unit : !a.starts && b.starts;
        });
        for (const TimedMessage& message : messages[k]) {
            addEvent(tracks[k], message.unit, message.bytes.data(), message.size);
        }
    }

    // Type 1: the tempo map first, then a track per channel, each closed at the selection's length.
    std::string file = "MThd";
    appendBigEndian(file, 6, 4);
    appendBigEndian(file, 1, 2);
    appendBigEndian(file, 1 + kChannels, 2);
    appendBigEndian(file, kMidiTicksPerQuarter, 2);
    const auto appendTrack = [&](TrackBytes& track) {
        addEvent(track, length, {0xFF, 0x2F, 0x00});
        file += "MTrk";
        appendBigEndian(file, static_cast<uint32_t>(track.bytes.size()), 4);
        file += track.bytes;
    };
    appendTrack(tempoTrack);
    for (TrackBytes& track : tracks) {
        appendTrack(track);
    }
    return file;
}
