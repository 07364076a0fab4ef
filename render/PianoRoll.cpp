#include "render/PianoRoll.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "render/EventsFile.h"
#include "score/NoteList.h"

namespace {

constexpr std::array<const char*, kChannels> kChannelColours{"#e4572e", "#f3a712", "#29a19c", "#3f88c5", "#a05195"};
constexpr int kLeft = 56;        // the pitch names
constexpr int kTop = 64;         // title, parts and bar numbers
constexpr int kBottom = 40;      // seconds
constexpr int kRight = 24;
constexpr int kRowHeight = 7;
constexpr int kNoiseLane = 3;    // rows that the fixed rates share below the scale
constexpr double kMaxWidth = 16000;

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

struct Layout {
    double pixelsPerFrame;
    int lowPitch, highPitch;  // the scale rows shown
    bool hasRates;
    int width, height;

    double x(int64_t frame) const { return kLeft + frame * pixelsPerFrame; }
    double rowY(int pitch) const { return kTop + (highPitch - pitch) * kRowHeight; }
    double ratesY() const { return kTop + (highPitch - lowPitch + 1) * kRowHeight + 4; }
};

Layout layOut(const CompiledScore& score, const std::vector<ScoreNote>& notes)
{
    Layout layout{};
    const double seconds = std::max(1.0, double(score.totalFrames) / kFramesPerSecond);
    const double pixelsPerSecond = std::clamp(kMaxWidth / seconds, 8.0, 80.0);
    layout.pixelsPerFrame = pixelsPerSecond / kFramesPerSecond;
    layout.lowPitch = 72;
    layout.highPitch = 1;
    for (const ScoreNote& note : notes) {
        if (note.pitch < kFirstFixedRate) {
            layout.lowPitch = std::min<int>(layout.lowPitch, note.pitch);
            layout.highPitch = std::max<int>(layout.highPitch, note.pitch);
        } else {
            layout.hasRates = true;
        }
    }
    if (layout.lowPitch > layout.highPitch) {
        layout.lowPitch = 37;  // nothing on the scale: an octave round middle C
        layout.highPitch = 48;
    }
    layout.lowPitch = std::max(1, layout.lowPitch - 2);
    layout.highPitch = std::min(72, layout.highPitch + 2);
    layout.width = static_cast<int>(kLeft + seconds * pixelsPerSecond + kRight);
    layout.height = static_cast<int>(layout.ratesY() + (layout.hasRates ? kNoiseLane * kRowHeight + 8 : 0) + kBottom);
    return layout;
}

// Whether the part that starts at `place` ends before it plays a frame.
bool partIsEmpty(const CompiledScore& score, const ScorePlace& place)
{
    for (const ScorePlace& later : score.places) {
        if (later.kind == PlaceKind::part && later.part == place.part + 1) {
            return later.firstFrame == place.firstFrame;
        }
    }
    return place.firstFrame == score.totalFrames;
}

// The id of the part whose events the replay at `place` plays.
uint8_t replayedId(const CompiledScore& score, const ScorePlace& place)
{
    const uint32_t events = loadLink(score.arena, place.header + PartHeader::kEvents);
    for (const ScorePlace& part : score.places) {
        if (part.kind == PlaceKind::part && !part.replay &&
            loadLink(score.arena, part.header + PartHeader::kEvents) == events) {
            return part.partId;
        }
    }
    return place.partId;
}

}  // namespace

