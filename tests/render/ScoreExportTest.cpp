// The score's own exports: a MIDI file whose notes are the compiled events,
// and a piano roll that a browser draws.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <smf.h>
#include <string>
#include <tuple>
#include <vector>

#include "render/MidiExport.h"
#include "score/NoteList.h"
#include "score/Timing.h"
#include "tests/render/RenderFixture.h"

namespace {

// Two parts at different speeds, a replay, chords, a repeated pitch held
// without a new attack, a louder voice, and a drum voice on a noise register.
const std::string kScore = "=A0 JER1234B400A V1 LF Q1 2 3 4 M V2 L8 H -3 -3 M V5 YE _ I 1 $ 3 $ * M\n"
                           "P01 =60 NI V1 Q5 5 I6 7 H8 M V3 W1 M\nR01\n";

struct MidiNote {
    int track, channel, key, velocity;
    int start, length;
    bool operator<(const MidiNote& o) const
    {
        return std::tie(track, start, key) < std::tie(o.track, o.start, o.key);
    }
    bool operator==(const MidiNote& o) const = default;
};

std::ostream& operator<<(std::ostream& out, const MidiNote& n)
{
    return out << "{track " << n.track << " ch " << n.channel << " key " << n.key << " vel " << n.velocity << " at "
               << n.start << " for " << n.length << "}";
}

struct ReadBack {
    int format = -1, tracks = 0, ticksPerQuarter = 0;
    std::vector<MidiNote> notes;
    std::vector<std::pair<int, int>> tempos;  // tick, microseconds per quarter
};

ReadBack readMidi(const std::string& path)
{
    ReadBack result;
    smf_t* smf = smf_load(path.c_str());
    if (smf == nullptr) {
        return result;
    }
    result.format = smf->format;
    result.tracks = smf->number_of_tracks;
    result.ticksPerQuarter = smf->ppqn;
    std::map<std::pair<int, int>, MidiNote> sounding;  // (track, key)
    for (smf_event_t* event = smf_get_next_event(smf); event != nullptr; event = smf_get_next_event(smf)) {
        const unsigned char* m = event->midi_buffer;
        if (m[0] == 0xFF && m[1] == 0x51) {
            result.tempos.emplace_back(event->time_pulses, m[3] << 16 | m[4] << 8 | m[5]);
            continue;
        }
        const int kind = m[0] & 0xF0;
        const std::pair key{event->track_number - 1, int{m[1]}};
        if (kind == 0x90 && m[2] > 0) {
            sounding[key] = {event->track_number - 1, m[0] & 0x0F, m[1], m[2], event->time_pulses, 0};
        } else if (kind == 0x80 || (kind == 0x90 && m[2] == 0)) {
            MidiNote note = sounding.at(key);
            note.length = event->time_pulses - note.start;
            result.notes.push_back(note);
            sounding.erase(key);
        }
    }
    smf_delete(smf);
    std::sort(result.notes.begin(), result.notes.end());
    return result;
}

std::string scoreFile(const std::string& text)
{
    return writeTemporaryFile("song.cdz", text);
}

}  // namespace

