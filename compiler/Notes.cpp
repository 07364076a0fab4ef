#include "compiler/Notes.h"

#include <algorithm>

#include "compiler/Warnings.h"
#include "failure/Failure.h"

namespace {

// Accidental bits for a pair of signs: # counts +1, % 0 and & -1, and the sum
// picks the kind. `second` is 0 when the second character is no sign.
uint8_t accidentalBits(uint8_t first, uint8_t second)
{
    auto value = [](uint8_t sign) { return sign == '#' ? 1 : sign == '&' ? -1 : 0; };
    switch (value(first) + value(second)) {
    case 2:
        return 0x30;
    case 1:
        return 0x20;
    case -1:
        return 0x40;
    case -2:
        return 0x50;
    default:
        return 0x10;
    }
}

bool isAccidentalSign(uint8_t c)
{
    return c == '#' || c == '%' || c == '&';
}

// The slot at the current voice's write position; the buffer always keeps
// one slot beyond it for the voice end mark that the merge writes.
VoiceNote& writeSlot(CompilerState& state)
{
    VoiceBuffer& buffer = state.voiceBuffers[state.currentVoice];
    const std::size_t slot = state.voiceWrite[state.currentVoice];
    if (slot + 1 >= buffer.size()) {
        buffer.resize(std::max(2 * buffer.size(), slot + 2));  // new slots are zero: "never used"
    }
    return buffer[slot];
}

// Appends the rest an articulation inserts. Its attack byte is deliberately
// left as the slot held it: that byte reaches the rendered sound.
void appendArticulationRest(CompilerState& state, uint8_t duration)
{
    VoiceNote& rest = writeSlot(state);
    rest.duration = duration;
    rest.code = NoteCode::kRest;
    rest.origin = 0;
    ++state.voiceWrite[state.currentVoice];
}

VoiceNote& lastNote(CompilerState& state)
{
    return state.voiceBuffers[state.currentVoice][state.voiceWrite[state.currentVoice] - 1];
}

}  // namespace

void appendNote(CompilerState& state, uint8_t code, std::size_t at)
{
    VoiceNote& note = writeSlot(state);
    note = {state.duration, state.attack[state.currentVoice], code, code == NoteCode::kRest ? TextSpot{0} : textSpotOf(at)};
    ++state.voiceWrite[state.currentVoice];
}

void compileNote(ScoreText& score, CompilerState& state, uint8_t first)
{
    const TextMark at = markRead(score);
    const std::size_t firstCharacter = score.cursor - 1;
    uint8_t code = NoteCode::kRest;
    if (first != '$') {
        uint8_t degree = first;
        if (first == '-') {
            code = NoteCode::kDown;
            degree = nextChar(score);
        } else if (first == '+') {
            code = 0x00;
            degree = nextChar(score);
        } else {
            code = state.noteMode;
        }

        if (degree == '0') {
            code |= NoteCode::kDown;
        } else if (degree >= '1' && degree <= '9') {
            code |= static_cast<uint8_t>(degree - '0');
        } else if (degree >= 'A' && degree <= 'F') {
            code |= static_cast<uint8_t>(degree - 'A' + 10);
        } else if (degree != 'G' || code != 0x00) {
            // G is step 16 upward, so only an upward note without mode bits may name it.
            const bool prefixed = first == '-' || first == '+';
            compileError(score, 2, degree == 'G' ? ScoreRead::stepG : prefixed ? ScoreRead::noteStep : ScoreRead::noteStart);
        }

        const uint8_t sign = nextChar(score);
        if (isAccidentalSign(sign)) {
            uint8_t second = nextChar(score);
            if (!isAccidentalSign(second)) {
                ungetChar(score);
                second = 0;
            }
            code |= accidentalBits(sign, second);
        } else {
            ungetChar(score);
        }
    }
    checkNote(state, at, code, first != '$' && first != '-' && first != '+');
    appendNote(state, code, firstCharacter);

    switch (nextChar(score)) {
    case '\'':
        splitByGap(state, 1);
        break;
    case '"':
        splitByGap(state, 2);
        break;
    case ',':
        splitByShift(state, 1);
        break;
    case ';':
        splitByShift(state, 2);
        break;
    default:
        ungetChar(score);
        break;
    }
}

void setDuration(ScoreText& score, CompilerState& state, int base)
{
    int value = base;
    uint8_t c = nextChar(score);
    if (c == ':') {
        value = 2 * base / 3;
        c = nextChar(score);
    }
    // Dots halve from the plain base even after ':', so Q:. is 32 + 24.
    int addend = base;
    while (c == '.') {
        addend /= 2;
        value += addend;
        c = nextChar(score);
    }
    if (value > 255) {
        compileError(score, 6, ScoreRead::duration, value);
    }
    ungetChar(score);
    state.duration = static_cast<uint8_t>(value);
}

void splitByGap(CompilerState& state, int gap)
{
    const int duration = state.duration;
    if (duration <= gap) {
        return;
    }
    const bool fixedRate = state.noteMode == kModeFixedRate;
    const int noteLength = fixedRate ? gap : duration - gap;
    lastNote(state).duration = static_cast<uint8_t>(noteLength);
    appendArticulationRest(state, static_cast<uint8_t>(duration - noteLength));
}

void splitByShift(CompilerState& state, int shift)
{
    const int duration = state.duration;
    if (duration < 2 * shift) {
        return;
    }
    const int restLength = duration >> shift;
    lastNote(state).duration = static_cast<uint8_t>(duration - restLength);
    appendArticulationRest(state, static_cast<uint8_t>(restLength));
}
