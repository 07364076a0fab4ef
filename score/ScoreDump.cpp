#include "score/ScoreDump.h"

#include <cstdint>

namespace {

void appendBytes(std::string& out, const uint8_t* bytes, int count)
{
    out += '[';
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            out += ',';
        }
        out += std::to_string(bytes[i]);
    }
    out += ']';
}

void appendEvents(std::string& out, const ScoreArena& arena, std::size_t position)
{
    out += '[';
    for (bool first = true; arena.bytes[position + EventRecord::kDuration] != 0;
         position += kEventRecordBytes, first = false) {
        const uint8_t* event = arena.bytes.data() + position;
        if (!first) {
            out += ',';
        }
        out += '[' + std::to_string(event[EventRecord::kDuration]) + ',';
        appendBytes(out, event + EventRecord::kPitch, 5);
        out += ',';
        appendBytes(out, event + EventRecord::kAttack, 5);
        out += ']';
    }
    out += ']';
}

}  // namespace

std::string dumpScore(const ScoreArena& arena)
{
    std::string out = "{\"parts\":[";
    std::size_t header = 0;
    for (bool first = true;; first = false) {
        const uint8_t* bytes = arena.bytes.data() + header;
        if (!first) {
            out += ',';
        }
        out += "{\"id\":" + std::to_string(bytes[PartHeader::kId]) + ",\"instrument\":";
        appendBytes(out, bytes + PartHeader::kInstrument, 5);
        out += ",\"decay\":" + std::to_string(bytes[PartHeader::kDecay]) +
               ",\"tickMultiplier\":" + std::to_string(bytes[PartHeader::kTickMultiplier]) +
               ",\"tempo\":" + std::to_string(bytes[PartHeader::kTempo]) + ",\"events\":";
        appendEvents(out, arena, loadLink(arena, header + PartHeader::kEvents));
        out += '}';
        header = loadLink(arena, header + PartHeader::kNext);
        if (header == 0) {
            break;
        }
    }
    out += "]}";
    return out;
}