TEST(MidiExport, NotesOnsetsAndLengthsAreTheCompiledEvents)
{
    const std::string path = scoreFile(kScore);
    const std::string midi = directoryOf(path) + "/song.mid";
    const ProgramResult result = runRender({path, "-o", midi});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;

    const ReadBack back = readMidi(midi);
    EXPECT_EQ(back.format, 1);
    EXPECT_EQ(back.tracks, 6);  // the tempo map, then one track per channel
    EXPECT_EQ(back.ticksPerQuarter, kMidiTicksPerQuarter);

    ScoreText text = loadScore(path);
    const CompiledScore compiled = compileScore(text);
    std::vector<MidiNote> expected;
    for (const ScoreNote& note : listNotes(compiled)) {
        const bool noise = compiled.instruments[note.instrument].kind != kHarmonicInstrument;
        expected.push_back({note.channel + 1, noise ? 9 : note.channel, noise ? -1 : note.pitch + 23, -1,
                            static_cast<int>(note.startUnit), static_cast<int>(note.units)});
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(back.notes.size(), expected.size());
    ASSERT_GT(expected.size(), 12u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        MidiNote got = back.notes[i];
        got.velocity = -1;
        if (expected[i].channel == 9) {
            EXPECT_GE(got.key, 35);  // a drum of the kit
            got.key = -1;
        }
        EXPECT_EQ(got, expected[i]);
    }
    // V1's level F attacks louder than V2's level 8.
    const auto velocityOn = [&](int track) {
        for (const MidiNote& n : back.notes) {
            if (n.track == track) return n.velocity;
        }
        return 0;
    };
    EXPECT_GT(velocityOn(1), velocityOn(2));

    // A tempo where each part starts with another speed: tempo A0/2 = 80, then 60/2 = 48 with NI.
    ASSERT_EQ(back.tempos.size(), 2u);
    EXPECT_EQ(back.tempos[0], (std::pair{0, midiTempoOf(2 * kTickTable[0x50])}));
    EXPECT_EQ(back.tempos[1].second, midiTempoOf(4 * kTickTable[0x30]));
    EXPECT_EQ(back.tempos[1].first, expected.empty() ? 0 : [&] {
        for (const ScoreNote& note : listNotes(compiled)) {
            if (note.part == 2) return static_cast<int>(note.startUnit);
        }
        return -1;
    }());
}

TEST(MidiExport, ACommonPlayerRendersItWithoutComplaint)
{
    if (std::system("command -v timidity > /dev/null 2>&1") != 0 ||
        std::system("test -r /etc/timidity/freepats.cfg") != 0) {
        GTEST_SKIP() << "timidity with the freepats patches is not installed";
    }
    const std::string path = scoreFile(kScore);
    const std::string midi = directoryOf(path) + "/song.mid";
    const std::string wav = directoryOf(path) + "/timidity.wav";
    ASSERT_EQ(runRender({path, "-o", midi}).exitCode, 0);
    ProgramRun run;
    run.arguments = {"/usr/bin/env", "timidity", "-c", "/etc/timidity/freepats.cfg", "-Ow", "-o", wav, midi};
    run.withTerminal = false;
    const ProgramResult played = runProgram(run);
    EXPECT_EQ(played.exitCode, 0) << played.standardError;
    const std::string said = played.standardOutput + played.standardError;
    EXPECT_EQ(said.find("rror"), std::string::npos) << said;
    EXPECT_NE(said.find("Notes lost totally: 0"), std::string::npos) << said;
    EXPECT_GT(readFile(wav).size(), 100000u);
}

TEST(MidiExport, AnUnwritablePathExitsWith4)
{
    const std::string path = scoreFile(kScore);
    const std::string midi = directoryOf(path) + "/no/such/dir/song.mid";
    const ProgramResult result = runRender({path, "-o", midi});
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_EQ(result.standardError.rfind("cadenzor-render: cannot write " + midi + ": ", 0), 0u) << result.standardError;
}

TEST(PianoRoll, NamesPitchesBarsAndPartsAndDrawsEveryNote)
{
    const std::string path = scoreFile(kScore);
    const std::string svg = directoryOf(path) + "/roll.svg";
    ASSERT_EQ(runRender({path, "-o", svg}).exitCode, 0);
    const std::string drawing = readFile(svg);
    EXPECT_EQ(drawing.rfind("<svg ", 0), 0u);
    ScoreText text = loadScore(path);
    const CompiledScore compiled = compileScore(text);
    std::size_t notes = 0;
    for (std::size_t at = drawing.find("</title></rect>"); at != std::string::npos;
         at = drawing.find("</title></rect>", at + 1)) {
        ++notes;
    }
    EXPECT_EQ(notes, listNotes(compiled).size());
    for (const char* label : {">C4<", ">P01<", ">R01 (replay)<", ">rates<", "song.cdz"}) {
        EXPECT_NE(drawing.find(label), std::string::npos) << label;
    }
}

TEST(PianoRoll, MarksEachWarningAtTheBarWhereItSounds)
{
    // Bar 1 is uneven and its M passes over ")1"; the note after R01 in the last line is lost.
    const std::string path = scoreFile("V1 Q 1 2 3 4 V3 Q 5 6 M)1\nV1 Q 1 M\nP01 Q 1 M R01 3\n");
    const std::string svg = directoryOf(path) + "/roll.svg";
    const ProgramResult result = runRender({path, "-o", svg, "-Wno-bar-word"});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const std::string drawing = readFile(svg);
    for (const char* shown : {"<title>uneven-bar: ", "<title>unplayed-notes: "}) {
        EXPECT_NE(drawing.find(shown), std::string::npos) << shown;
    }
    EXPECT_EQ(drawing.find("<title>bar-word: "), std::string::npos);  // turned off, as on standard error
    // The uneven bar is the first: its mark stands at the left edge of the roll.
    const std::size_t mark = drawing.find("<title>uneven-bar: ");
    EXPECT_NE(drawing.find("<path d=\"M51.0 ", mark), std::string::npos);
}

namespace {

// The x at which the drawing writes `label` as a text, or -1.
double textX(const std::string& drawing, const std::string& label)
{
    const std::size_t end = drawing.find(">" + label + "</text>");
    const std::size_t start = end == std::string::npos ? end : drawing.rfind("<text x=\"", end);
    return start == std::string::npos ? -1 : std::stod(drawing.substr(start + 9));
}

// The widths of the notes drawn (their onsets, which carry their names).
std::vector<double> noteWidths(const std::string& drawing)
{
    std::vector<double> widths;
    for (std::size_t at = drawing.find("\"><title>"); at != std::string::npos; at = drawing.find("\"><title>", at + 1)) {
        const std::size_t rect = drawing.rfind("<rect ", at);
        const std::size_t width = drawing.find(" width=\"", rect);
        if (drawing.compare(at + 2, 7, "<title>") == 0 && drawing.find("</title></rect>", at) != std::string::npos &&
            width < at) {
            widths.push_back(std::stod(drawing.substr(width + 8)));
        }
    }
    return widths;
}

}  // namespace

TEST(PianoRoll, AWarningAfterAReplayIsMarkedAtItsOwnBarAndItsTextIsInThePicture)
{
    const std::string path = scoreFile("P01 Q 1 2 3 4 M\nR01\nP02 Q 5 6 7 8 M\n");
    const std::string svg = directoryOf(path) + "/roll.svg";
    ASSERT_EQ(runRender({path, "-o", svg}).exitCode, 0);
    const std::string drawing = readFile(svg);
    // P02's name stands 3 pixels right of its line; the flag is 10 wide round the line.
    const double part = textX(drawing, "P02") - 3;
    ASSERT_GT(part, textX(drawing, "R01 (replay)"));
    const std::size_t mark = drawing.find("<g><title>unused-part: ");
    ASSERT_NE(mark, std::string::npos);
    char flag[32];
    std::snprintf(flag, sizeof flag, "<path d=\"M%.1f ", part - 5);
    EXPECT_EQ(drawing.find(flag, mark), drawing.find("<path d=", mark)) << drawing.substr(mark, 300);
    // The text itself, numbered with its bar and time, where the eye starts.
    const std::size_t entry = drawing.find(">1. bar 3 (0:05.6) unused-part: part 02 ");
    ASSERT_NE(entry, std::string::npos);
    EXPECT_LT(entry, drawing.find("<rect x=\"56\""));  // before the first line's rows
}

TEST(PianoRoll, TheLegendNamesEachChannelFromZeroWithItsVoicesAtTheTopLeft)
{
    // Z1: V1 and V3 on the left, channels 0 and 1; V2 on channel 2.
    const std::string path = scoreFile("Z1 V1 Q 1 2 3 4 V2 W 5 V3 W 8 M");
    const std::string svg = directoryOf(path) + "/roll.svg";
    ASSERT_EQ(runRender({path, "-o", svg}).exitCode, 0);
    const std::string drawing = readFile(svg);
    for (const char* label : {"channel 0: V1", "channel 1: V3", "channel 2: V2"}) {
        const double x = textX(drawing, label);
        EXPECT_GT(x, 0) << label;
        EXPECT_LT(x, 400) << label;
    }
    EXPECT_EQ(drawing.find("channel 3"), std::string::npos);  // silent channels are left out
    EXPECT_NE(drawing.find("<title>D4 channel 0, V1</title>"), std::string::npos);
    EXPECT_NE(drawing.find("<title>D5 channel 1, V3</title>"), std::string::npos);
}

TEST(PianoRoll, DrawsTheStretchAndTheVoicesSelected)
{
    const std::string text = "V1 Q 1 2 3 4 V2 W 5 M V1 Q 2 3 4 5 V2 W 6 M V1 Q 3 4 5 6 V2 W 7 M";
    const std::string path = scoreFile(text);
    const std::string svg = directoryOf(path) + "/roll.svg";
    ASSERT_EQ(runRender({path, "-o", svg, "--from", "2", "--to", "2", "--solo", "2"}).exitCode, 0);
    const std::string drawing = readFile(svg);
    EXPECT_EQ(noteWidths(drawing).size(), 1u);  // V2's one note of bar 2
    EXPECT_NE(drawing.find("<title>B4 channel 1, V2</title>"), std::string::npos);
    EXPECT_NE(drawing.find("song.cdz, 0:02.8 to 0:05.6"), std::string::npos);  // the score's own times
    EXPECT_NE(drawing.find("font-size=\"9\">2</text>"), std::string::npos);
    for (const char* bar : {"font-size=\"9\">1</text>", "font-size=\"9\">3</text>"}) {
        EXPECT_EQ(drawing.find(bar), std::string::npos) << bar;
    }
    // A warning of the bar after the stretch is left out; it is drawn with the bar.
    const std::string warned = scoreFile("P01 Q 1 2 3 4 M\nR01\nP02 Q 5 6 7 8 M\n");
    ASSERT_EQ(runRender({warned, "-o", svg, "--from", "2", "--to", "2"}).exitCode, 0);
    EXPECT_EQ(readFile(svg).find("unused-part"), std::string::npos);
    ASSERT_EQ(runRender({warned, "-o", svg, "--from", "3"}).exitCode, 0);
    EXPECT_NE(readFile(svg).find(">1. bar 3 (0:05.6) unused-part: "), std::string::npos);
    // The level options still have no notes to act on.
    EXPECT_EQ(runRender({path, "-o", svg, "--normalize"}).exitCode, 1);
}

TEST(PianoRoll, NotesStayReadableOnAFortyMinuteScore)
{
    // 1,720 bars of eighths over a bass, at =60: forty minutes.
    std::string text = "=60 ";
    for (int bar = 0; bar < 1720; ++bar) {
        text += "V1 I 1 3 5 8 5 3 2 " + std::to_string(1 + bar % 7) + " V2 H -1 -5 M\n";
    }
    const std::string path = scoreFile(text);
    const std::string svg = directoryOf(path) + "/roll.svg";
    ASSERT_EQ(runRender({path, "-o", svg}).exitCode, 0);
    const std::string drawing = readFile(svg);
    const int width = std::stoi(drawing.substr(drawing.find("width=\"") + 7));
    const int height = std::stoi(drawing.substr(drawing.find("height=\"") + 8));
    EXPECT_LE(width, 1600);  // about a screen's width, in lines one under another
    EXPECT_GT(height, 10000);
    std::vector<double> widths = noteWidths(drawing);
    ASSERT_GT(widths.size(), 1720u * 9);
    std::sort(widths.begin(), widths.end());
    EXPECT_GE(widths[widths.size() / 100], 9.0);  // all but the notes cut at a line's end
    // Every line names its C's and both edges of the pitch lane.
    for (const char* pitch : {">C4<", ">C5<"}) {
        std::size_t count = 0;
        for (std::size_t at = drawing.find(pitch); at != std::string::npos; at = drawing.find(pitch, at + 1)) {
            ++count;
        }
        EXPECT_GT(count, 60u) << pitch;
    }
}
