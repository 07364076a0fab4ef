#include "render/PianoRoll.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "render/EventsFile.h"
#include "score/PlaceLookup.h"
#include "score/Timing.h"

namespace {

constexpr std::array<const char*, kChannels> kChannelColours{"#e4572e", "#f3a712", "#29a19c", "#3f88c5", "#a05195"};
constexpr const char* kWarningColour = "#d62828";
constexpr int kLeft = 56;         // the pitch names
constexpr int kRight = 24;
constexpr int kRowHeight = 8;
constexpr int kNoiseLane = 3;     // rows that the fixed rates share below the scale
constexpr int kLineHead = 40;     // part names, bar numbers and warnings' flags above a line's rows
constexpr int kLineFoot = 34;     // seconds below, and the space before the next line
constexpr int kHeadLine = 16;     // one line of the legend or of the warnings' list
constexpr double kCharWidth = 6;  // a generous width of one character at the text's size
// The scale: a short note (the tenth shortest in a hundred) is this long, within these bounds.
constexpr double kShortNotePixels = 12;
constexpr double kMinPixelsPerSecond = 40;
constexpr double kMaxPixelsPerSecond = 160;
constexpr double kMaxLineWidth = 1500;

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t utf8Length(const std::string& text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

// Text for the drawing: the markup's characters escaped, and what XML cannot
// hold (control characters, bytes that are not UTF-8, as a score may quote) replaced.
std::string escaped(const std::string& text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const std::size_t length = utf8Length(text, at);
            const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
            if (length == 0 || c1) {
                out += "\xEF\xBF\xBD";
            } else {
                out.append(text, at, length);
                at += length - 1;
            }
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += byte < 0x20 || byte == 0x7F ? '?' : c;
        }
    }
    return out;
}

std::string textAt(double x, double y, const std::string& attributes, const std::string& text)
{
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" " + attributes + ">" + escaped(text) + "</text>\n";
}

std::string lineFrom(double x1, double y1, double x2, double y2, const std::string& attributes)
{
    return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" + number(y2) +
           "\" " + attributes + "/>\n";
}

// One line of the roll: the frames from `first` up to `end`, drawn from `top`.
struct RollLine {
    int64_t first, end;
    double top;
};

struct Layout {
    double pixelsPerFrame;
    int lowPitch, highPitch;  // the scale rows shown
    bool hasRates;
    double lineHeight;
    std::vector<RollLine> lines;
    int width, height;

    double rowsTop(const RollLine& line) const { return line.top + kLineHead; }
    double rowY(const RollLine& line, int pitch) const { return rowsTop(line) + (highPitch - pitch) * kRowHeight; }
    double ratesY(const RollLine& line) const { return rowsTop(line) + (highPitch - lowPitch + 1) * kRowHeight + 4; }
    double floor(const RollLine& line) const
    {
        return ratesY(line) + (hasRates ? kNoiseLane * kRowHeight + 4 : -4);
    }
    double x(const RollLine& line, int64_t frame) const { return kLeft + double(frame - line.first) * pixelsPerFrame; }

    // The line that shows `frame`: the last one at its end.
    const RollLine& lineOf(int64_t frame) const
    {
        const auto after = std::upper_bound(lines.begin(), lines.end(), frame,
                                            [](int64_t f, const RollLine& l) { return f < l.first; });
        return after == lines.begin() ? lines.front() : *std::prev(after);
    }
};

double pixelsPerFrameFor(const std::vector<ScoreNote>& notes)
{
    std::vector<int64_t> lengths;
    lengths.reserve(notes.size());
    for (const ScoreNote& note : notes) {
        lengths.push_back(note.frames);
    }
    double perSecond = 40;
    if (!lengths.empty()) {
        const auto shortNote = lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 10);
        std::nth_element(lengths.begin(), shortNote, lengths.end());
        perSecond = kShortNotePixels * kFramesPerSecond / double(std::max<int64_t>(1, *shortNote));
    }
    return std::clamp(perSecond, kMinPixelsPerSecond, kMaxPixelsPerSecond) / kFramesPerSecond;
}

