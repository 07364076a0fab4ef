#include "compiler/MeasureMerge.h"

#include <algorithm>

#include "compiler/VoiceMap.h"

namespace {

// Semitone offset that each accidental kind (1..5) writes for its scale step.
constexpr int kAccidentalValue[6] = {0, 0, 1, 2, -1, -2};

int foldScalePosition(int x)
{
    if (x < 0) {
        x += 7 * ((6 - x) / 7);
    }
    if (x >= kScalePositions) {
        x -= 7 * ((x - 35) / 7);
    }
    return x;
}

int foldSemitone(int y)
{
    if (y <= 0) {
        y += 12 * ((12 - y) / 12);
    }
    // From 72, not 73: the top of the scale table itself folds down an octave.
    if (y >= 72) {
        y -= 12 * ((y - 60) / 12);
    }
    return y;
}

// Notes the row that places the voices of the events merged from `firstEvent` on.
void noteRouting(CompilerState& state, std::size_t firstEvent)
{
    const VoiceChannels& row = kVoiceMap[state.voiceMapRow];
    std::vector<VoiceRouting>& routing = state.routing;
    if (!routing.empty() && routing.back().firstEvent == firstEvent) {
        routing.pop_back();  // the merge before wrote no event
    }
    if (routing.empty() || routing.back().channelOf != row) {
        routing.push_back({firstEvent, row});
    }
}

}  // namespace

uint8_t resolvePitch(CompilerState& state, uint8_t code, int voice)
{
    const int degree = code & NoteCode::kDegreeMask;
    const int kind = NoteCode::kindOf(code);
    if (kind == 7) {
        return 0;
    }
    if (kind == 6) {
        return static_cast<uint8_t>(kFirstFixedRate + degree);
    }
    int steps = degree;
    if (code & NoteCode::kDown) {
        steps = -degree;
    } else if (degree == 0) {
        steps = 16;
    }
    const int x = foldScalePosition(steps + state.voiceShift[voice] + kBasePosition);
    const int row = (state.options & kPerVoiceAccidentals) ? voice : 0;
    int8_t& accidental = state.accidentalState[row][x % kScaleSteps];
    if (kind != 0) {
        accidental = static_cast<int8_t>(kAccidentalValue[kind]);
    }
    return static_cast<uint8_t>(foldSemitone(kScaleTable[x] + accidental + state.semitoneShift));
}

void mergeMeasure(CompilerState& state, ScoreArena& arena)
{
    state.currentVoice = 0;
    noteRouting(state, arena.eventWrite);
    ++state.facts.measures;
    std::array<std::size_t, kVoiceCount> head{};
    for (int v = 0; v < kVoiceCount; ++v) {
        state.voiceBuffers[v][state.voiceWrite[v]].duration = kVoiceEndMark;
    }

    for (;;) {
        uint8_t step = kVoiceEndMark;
        for (int v = 0; v < kVoiceCount; ++v) {
            step = std::min(step, state.voiceBuffers[v][head[v]].duration);
        }
        if (step == kVoiceEndMark) {
            break;
        }

        reserveArena(arena, arena.eventWrite + kEventRecordBytes);
        uint8_t* event = arena.bytes.data() + arena.eventWrite;
        event[EventRecord::kDuration] = step;
        std::array<TextSpot, kVoiceCount> origins{};
        for (int v = 0; v < kVoiceCount; ++v) {
            VoiceNote& note = state.voiceBuffers[v][head[v]];
            // An exhausted voice rests and offers the attack byte of the slot
            // holding its end mark, which an earlier measure may have left there.
            uint8_t code = NoteCode::kRest;
            const uint8_t attack = note.attack;
            if (note.duration != kVoiceEndMark) {
                code = note.code;
                note.duration = static_cast<uint8_t>(note.duration - step);
                if (note.duration == 0) {
                    ++head[v];
                }
            }
            const uint8_t pitch = resolvePitch(state, code, v);
            if (pitch != 0) {
                origins[v] = note.origin;  // the note current in this event, though it began in an earlier one
            }
            const uint8_t channel = channelOf(state, v);
            event[EventRecord::kPitch + channel] = pitch;
            event[EventRecord::kAttack + channel] = pitch == state.lastPitch[v] ? 0 : attack;
            state.lastPitch[v] = pitch;
        }
        state.origins.add(arena.eventWrite, origins);
        arena.eventWrite += kEventRecordBytes;
    }

    state.voiceWrite.fill(0);
}
