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
constexpr int kSquareLead = 80;  // the nearest of the standard programs to a harmonic wave table

struct SmfDeleter {
    void operator()(smf_t* smf) const { smf_delete(smf); }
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

}  // namespace

int midiTempoOf(uint32_t unitFrames)
{
    return static_cast<int>(std::lround(kMidiTicksPerQuarter * double(unitFrames) * 1e6 / kFramesPerSecond));
}

void writeMidiFile(const CompiledScore& score, const std::string& path)
{
    std::unique_ptr<smf_t, SmfDeleter> smf(smf_new());
    if (!smf || smf_set_format(smf.get(), 1) != 0 || smf_set_ppqn(smf.get(), kMidiTicksPerQuarter) != 0) {
        cannotWrite(path, "the MIDI file could not be made");
    }
    PitchTable increments{};
    buildPitchTable(increments);

    smf_track_t* tempoTrack = smf_track_new();
    smf_add_track(smf.get(), tempoTrack);
    std::array<smf_track_t*, kChannels> tracks{};
    for (int k = 0; k < kChannels; ++k) {
        tracks[k] = smf_track_new();
        smf_add_track(smf.get(), tracks[k]);
        const std::string name = "channel " + std::to_string(k + 1);
        std::vector<uint8_t> title{0xFF, 0x03, static_cast<uint8_t>(name.size())};
        title.insert(title.end(), name.begin(), name.end());
        addEvent(path, tracks[k], 0, title);
        addEvent(path, tracks[k], 0, {static_cast<uint8_t>(0xC0 | k), kSquareLead});
    }

    // The tempo map: a tempo wherever a part starts with another speed.
    int64_t unit = 0;
    int lastTempo = -1;
    for (std::size_t header = loadLink(score.arena, PartHeader::kNext); header != 0;
         header = loadLink(score.arena, header + PartHeader::kNext)) {
        const int tempo = midiTempoOf(framesPerUnit(score.arena, header));
        if (tempo != lastTempo) {
            addEvent(path, tempoTrack, unit,
                     {0xFF, 0x51, 0x03, static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>(tempo >> 8),
                      static_cast<uint8_t>(tempo)});
            lastTempo = tempo;
        }
        for (std::size_t at = loadLink(score.arena, header + PartHeader::kEvents); score.arena.bytes[at] != 0;
             at += kEventRecordBytes) {
            unit += score.arena.bytes[at + EventRecord::kDuration];
        }
    }

    std::array<std::vector<TimedMessage>, kChannels> messages;
    for (const ScoreNote& note : listNotes(score)) {
        const bool noise = score.instruments[note.instrument].kind != kHarmonicInstrument;
        const auto channel = static_cast<uint8_t>(noise ? kPercussionChannel : note.channel);
        const auto key = static_cast<uint8_t>(noise ? percussionNoteOf(note.pitch) : harmonicNoteOf(note.pitch, increments));
        messages[note.channel].push_back(
            {note.startUnit, true, {static_cast<uint8_t>(0x90 | channel), key, static_cast<uint8_t>(velocityOf(note.attack))}});
        messages[note.channel].push_back({note.startUnit + note.units, false, {static_cast<uint8_t>(0x80 | channel), key, 0}});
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
        if (smf_track_add_eot_pulses(track, static_cast<int>(unit)) != 0) {
            cannotWrite(path, "the MIDI file could not be made");
        }
    }
    if (smf_track_add_eot_pulses(tempoTrack, static_cast<int>(unit)) != 0) {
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