// Lines of at most kMaxLineWidth, each broken where a bar starts unless that
// would leave it shorter than half the width; a longer bar is cut.
std::vector<RollLine> breakIntoLines(const CompiledScore& score, int64_t first, int64_t end, double pixelsPerFrame)
{
    std::vector<int64_t> barStarts;
    for (const ScorePlace& place : score.places) {
        if (place.firstFrame > first && place.firstFrame < end) {
            barStarts.push_back(place.firstFrame);
        }
    }
    std::sort(barStarts.begin(), barStarts.end());
    const auto most = std::max<int64_t>(1, static_cast<int64_t>(kMaxLineWidth / pixelsPerFrame));
    std::vector<RollLine> lines;
    for (int64_t start = first; start < end || lines.empty();) {
        int64_t stop = std::min(end, start + most);
        if (stop < end) {
            const auto bar = std::upper_bound(barStarts.begin(), barStarts.end(), stop);
            if (bar != barStarts.begin() && *std::prev(bar) - start >= most / 2) {
                stop = *std::prev(bar);
            }
        }
        lines.push_back({start, std::max(stop, start), 0});
        if (stop <= start) {
            break;  // nothing to draw: one empty line
        }
        start = stop;
    }
    return lines;
}

// The part names a place carries above the rows: Pnn, Rnn (replay), or "part" for the anonymous one.
std::string partName(const ScorePlace& place, uint8_t id)
{
    if (id == 0) {
        return "part";
    }
    char text[8];
    std::snprintf(text, sizeof text, "%s%02X", place.replay ? "R" : "P", id);
    return std::string(text) + (place.replay ? " (replay)" : "");
}

// Whether the part that starts at `place` ends before it plays a frame: the
// places that follow it up to the next part's start at the same frame.
bool partIsEmpty(const CompiledScore& score, PlaceMap::Iterator at)
{
    const ScorePlace place = *at;
    for (auto later = at + 1; later != score.places.end(); ++later) {
        if (later->firstFrame != place.firstFrame) {
            return false;
        }
        if (later->kind == PlaceKind::part) {
            return true;
        }
    }
    return place.firstFrame == score.totalFrames;
}

// The first place at or after `frame`: places come in playback order, their frames never going back.
PlaceMap::Iterator firstPlaceFrom(const CompiledScore& score, int64_t frame)
{
    return std::lower_bound(score.places.begin(), score.places.end(), frame,
                            [](const ScorePlace& place, int64_t f) { return place.firstFrame < f; });
}

// The bar that is sounding at `frame`.
int32_t barAt(const CompiledScore& score, int64_t frame)
{
    const std::optional<ScorePlace> place = placeAtFrame(score, frame);
    return place ? place->bar : 1;
}

// A whole second of the axis as m:ss, past an hour h:mm:ss, as the tools show playback times.
std::string secondsLabel(int64_t seconds)
{
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return text;
}

struct Drawing {
    const CompiledScore& score;
    const std::vector<ScoreNote>& notes;
    const Layout& at;
    const DumpWriter& write;
    std::string svg;  // what is drawn and not yet handed over
    bool written = true;

    // Hands over what is drawn once it is large, or at the end.
    void handOver(bool atEnd = false)
    {
        if (written && (atEnd || svg.size() >= (1u << 20))) {
            written = write(svg);
            svg.clear();
        }
    }
};

