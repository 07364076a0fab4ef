#include "score/ScoreDump.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "score/NoteList.h"
#include "score/ScoreView.h"

namespace {

// Keys stay in the order written: stored dumps and their readers depend on it.
using Json = nlohmann::ordered_json;


// A part's settings, then its events. One event value is filled in place for
// every event, so that a part costs its text and not a tree of all its events.
std::string partOf(const PartView& view, Json& event)
{
    Json part;
    part["id"] = view.id();
    part["instrument"] = Json::array();
    for (int channel = 0; channel < kChannels; ++channel) {
        part["instrument"].push_back(view.instrument(channel));
    }
    part["decay"] = view.decay();
    part["tickMultiplier"] = view.tickMultiplier();
    part["tempo"] = view.tempo();
    part["events"] = Json::array();
    std::string text = part.dump();
    text.resize(text.size() - 2);  // the events' list and the part stay open: "]}"
    for (const EventView record : view.events()) {
        event[0] = record.duration();
        for (int channel = 0; channel < kChannels; ++channel) {
            event[1][channel] = record.pitch(channel);
            event[2][channel] = record.attack(channel);
        }
        if (text.back() != '[') {
            text += ',';
        }
        text += event.dump();
    }
    text += "]}";
    return text;
}

// The opening and the parts' list, its closing bracket in one piece with `closing`.
bool dumpParts(const ScoreArena& arena, const DumpWriter& write, const std::string& closing)
{
    if (!write("{\"parts\":[")) {
        return false;
    }
    Json event = Json::array({0, Json::array({0, 0, 0, 0, 0}), Json::array({0, 0, 0, 0, 0})});
    // The list head first, as stored dumps have it.
    if (!write(partOf(partAt(arena, ScoreLayout::kListHead), event))) {
        return false;
    }
    for (const PartView part : partsOf(arena)) {
        if (!write("," + partOf(part, event))) {
            return false;
        }
    }
    return write("]" + closing);
}

constexpr std::size_t kPlacesPerPiece = 256;

double secondsOf(int64_t frame)
{
    // To the microsecond, finer than a frame: the text stays short and exact enough.
    return std::round(double(frame) * 1e6 / kFramesPerSecond) / 1e6;
}

// `played` and `ids` by list index: the part whose events each part plays, and each part's header id.
Json placeOf(const ScorePlace& place, const std::vector<std::size_t>& played, const std::vector<uint8_t>& ids)
{
    const std::size_t playedPart = place.part < played.size() ? played[place.part] : place.part;
    Json json;
    json["kind"] = place.kind == PlaceKind::part ? "part" : "bar";
    json["bar"] = place.bar;
    json["part"] = place.part;
    // A replay's header carries the id of the last P; its R names the part it plays.
    json["id"] = place.replay ? ids[playedPart] : place.partId;
    json["replays"] = place.replay ? Json(playedPart) : Json(nullptr);
    json["line"] = place.line;
    json["column"] = place.column;
    json["frame"] = place.firstFrame;
    json["seconds"] = secondsOf(place.firstFrame);
    return json;
}

}  // namespace

bool dumpScore(const ScoreArena& arena, const DumpWriter& write)
{
    return dumpParts(arena, write, "}");
}

bool dumpScoreWithPlaces(const CompiledScore& score, const DumpWriter& write)
{
    if (!dumpParts(score.arena, write, "")) {
        return false;
    }
    const std::vector<std::size_t> played = partsPlayed(score);
    std::vector<uint8_t> ids(played.size());
    for (const ScorePlace& place : score.places) {
        if (place.kind == PlaceKind::part) {
            ids[place.part] = place.partId;
        }
    }
    std::string piece = ",\"places\":[";
    for (std::size_t i = 0; i < score.places.size(); ++i) {
        if (i > 0) {
            piece += ',';
        }
        piece += placeOf(score.places[i], played, ids).dump();
        if ((i + 1) % kPlacesPerPiece == 0) {
            if (!write(piece)) {
                return false;
            }
            piece.clear();
        }
    }
    Json length;
    length["frames"] = score.totalFrames;
    length["bars"] = score.barCount;
    const std::string tail = length.dump();  // {"frames":N,"bars":B}
    piece += "]," + tail.substr(1);
    return write(piece);
}

std::string dumpScoreWithPlaces(const CompiledScore& score)
{
    std::string out;
    dumpScoreWithPlaces(score, [&out](const std::string& piece) {
        out += piece;
        return true;
    });
    return out;
}

std::string dumpScore(const ScoreArena& arena)
{
    std::string out;
    dumpScore(arena, [&out](const std::string& piece) {
        out += piece;
        return true;
    });
    return out;
}
