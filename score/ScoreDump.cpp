#include "score/ScoreDump.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace {

// Keys stay in the order written: stored dumps and their readers depend on it.
using Json = nlohmann::ordered_json;

Json bytesOf(const uint8_t* bytes)
{
    Json list = Json::array();
    for (int i = 0; i < 5; ++i) {
        list.push_back(bytes[i]);
    }
    return list;
}

Json partOf(const ScoreArena& arena, std::size_t header)
{
    const uint8_t* bytes = arena.bytes.data() + header;
    Json part;
    part["id"] = bytes[PartHeader::kId];
    part["instrument"] = bytesOf(bytes + PartHeader::kInstrument);
    part["decay"] = bytes[PartHeader::kDecay];
    part["tickMultiplier"] = bytes[PartHeader::kTickMultiplier];
    part["tempo"] = bytes[PartHeader::kTempo];
    Json& events = part["events"] = Json::array();
    for (std::size_t position = loadLink(arena, header + PartHeader::kEvents);
         arena.bytes[position + EventRecord::kDuration] != 0; position += kEventRecordBytes) {
        const uint8_t* event = arena.bytes.data() + position;
        events.push_back(
            Json::array({event[EventRecord::kDuration], bytesOf(event + EventRecord::kPitch), bytesOf(event + EventRecord::kAttack)}));
    }
    return part;
}

}  // namespace

bool dumpScore(const ScoreArena& arena, const DumpWriter& write)
{
    if (!write("{\"parts\":[")) {
        return false;
    }
    std::size_t header = 0;
    for (bool first = true;; first = false) {
        if (!write((first ? "" : ",") + partOf(arena, header).dump())) {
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