void drawLineFrame(Drawing& d, const RollLine& line, const std::vector<uint8_t>& partIds)
{
    const Layout& at = d.at;
    const double right = at.x(line, line.end);
    const double floor = at.floor(line);
    // Rows: black keys shaded; every C named, and the rows at the lane's edges.
    for (int pitch = at.lowPitch; pitch <= at.highPitch; ++pitch) {
        const int inOctave = (pitch - 1) % 12;
        const bool black = inOctave == 1 || inOctave == 3 || inOctave == 6 || inOctave == 8 || inOctave == 10;
        d.svg += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + number(at.rowY(line, pitch)) + "\" width=\"" +
                 number(right - kLeft) + "\" height=\"" + std::to_string(kRowHeight) + "\" fill=\"" +
                 (black ? "#efece6" : "#f8f6f2") + "\"/>\n";
        if (inOctave == 0 || pitch == at.lowPitch || pitch == at.highPitch) {
            d.svg += textAt(kLeft - 6, at.rowY(line, pitch) + kRowHeight - 1,
                            std::string("text-anchor=\"end\" font-size=\"8\" fill=\"") + (inOctave == 0 ? "#333" : "#777") +
                                "\"",
                            pitchName(static_cast<uint8_t>(pitch)));
        }
    }
    if (at.hasRates) {
        d.svg += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + number(at.ratesY(line)) + "\" width=\"" +
                 number(right - kLeft) + "\" height=\"" + std::to_string(kNoiseLane * kRowHeight) +
                 "\" fill=\"#ece8f0\"/>\n";
        d.svg += textAt(kLeft - 6, at.ratesY(line) + kNoiseLane * kRowHeight - 8, "text-anchor=\"end\" fill=\"#555\"",
                        "rates");
    }

    // Parts and bars above the rows.
    const double partY = line.top + 10;
    const double barY = line.top + 22;
    double lastBarLabel = -1e9;
    int32_t lastBar = 0;
    for (auto next = firstPlaceFrom(d.score, line.first); next != d.score.places.end(); ++next) {
        const ScorePlace& place = *next;
        if (place.firstFrame > line.end) {
            break;
        }
        const double x = at.x(line, place.firstFrame);
        const bool inside = place.firstFrame < line.end;
        if (place.kind == PlaceKind::part) {
            if (!inside || partIsEmpty(d.score, next)) {
                continue;  // a part that plays nothing (the one before a first P) has nowhere to stand
            }
            // A replay is named after the part it plays, whatever id was in force at its R.
            const uint8_t id = place.replay ? partIds[place.part] : place.partId;
            d.svg += lineFrom(x, line.top, x, floor, "stroke=\"#7a6f9b\" stroke-width=\"1.2\"");
            d.svg += textAt(x + 3, partY, "fill=\"#4b3f72\" font-weight=\"bold\"", partName(place, id));
        } else if (inside && place.firstFrame > line.first) {
            d.svg += lineFrom(x, at.rowsTop(line) - 2, x, floor, "stroke=\"#c9c3b8\" stroke-width=\"0.8\"");
        }
        // Bar numbers, as many as fit side by side.
        if (inside && place.bar != lastBar) {
            if (x - lastBarLabel >= 14) {
                d.svg += textAt(x + 2, barY, "fill=\"#8a8377\" font-size=\"9\"", std::to_string(place.bar));
                lastBarLabel = x;
            }
            lastBar = place.bar;
        }
    }

    // Seconds of the score along the bottom, at least 50 pixels apart.
    constexpr std::array<int64_t, 10> kSteps{1, 2, 5, 10, 15, 30, 60, 120, 300, 600};
    int64_t step = kSteps.back();
    for (const int64_t s : kSteps) {
        if (s * kFramesPerSecond * at.pixelsPerFrame >= 50) {
            step = s;
            break;
        }
    }
    for (int64_t s = (line.first + kFramesPerSecond - 1) / kFramesPerSecond; s * kFramesPerSecond <= line.end; ++s) {
        if (s % step == 0) {
            const double x = at.x(line, s * kFramesPerSecond);
            d.svg += lineFrom(x, floor + 2, x, floor + 6, "stroke=\"#888\"");
            d.svg += textAt(x, floor + 17, "text-anchor=\"middle\" fill=\"#666\"", secondsLabel(s));
        }
    }
}

