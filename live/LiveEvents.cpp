/*
 * Turns the playback's state and its changes into single lines of JSON for the positions output.
 * The builders keep no state: each makes an ordered object, so the keys come out in the order
 * written here, and passes it to one helper that serializes it and adds the line feed.
 */
#include "live/LiveEvents.h"

#include <nlohmann/json.hpp>

#include "live/ScorePosition.h"
#include "score/ScoreShape.h"
#include "score/SoundingNotes.h"

namespace {

// Two upper-case hex digits, high half first: 'P' with id 26 gives "P1A".
std::string partName(char letter, uint8_t id)
{
    const char* hex = "0123456789ABCDEF";
    return std::string{letter, hex[id >> 4], hex[id & 15]};
}

std::string line(const nlohmann::ordered_json& object)
{
    // Text from the score may hold any byte: replaced rather than thrown on.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string positionEvent(const CompiledScore& score, int64_t frame)
{
    // `bar`, `part` and `replayOf` start as null, so a reader finds the same keys in every
    // position line, even where no place or part applies.
    nlohmann::ordered_json object{{"event", "position"},
                          {"frame", frame},
                          {"seconds", static_cast<double>(frame) / kFramesPerSecond},
                          {"bar", nullptr},
                          {"part", nullptr},
                          {"replayOf", nullptr},
                          {"notes", nlohmann::ordered_json::array()}};
    if (!score.places.empty()) {
        const ScorePlace& place = placeAt(score, frame);
        object["bar"] = place.bar;
        if (place.partId != 0) {
            object["part"] = partName(place.replay ? 'R' : 'P', place.partId);
            if (place.replay) {
                object["replayOf"] = partName('P', place.partId);
            }
        }
    }
    for (const SoundingNote& note : soundingNotesAt(score, frame)) {
        // Voices count from 0 inside and from 1 in the output.
        object["notes"].push_back({{"voice", note.voice + 1}, {"line", note.line}, {"column", note.column}});
    }
    return line(object);
}

std::string pauseEvent(bool paused, int64_t frame)
{
    return line({{"event", paused ? "paused" : "resumed"}, {"frame", frame}});
}

std::string reloadedEvent(int32_t bar)
{
    return line({{"event", "reloaded"}, {"bar", bar}});
}

std::string errorEvent(const std::string& message)
{
    return line({{"event", "error"}, {"message", message}});
}

std::string endEvent(const std::string& reason)
{
    return line({{"event", "end"}, {"reason", reason}});
}
