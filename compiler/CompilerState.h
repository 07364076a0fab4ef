#pragma once
// The compiler's one record of settings and per-measure state, and the formats
// that carry one measure's notes to the measure merge. Per-voice arrays are
// indexed by score voice (V1..V5 = 0..4), never by synthesis channel.

#include <array>
#include <bitset>
#include <map>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compiler/ScoreText.h"
#include "score/CompiledScore.h"
#include "score/Diagnostic.h"
#include "score/NoteOrigins.h"
#include "score/ScoreShape.h"

constexpr int kScaleSteps = 7;

// Duration byte of the slot after a voice's last note in the measure.
constexpr uint8_t kVoiceEndMark = 0xFF;
// The slots a VoiceBuffer starts with; it grows when a measure needs more.
constexpr std::size_t kVoiceBufferSlots = 256;

struct VoiceNote {
    uint8_t duration;  // 1..224 duration units, or kVoiceEndMark
    uint8_t attack;    // envelope start position (DecayCurve index)
    uint8_t code;      // NoteCode
    TextSpot origin;   // where the text wrote it; none for a rest
};

// A voice's notes of the measure being compiled. Slots persist for the whole
// run and keep their attack and code bytes when consumed: the attack of an
// articulation's rest and of an exhausted voice is whatever its slot held.
using VoiceBuffer = std::vector<VoiceNote>;

using KeySignature = std::array<int8_t, kScaleSteps>;
using AccidentalState = std::array<std::array<int8_t, kScaleSteps>, kVoiceCount>;

// NoteCode bits: degree 0-3, kind 4-6, down 7.
namespace NoteCode {
constexpr uint8_t kDegreeMask = 0x0F;
constexpr uint8_t kKindMask = 0x70;
constexpr uint8_t kDown = 0x80;
constexpr uint8_t kRest = 0x70;
constexpr uint8_t kindOf(uint8_t code) { return static_cast<uint8_t>((code & kKindMask) >> 4); }
}  // namespace NoteCode

// noteMode values, ORed into every note without a + or - prefix.
constexpr uint8_t kModeUp = 0x00;
constexpr uint8_t kModeDown = 0x80;
constexpr uint8_t kModeFixedRate = 0x60;

// options bits
constexpr uint8_t kPerVoiceAccidentals = 0x01;
constexpr uint8_t kHoldAccidentals = 0x02;

// Where the text named a place, noted while compiling; the map of places is
// made from these once every part is closed and its timing known.
struct SourceMark {
    std::size_t event;  // the ScoreArena offset of the event written next
    int64_t line;
    int64_t column;
};

constexpr std::size_t kNoPart = SIZE_MAX;

