// Pitch resolution and the merge of five voices into events.
#include <gtest/gtest.h>

#include "compiler/MeasureMerge.h"
#include "tests/compiler/CompileRun.h"

TEST(MeasureMerge, ScaleTableCoversSixOctavesOfTheMajorScale)
{
    EXPECT_EQ(kScaleTable[0], 1);
    EXPECT_EQ(kScaleTable[6], 12);
    EXPECT_EQ(kScaleTable[kBasePosition], 37);
    EXPECT_EQ(kScaleTable[24], 42);
    EXPECT_EQ(kScaleTable[41], 72);
}

TEST(MeasureMerge, ResolvePitchShiftsAndFoldsIntoThePlayableRange)
{
    const struct {
        const char* name;
        uint8_t code;
        int voiceShift, semitoneShift;
        int pitch;
    } cases[] = {
        {"the base", 0x80, 0, 0, 37},
        {"G is step 16", 0x00, 0, 0, 65},
        {"down 15, shift -15: x = -9 folds to 5", 0x8F, -15, 0, 10},
        {"up 16, shift +15: x = 52 folds to 38", 0x00, 15, 0, 66},
        {"position 41 gives 72, which folds to 60", 0x00, 4, 0, 60},
        {"a flat at position 0 gives 0, which folds to 12", 0xCF, -6, 0, 12},
        {"double sharp", 0x31, 0, 0, 41},
        {"double flat", 0x51, 0, 0, 37},
        {"semitone shift down past 1", 0x8F, -6, -15, 10},
        {"semitone shift up past 71", 0x00, 4, 15, 63},
        {"x = -1 raises one octave", 0x8F, -7, 0, 12},
        {"x = 42 lowers one octave", 0x00, 5, 0, 61},
        {"fixed rate 15", 0x6F, 0, 0, 88},
        {"fixed rate 0", 0x60, 0, 0, 73},
        {"fixed rate ignores the down bit and the shifts", 0xE0, 9, 9, 73},
        {"a rest", 0x70, 9, 9, 0},
        {"a rest with the down bit", 0xF5, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompilerState state;
        state.voiceShift[2] = static_cast<int8_t>(c.voiceShift);
        state.semitoneShift = static_cast<int8_t>(c.semitoneShift);
        EXPECT_EQ(resolvePitch(state, c.code, 2), c.pitch);
    }
}

TEST(MeasureMerge, AccidentalsAreSharedUnlessPerVoiceAndActOnEveryOctave)
{
    CompilerState shared;
    EXPECT_EQ(resolvePitch(shared, 0x23, 3), 43);  // F sharp in voice 4 writes row 0
    EXPECT_EQ(shared.accidentalState[0][3], 1);
    EXPECT_EQ(resolvePitch(shared, 0x03, 0), 43);      // plain F in voice 1 reads it
    EXPECT_EQ(resolvePitch(shared, 0x84, 1), 31);      // F an octave lower as well
    EXPECT_EQ(resolvePitch(shared, 0x13, 0), 42);      // a natural writes 0
    EXPECT_EQ(resolvePitch(shared, 0x03, 3), 42);

    CompilerState perVoice;
    perVoice.options = kPerVoiceAccidentals;
    EXPECT_EQ(resolvePitch(perVoice, 0x23, 3), 43);
    EXPECT_EQ(perVoice.accidentalState[3][3], 1);
    EXPECT_EQ(perVoice.accidentalState[0][3], 0);
    EXPECT_EQ(resolvePitch(perVoice, 0x03, 0), 42);
    EXPECT_EQ(resolvePitch(perVoice, 0x03, 3), 43);
}

TEST(MeasureMerge, StepsAreTheShortestNotesAndAttacksOnlyWherePitchChanges)
{
    const struct {
        std::string text;
        std::vector<Event> events;
    } cases[] = {
        {"H1 V2 Q2 3",
         {{48, {39, 41, 0, 0, 0}, {2, 2, 0, 0, 0}}, {48, {39, 42, 0, 0, 0}, {0, 2, 0, 0, 0}}}},
        // the measure lasts as long as its longest voice; an exhausted voice is silent
        {"Q1 V2 H2 V3 I3",
         {{24, {39, 41, 42, 0, 0}, {2, 2, 2, 0, 0}}, {24, {39, 41, 0, 0, 0}, {0, 0, 0, 0, 0}},
          {48, {0, 41, 0, 0, 0}, {0, 0, 0, 0, 0}}}},
        // the same pitch again is held: across a bar line and a part boundary too
        {"Q1 1 M 1", {{48, {39, 0, 0, 0, 0}, {2, 0, 0, 0, 0}}, {48, {39, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
                      {48, {39, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}}},
        // a rest after a note has its own attack; a rest after a rest has none
        {"L3 Q$ 1 $ $", {{48, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, {48, {39, 0, 0, 0, 0}, {74, 0, 0, 0, 0}},
                         {48, {0, 0, 0, 0, 0}, {74, 0, 0, 0, 0}}, {48, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}}},
        // shared accidentals: voice 1's held F is resolved again after voice 2's F sharp
        {"H3 V2 Q3# 2", {{48, {42, 43, 0, 0, 0}, {2, 2, 0, 0, 0}}, {48, {43, 41, 0, 0, 0}, {2, 2, 0, 0, 0}}}},
        {"O1 H3 V2 Q3# 2", {{48, {42, 43, 0, 0, 0}, {2, 2, 0, 0, 0}}, {48, {42, 41, 0, 0, 0}, {0, 2, 0, 0, 0}}}},
        {"Q1 M M 2", {{48, {39, 0, 0, 0, 0}, {2, 0, 0, 0, 0}}, {48, {41, 0, 0, 0, 0}, {2, 0, 0, 0, 0}}}},
        {"Q3# -4", {{48, {43, 0, 0, 0, 0}, {2, 0, 0, 0, 0}}, {48, {31, 0, 0, 0, 0}, {2, 0, 0, 0, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(eventsOf(c.text), c.events);
    }
    const Compiled across = compile("Q1 P 1 2");
    EXPECT_EQ(across.parts[2].events[0].attack[0], 0);
    EXPECT_EQ(across.parts[2].events[1].attack[0], 2);
}

TEST(MeasureMerge, LeavesTheBuffersEmptyAndVoiceOneSelected)
{
    CompilerState state;
    ScoreArena arena;
    state.currentVoice = 3;
    state.voiceBuffers[3][0] = {5, 2, 0x01, textSpotOf(6)};
    state.voiceBuffers[3][1] = {3, 8, 0x02, textSpotOf(8)};
    state.voiceWrite[3] = 2;
    mergeMeasure(state, arena);
    EXPECT_EQ(state.currentVoice, 0);
    EXPECT_EQ(state.voiceWrite, (std::array<std::size_t, 5>{}));
    EXPECT_EQ(arena.eventWrite, 51u + 2 * 11);
    EXPECT_EQ(state.lastPitch, (std::array<uint8_t, 5>{0, 0, 0, 41, 0}));
    // consumed slots keep their attack and code bytes
    EXPECT_EQ(state.voiceBuffers[3][1].duration, 0);
    EXPECT_EQ(state.voiceBuffers[3][1].attack, 8);
    EXPECT_EQ(state.voiceBuffers[3][1].code, 0x02);
    EXPECT_EQ(state.voiceBuffers[3][2].duration, kVoiceEndMark);
    // each event names the note current in it, by the event's offset
    EXPECT_EQ(state.origins.at(51)[3], (NoteOrigin{1, 7}));
    EXPECT_EQ(state.origins.at(51 + 11)[3], (NoteOrigin{1, 9}));
    EXPECT_FALSE(state.origins.at(51)[0].sounds());
    // an empty measure writes nothing and keeps lastPitch
    mergeMeasure(state, arena);
    EXPECT_EQ(arena.eventWrite, 51u + 2 * 11);
    EXPECT_EQ(state.lastPitch[3], 41);
}