void drawNotes(Drawing& d)
{
    const Layout& at = d.at;
    for (const ScoreNote& note : d.notes) {
        const double opacity = note.attack == 0 ? 0.75 : 0.55 + 0.45 * (92 - std::min<int>(note.attack, 92)) / 90.0;
        const std::string title = pitchName(note.pitch) + " channel " + std::to_string(note.channel) + ", V" +
                                  std::to_string(note.voice + 1);
        // A note that runs on past the end of a line goes on at the start of the next; its name is on its onset.
        for (int64_t from = note.startFrame, end = note.startFrame + note.frames; from < end;) {
            const RollLine& line = at.lineOf(from);
            const int64_t to = std::min(end, line.end);
            const double y = note.pitch < kFirstFixedRate
                                 ? at.rowY(line, note.pitch)
                                 : at.ratesY(line) + ((note.pitch - kFirstFixedRate) * kNoiseLane / 16) * kRowHeight;
            // A gap at the end, so that a pitch struck again reads as two notes.
            const double length = double(to - from) * at.pixelsPerFrame;
            const double width = std::max(1.0, length - std::min(2.0, 0.2 * length));
            d.svg += "<rect x=\"" + number(at.x(line, from)) + "\" y=\"" + number(y + 0.5) + "\" width=\"" +
                     number(width) + "\" height=\"" + std::to_string(kRowHeight - 1) + "\" rx=\"1.5\" fill=\"" +
                     kChannelColours[note.channel] + "\" fill-opacity=\"" + number(opacity) + "\"";
            d.svg += from == note.startFrame ? "><title>" + title + "</title></rect>\n" : "/>\n";
            if (to <= from) {
                break;
            }
            from = to;
        }
        d.handOver();
        if (!d.written) {
            return;  // the writer refused (a signal, a full disk): drawing on would be wasted
        }
    }
}

}  // namespace

