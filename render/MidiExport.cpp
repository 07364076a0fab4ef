#include "render/MidiExport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <glib.h>
#include <smf.h>
#include <vector>

#include "failure/Failure.h"
#include "render/OutputFile.h"
#include "score/NoteList.h"
#include "score/Timing.h"
#include "synth/DecayCurve.h"
#include "synth/PitchTables.h"

namespace {

constexpr int kPercussionChannel = 9;

struct SmfDeleter {
    void operator()(smf_t* smf) const
    {
        // The library takes the events out of a track one at a time, renumbering
        // all those after each: minutes for a long score. They are let go of in
        // one pass first, so that it finds its tracks empty.
        for (int number = 1; number <= smf->number_of_tracks; ++number) {
            smf_track_t* track = smf_get_track_by_number(smf, number);
            for (guint i = 0; i < track->events_array->len; ++i) {
                auto* event = static_cast<smf_event_t*>(g_ptr_array_index(track->events_array, i));
                event->track = nullptr;
                smf_event_delete(event);
            }
            g_ptr_array_set_size(track->events_array, 0);
            track->number_of_events = 0;
        }
        smf_delete(smf);
    }
};

[[noreturn]] void cannotWrite(const std::string& path, const std::string& reason)
{
    exitWith(4, "cannot write " + path + ": " + reason);
}

// A message at a tick; at one tick a note's end goes before the next note's start.
struct TimedMessage {
    int64_t unit;
    bool starts;
    std::vector<uint8_t> bytes;
};

void addEvent(const std::string& path, smf_track_t* track, int64_t unit, std::vector<uint8_t> bytes)
{
    smf_event_t* event = smf_event_new_from_pointer(bytes.data(), static_cast<int>(bytes.size()));
    if (event == nullptr) {
        cannotWrite(path, "a MIDI event could not be made");
    }
    smf_track_add_event_pulses(track, event, static_cast<int>(unit));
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

void addTempo(const std::string& path, smf_track_t* track, int64_t unit, int tempo)
{
    addEvent(path, track, unit,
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
    std::unique_ptr<smf_t, SmfDeleter> smf(smf_new());
    if (!smf || smf_set_format(smf.get(), 1) != 0 || smf_set_ppqn(smf.get(), kMidiTicksPerQuarter) != 0) {
        cannotWrite(path, "the MIDI file could not be made");
    }
    PitchTable increments{};
    buildPitchTable(increments);
    const std::vector<ScoreNote> notes = listNotes(score, selection);
    // Ticks count from the selection's first unit.
    const int64_t firstUnit = unitAtFrame(score, selection.firstFrame);
    const int64_t endUnit = unitAtFrame(score, selection.endFrame);

    smf_track_t* tempoTrack = smf_track_new();
    smf_add_track(smf.get(), tempoTrack);
    std::array<smf_track_t*, kChannels> tracks{};
    const std::array<VoiceMask, kChannels> voices = voicesOnChannels(notes);
    for (int k = 0; k < kChannels; ++k) {
        tracks[k] = smf_track_new();
        smf_add_track(smf.get(), tracks[k]);
        const std::string name = channelLabel(k, voices[k]);
        std::vector<uint8_t> title{0xFF, 0x03, static_cast<uint8_t>(name.size())};
        title.insert(title.end(), name.begin(), name.end());
        addEvent(path, tracks[k], 0, title);
    }

    // The tempo map: the tempo in force where the selection starts, then one
    // wherever a part starts with another speed.
    int64_t unit = 0;
    int lastTempo = -1;
    for (std::size_t header = loadLink(score.arena, PartHeader::kNext); header != 0;
         header = loadLink(score.arena, header + PartHeader::kNext)) {
        const int tempo = midiTempoOf(framesPerUnit(score.arena, header));
        int64_t partUnits = 0;
        for (std::size_t at = loadLink(score.arena, header + PartHeader::kEvents); score.arena.bytes[at] != 0;
             at += kEventRecordBytes) {
            partUnits += score.arena.bytes[at + EventRecord::kDuration];
        }
        // A part in the selection, or the one it starts in.
        const bool heard = unit < endUnit && unit + partUnits > firstUnit;
        if (heard && tempo != lastTempo) {
            addTempo(path, tempoTrack, std::max<int64_t>(0, unit - firstUnit), tempo);
            lastTempo = tempo;
        }
        unit += partUnits;
    }
    if (lastTempo < 0) {
        addTempo(path, tempoTrack, 0, midiTempoOf(framesPerUnit(score.arena, 0)));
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
                {start, true, {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(program[note.channel])}});
        }
        const auto key = static_cast<uint8_t>(noise ? percussionNoteOf(note.pitch) : harmonicNoteOf(note.pitch, increments));
        messages[note.channel].push_back(
            {start, true, {static_cast<uint8_t>(0x90 | channel), key, static_cast<uint8_t>(velocityOf(note.attack))}});
        messages[note.channel].push_back({start + note.units, false, {static_cast<uint8_t>(0x80 | channel), key, 0}});
    }
    for (int k = 0; k < kChannels; ++k) {
        std::stable_sort(messages[k].begin(), messages[k].end(), [](const TimedMessage& a, const TimedMessage& b) {
            return a.unit != b.unit ? a.unit < b.unit : !a.starts && b.starts;
        });
        for (const TimedMessage& message : messages[k]) {
            addEvent(path, tracks[k], message.unit, message.bytes);
        }
    }
    for (smf_track_t* track : tracks) {
        if (smf_track_add_eot_pulses(track, static_cast<int>(length)) != 0) {
            cannotWrite(path, "the MIDI file could not be made");
        }
    }
    if (smf_track_add_eot_pulses(tempoTrack, static_cast<int>(length)) != 0) {
        cannotWrite(path, "the MIDI file could not be made");
    }
    // The library writes by name: into the temporary that replaces the target
    // once complete. Opening it first gives the system's reason for a path
    // that cannot be written, which the library would only log.
    OutputFile file;
    file.path = path;
    openOutputFile(file);
    // The library logs its failures on standard error; the tool says them once, in its own words.
    const guint quiet = g_log_set_handler("libsmf", G_LOG_LEVEL_MASK, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    errno = 0;
    const bool saved = smf_save(smf.get(), file.writePath.c_str()) == 0;
    const int error = errno;
    g_log_remove_handler("libsmf", quiet);
    if (!saved || pendingEndingSignal(file) != 0) {
        failOutputFile(file, !saved ? (error != 0 ? std::strerror(error) : "the MIDI library refused it") : "stopped by a signal");
    }
    commitOutputFile(file);
}