std::string pianoRollSvg(const CompiledScore& score, const std::string& title, const std::vector<RollMark>& marks)
{
    const std::vector<ScoreNote> notes = listNotes(score);
    const Layout at = layOut(score, notes);
    const double right = at.x(score.totalFrames);
    const double floor = at.ratesY() + (at.hasRates ? kNoiseLane * kRowHeight + 4 : -4);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(at.width) +
                      "\" height=\"" + std::to_string(at.height) + "\" viewBox=\"0 0 " + std::to_string(at.width) +
                      " " + std::to_string(at.height) + "\" font-family=\"sans-serif\" font-size=\"10\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fbfaf7\"/>\n";
    svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"18\" font-size=\"14\" font-weight=\"bold\" fill=\"#222\">" +
           escaped(title) + "</text>\n";

    // Rows: black keys shaded, every C named.
    for (int pitch = at.lowPitch; pitch <= at.highPitch; ++pitch) {
        const int inOctave = (pitch - 1) % 12;
        const bool black = inOctave == 1 || inOctave == 3 || inOctave == 6 || inOctave == 8 || inOctave == 10;
        svg += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + number(at.rowY(pitch)) + "\" width=\"" +
               number(right - kLeft) + "\" height=\"" + std::to_string(kRowHeight) + "\" fill=\"" +
               (black ? "#efece6" : "#f8f6f2") + "\"/>\n";
        // Every C, and the rows at the edges unless a C stands close by.
        const bool edge = (pitch == at.lowPitch && inOctave > 0 && inOctave < 10) ||
                          (pitch == at.highPitch && inOctave > 2);
        if (inOctave == 0 || edge) {
            svg += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + number(at.rowY(pitch) + kRowHeight - 0.5) +
                   "\" text-anchor=\"end\" fill=\"#555\">" + pitchName(static_cast<uint8_t>(pitch)) + "</text>\n";
        }
    }
    if (at.hasRates) {
        svg += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + number(at.ratesY()) + "\" width=\"" +
               number(right - kLeft) + "\" height=\"" + std::to_string(kNoiseLane * kRowHeight) +
               "\" fill=\"#ece8f0\"/>\n<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" +
               number(at.ratesY() + kNoiseLane * kRowHeight - 6) + "\" text-anchor=\"end\" fill=\"#555\">rates</text>\n";
    }

    // Bars and parts above the rows.
    for (const ScorePlace& place : score.places) {
        const double x = at.x(place.firstFrame);
        if (place.kind == PlaceKind::part) {
            if (partIsEmpty(score, place)) {
                continue;  // a part that plays nothing (the one before a first P) has nowhere to stand
            }
            // A replay is named after the part it plays, whatever id was in force at its R.
            const uint8_t id = place.replay ? replayedId(score, place) : place.partId;
            std::string name = id == 0 ? "part" : (place.replay ? "R" : "P");
            if (id != 0) {
                char text[8];
                std::snprintf(text, sizeof text, "%02X", id);
                name += text;
            }
            if (place.replay) {
                name += " (replay)";
            }
            svg += "<line x1=\"" + number(x) + "\" y1=\"28\" x2=\"" + number(x) + "\" y2=\"" + number(floor) +
                   "\" stroke=\"#7a6f9b\" stroke-width=\"1.2\"/>\n<text x=\"" + number(x + 3) +
                   "\" y=\"38\" fill=\"#4b3f72\" font-weight=\"bold\">" + escaped(name) + "</text>\n";
        } else if (place.firstFrame < score.totalFrames) {
            svg += "<line x1=\"" + number(x) + "\" y1=\"" + std::to_string(kTop - 8) + "\" x2=\"" + number(x) +
                   "\" y2=\"" + number(floor) + "\" stroke=\"#c9c3b8\" stroke-width=\"0.8\"/>\n";
        }
    }
    int32_t lastBar = 0;
    for (const ScorePlace& place : score.places) {
        if (place.bar != lastBar && place.firstFrame < score.totalFrames) {
            svg += "<text x=\"" + number(at.x(place.firstFrame) + 2) + "\" y=\"" + std::to_string(kTop - 10) +
                   "\" fill=\"#8a8377\" font-size=\"9\">" + std::to_string(place.bar) + "</text>\n";
            lastBar = place.bar;
        }
    }

    // The notes, louder attacks more opaque.
    for (const ScoreNote& note : notes) {
        const double y = note.pitch < kFirstFixedRate
                             ? at.rowY(note.pitch)
                             : at.ratesY() + ((note.pitch - kFirstFixedRate) * kNoiseLane / 16) * kRowHeight;
        const double width = std::max(1.0, note.frames * at.pixelsPerFrame - 0.6);
        const double opacity = note.attack == 0 ? 0.75 : 0.55 + 0.45 * (92 - std::min<int>(note.attack, 92)) / 90.0;
        svg += "<rect x=\"" + number(at.x(note.startFrame)) + "\" y=\"" + number(y + 0.5) + "\" width=\"" +
               number(width) + "\" height=\"" + std::to_string(kRowHeight - 1) + "\" rx=\"1.5\" fill=\"" +
               kChannelColours[note.channel] + "\" fill-opacity=\"" + number(opacity) + "\"><title>" +
               pitchName(note.pitch) + " channel " + std::to_string(note.channel + 1) + "</title></rect>\n";
    }

    for (const RollMark& mark : marks) {
        const double x = at.x(mark.frame);
        svg += "<g><title>" + escaped(mark.text) + "</title><path d=\"M" + number(x - 5) + " " +
               std::to_string(kTop - 2) + " h10 l-5 8 z\" fill=\"#d62828\"/><line x1=\"" + number(x) + "\" y1=\"" +
               std::to_string(kTop + 6) + "\" x2=\"" + number(x) + "\" y2=\"" + number(floor) +
               "\" stroke=\"#d62828\" stroke-dasharray=\"3 3\"/></g>\n";
    }

    // Seconds along the bottom, and which colour is which channel.
    const double seconds = double(score.totalFrames) / kFramesPerSecond;
    const int step = seconds > 600 ? 60 : seconds > 120 ? 10 : seconds > 30 ? 5 : 1;
    for (int s = 0; s <= seconds; s += step) {
        const double x = at.x(int64_t{s} * kFramesPerSecond);
        svg += "<line x1=\"" + number(x) + "\" y1=\"" + number(floor + 2) + "\" x2=\"" + number(x) + "\" y2=\"" +
               number(floor + 6) + "\" stroke=\"#888\"/><text x=\"" + number(x) + "\" y=\"" + number(floor + 17) +
               "\" text-anchor=\"middle\" fill=\"#666\">" + std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") +
               std::to_string(s % 60) + "</text>\n";
    }
    for (int k = 0; k < kChannels; ++k) {
        const int x = at.width - kRight - (kChannels - k) * 70;
        svg += "<rect x=\"" + std::to_string(x) + "\" y=\"9\" width=\"10\" height=\"10\" rx=\"2\" fill=\"" +
               kChannelColours[k] + "\"/><text x=\"" + std::to_string(x + 14) + "\" y=\"18\" fill=\"#444\">channel " +
               std::to_string(k + 1) + "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

void writePianoRoll(const CompiledScore& score, const std::string& title, const std::string& path,
                    const std::vector<RollMark>& marks)
{
    writeWholeFile(path, pianoRollSvg(score, title, marks));
}