bool drawPianoRoll(const CompiledScore& score, const std::string& title, const std::vector<RollMark>& marks,
                   const NoteSelection& selection, const DumpWriter& write)
{
    const std::vector<ScoreNote> notes = listNotes(score, selection);
    const int64_t first = std::clamp<int64_t>(selection.firstFrame, 0, score.totalFrames);
    const int64_t end = std::clamp<int64_t>(selection.endFrame, first, score.totalFrames);

    Layout at{};
    at.pixelsPerFrame = pixelsPerFrameFor(notes);
    at.lowPitch = 72;
    at.highPitch = 1;
    for (const ScoreNote& note : notes) {
        if (note.pitch < kFirstFixedRate) {
            at.lowPitch = std::min<int>(at.lowPitch, note.pitch);
            at.highPitch = std::max<int>(at.highPitch, note.pitch);
        } else {
            at.hasRates = true;
        }
    }
    if (at.lowPitch > at.highPitch) {
        at.lowPitch = 37;  // nothing on the scale: an octave round middle C
        at.highPitch = 48;
    }
    at.lowPitch = std::max(1, at.lowPitch - 2);
    at.highPitch = std::min(72, at.highPitch + 2);
    // The edges are named as well as every C: one more row keeps an edge's name clear of a C's beside it.
    if ((at.highPitch - 1) % 12 == 1 && at.highPitch < 72) {
        ++at.highPitch;
    }
    if ((at.lowPitch - 1) % 12 == 11 && at.lowPitch > 1) {
        --at.lowPitch;
    }

    // The head: the title, the channels heard with their voices, then the warnings in the stretch, numbered.
    std::string heading = title;
    if (first > 0 || end < score.totalFrames) {
        heading += ", " + formatAudioTime(first) + " to " + formatAudioTime(end);
    }
    std::string legend;
    const std::array<VoiceMask, kChannels> voices = voicesOnChannels(notes);
    double legendX = kLeft;
    for (int k = 0; k < kChannels; ++k) {
        if (voices[k].bits == 0 && !notes.empty()) {
            continue;  // a channel that plays nothing here
        }
        const std::string label = channelLabel(k, voices[k]);
        legend += "<rect x=\"" + number(legendX) + "\" y=\"31\" width=\"10\" height=\"10\" rx=\"2\" fill=\"" +
                  kChannelColours[k] + "\"/>" + textAt(legendX + 14, 40, "fill=\"#444\"", label);
        legendX += 14 + kCharWidth * double(label.size()) + 18;
    }
    struct ShownMark {
        int64_t frame;
        std::string text;   // as the tooltip holds it
        std::string entry;  // in the list: numbered, with its bar and time
    };
    std::vector<ShownMark> shown;
    for (const RollMark& mark : marks) {
        // A mark where the stretch ends belongs to the bar after it, unless the score ends there too.
        if (mark.frame >= first && (mark.frame < end || mark.frame == score.totalFrames)) {
            shown.push_back({mark.frame, mark.text,
                             std::to_string(shown.size() + 1) + ". bar " + std::to_string(barAt(score, mark.frame)) +
                                 " (" + formatAudioTime(mark.frame) + ") " + mark.text});
        }
    }
    double textWidth = std::max(legendX, kLeft + kCharWidth * double(heading.size()) * 1.4);
    for (const ShownMark& mark : shown) {
        textWidth = std::max(textWidth, kLeft + kCharWidth * double(mark.entry.size()));
    }
    const double headHeight = 50 + double(shown.size()) * kHeadLine + (shown.empty() ? 0 : 8);

    at.lines = breakIntoLines(score, first, end, at.pixelsPerFrame);
    at.lineHeight = kLineHead + (at.highPitch - at.lowPitch + 1) * kRowHeight + 4 +
                    (at.hasRates ? kNoiseLane * kRowHeight + 4 : -4) + kLineFoot;
    double lineWidth = 0;
    for (std::size_t i = 0; i < at.lines.size(); ++i) {
        at.lines[i].top = headHeight + double(i) * at.lineHeight;
        lineWidth = std::max(lineWidth, double(at.lines[i].end - at.lines[i].first) * at.pixelsPerFrame);
    }
    at.width = static_cast<int>(std::max(kLeft + lineWidth, textWidth) + kRight);
    at.height = static_cast<int>(headHeight + double(at.lines.size()) * at.lineHeight);

    Drawing d{score, notes, at, write, {}};
    d.svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(at.width) + "\" height=\"" +
            std::to_string(at.height) + "\" viewBox=\"0 0 " + std::to_string(at.width) + " " +
            std::to_string(at.height) + "\" font-family=\"sans-serif\" font-size=\"10\">\n";
    d.svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fbfaf7\"/>\n";
    d.svg += textAt(kLeft, 18, "font-size=\"14\" font-weight=\"bold\" fill=\"#222\"", heading);
    d.svg += legend + "\n";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        d.svg += textAt(kLeft, 62 + double(i) * kHeadLine, std::string("fill=\"") + kWarningColour + "\"", shown[i].entry);
    }

    std::vector<uint8_t> partIds;
    {
        const std::vector<std::size_t> played = partsPlayed(score);
        std::vector<uint8_t> ids(played.size());
        for (const ScorePlace& place : score.places) {
            if (place.kind == PlaceKind::part) {
                ids[place.part] = place.partId;
            }
        }
        for (const std::size_t part : played) {
            partIds.push_back(ids[part]);  // the id of the part that each part plays
        }
    }
    for (const RollLine& line : at.lines) {
        drawLineFrame(d, line, partIds);
        d.handOver();
    }
    drawNotes(d);

    // Each warning where it sounds, numbered as in the list above.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const RollLine& line = at.lineOf(shown[i].frame);
        const double x = at.x(line, shown[i].frame);
        const double top = at.rowsTop(line) - 11;
        d.svg += "<g><title>" + escaped(shown[i].text) + "</title><path d=\"M" + number(x - 5) +
                 " " + number(top) + " h10 l-5 8 z\" fill=\"" + kWarningColour + "\"/>" +
                 lineFrom(x, top + 8, x, at.floor(line), std::string("stroke=\"") + kWarningColour +
                                                              "\" stroke-dasharray=\"3 3\"") +
                 textAt(x + 6, top + 7, std::string("fill=\"") + kWarningColour + "\" font-weight=\"bold\"",
                        std::to_string(i + 1)) +
                 "</g>\n";
    }
    d.svg += "</svg>\n";
    d.handOver(true);
    return d.written;
}

std::string pianoRollSvg(const CompiledScore& score, const std::string& title, const std::vector<RollMark>& marks,
                         const NoteSelection& selection)
{
    std::string svg;
    drawPianoRoll(score, title, marks, selection, [&svg](const std::string& piece) {
        svg += piece;
        return true;
    });
    return svg;
}

void writePianoRoll(const CompiledScore& score, const std::string& title, const std::string& path,
                    const std::vector<RollMark>& marks, const NoteSelection& selection)
{
    writeFileInPieces(path, [&](const DumpWriter& write) { return drawPianoRoll(score, title, marks, selection, write); });
}
