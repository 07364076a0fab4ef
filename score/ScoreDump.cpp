#include "score/ScoreDump.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace {

// Keys stay in the order written: stored dumps and their readers depend on it.
using Json = nlohmann::ordered_json;

Json bytesOf(const uint8_t* bytes)
{
    return Json::array_t(bytes, bytes + 5);
}

// A part's settings, then its events. One event value is filled in place for
// every event, so that a part costs its text and not a tree of all its events.
std::string partOf(const ScoreArena& arena, std::size_t header, Json& event)
{
    const uint8_t* bytes = arena.bytes.data() + header;
    Json part;
    part["id"] = bytes[PartHeader::kId];
    part["instrument"] = bytesOf(bytes + PartHeader::kInstrument);
    part["decay"] = bytes[PartHeader::kDecay];
    part["tickMultiplier"] = bytes[PartHeader::kTickMultiplier];
    part["tempo"] = bytes[PartHeader::kTempo];
    part["events"] = Json::array();
    std::string text = part.dump();
    text.resize(text.size() - 2);  // the events' list and the part stay open: "]}"
    for (std::size_t position = loadLink(arena, header + PartHeader::kEvents);
         arena.bytes[position + EventRecord::kDuration] != 0; position += kEventRecordBytes) {
        const uint8_t* record = arena.bytes.data() + position;
        event[0] = record[EventRecord::kDuration];
        for (std::size_t channel = 0; channel < 5; ++channel) {
            event[1][channel] = record[EventRecord::kPitch + channel];
            event[2][channel] = record[EventRecord::kAttack + channel];
        }
        if (text.back() != '[') {
            text += ',';
        }
        text += event.dump();
    }
    text += "]}";
    return text;
}

}  // namespace

bool dumpScore(const ScoreArena& arena, const DumpWriter& write)
{
    if (!write("{\"parts\":[")) {
        return false;
    }
    Json event = Json::array({0, Json::array({0, 0, 0, 0, 0}), Json::array({0, 0, 0, 0, 0})});
    std::size_t header = 0;
    for (bool first = true;; first = false) {
        if (!write((first ? "" : ",") + partOf(arena, header, event))) {
            return false;
        }
        header = loadLink(arena, header + PartHeader::kNext);
        if (header == 0) {
            break;
        }
    }
    return write("]}");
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