constexpr std::array<std::size_t, 256> noParts()
{
    std::array<std::size_t, 256> none{};
    none.fill(kNoPart);
    return none;
}
// What the warnings need beyond the settings, noted while compiling. None of
// it is read by the rules of the language.
struct CompileFacts {
    std::vector<ScoreWarning> warnings;  // in the order found
    int64_t measures = 0;                // measure merges so far
    std::size_t repeatEnd = SIZE_MAX;    // cursor after the ) that ends the latest repeat
    bool replayOpen = false;             // the open part is a replay (notes go unheard)
    bool replayNoted = false;
    uint8_t replayId = 0;
    uint8_t modeVoice = 0;  // where the note mode in force was set
    int64_t modeMeasure = 0;
    TextMark modeAt{};
    bool modeNoted = true;  // true: nothing more to say about the mode in force
    int64_t modeReported = -1;  // the measure of the latest report of it
    TextMark firstNote{};
    std::vector<std::pair<uint8_t, TextMark>> namedParts;  // each P with an id
    std::bitset<256> replayed;                             // ids that an R names
    std::array<TextMark, kInstruments> defined{};           // the last J R or J S of each instrument
    // The warnings of the settings that do not act where they stand.
    bool durationNoted = false;
    TextMark keyAt{};  // the latest K while its bar lasts and nothing was said of it
    int64_t keyMeasure = -1;
    std::vector<std::pair<int64_t, TextMark>> barLengths;  // each bar's units and where it ends
    std::map<int64_t, int64_t> openPartBars;               // the open part's bars by length
    std::map<uint8_t, std::map<int64_t, int64_t>> namedPartBars;  // ... of each part with an id
    std::array<int64_t, 256> replays{};                    // how often each id is replayed
    uint8_t soundingVoices = 0;                             // voices with a sounding note anywhere
    uint8_t measureVoices = 0;                              // ... in the measure being read
    uint8_t partVoices = 0;                                 // ... in the open part's merged measures
    uint8_t usedInstruments = 0;                            // instruments a sounding note was read with
    struct PendingSetting {
        TextMark at;
        PartSetting setting;
        uint8_t voice;
    };
    std::vector<PendingSetting> settingsAfterNotes;  // since the open part's last note
    std::array<std::vector<TextMark>, kVoiceCount> slotMarks;  // where each note of the measure stands
    // The part after a replay: where its events begin, and what the replay was.
    struct AfterReplay {
        std::size_t events;
        std::size_t replayedEvents;
        uint8_t replayId;
        uint8_t voiceMapRow;
        uint8_t decay;  // the replay's
        std::array<TextMark, kVoiceCount> firstNotes;
    };
    std::vector<AfterReplay> afterReplays;
    bool readingAfterReplay = false;  // the first measure of such a part is being read
};

struct CompilerState {
    uint8_t currentVoice = 0;
    uint8_t duration = 1;
    uint8_t noteMode = kModeUp;
    std::array<uint8_t, kVoiceCount> attack{2, 2, 2, 2, 2};
    std::array<int8_t, kVoiceCount> voiceShift{};
    int8_t semitoneShift = 0;
    KeySignature keySignature{};
    AccidentalState accidentalState{};
    uint8_t options = 0;
    uint8_t levelLock = 0;
    uint8_t voiceMapRow = 0;
    std::array<uint8_t, kVoiceCount> instrument{3, 3, 3, 3, 3};
    uint8_t decay = 0;
    uint8_t tickMultiplier = 2;
    uint8_t tempo = 0x60;
    uint8_t partId = 0;
    std::size_t partEvents = ScoreLayout::kListHeadEvents;  // ScoreArena offset
    // The header of the first closed part with each id, in list order, or
    // kNoPart: R and P look parts up here instead of walking the list.
    std::array<std::size_t, 256> firstPartWithId = noParts();
    std::array<uint8_t, kVoiceCount> lastPitch{};
    int32_t repeatCount = 0;
    TextPosition repeatStart{};
    std::size_t repeatSentBackFrom = 0;  // the cursor after the latest ) that sent it back, for the token trace
    std::array<VoiceBuffer, kVoiceCount> voiceBuffers{VoiceBuffer(kVoiceBufferSlots), VoiceBuffer(kVoiceBufferSlots),
                                                      VoiceBuffer(kVoiceBufferSlots), VoiceBuffer(kVoiceBufferSlots),
                                                      VoiceBuffer(kVoiceBufferSlots)};
    std::array<std::size_t, kVoiceCount> voiceWrite{};  // next free slot of each VoiceBuffer
    std::vector<SourceMark> barMarks;   // each M met, in text order
    std::vector<SourceMark> partMarks;  // each P and R, in text order (the parts after the implicit one)
    std::vector<VoiceRouting> routing;  // the row each merge placed its voices by, where it changed
    NoteOrigins origins;                // of each event merged
    CompileFacts facts;
};

// The command letter just read, as a place in the text.
inline SourceMark markCommand(const ScoreText& score, std::size_t event)
{
    return {event, score.lineNumber, static_cast<int64_t>(score.cursor - score.lineStart)};
}
