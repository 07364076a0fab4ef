// Notes, rests, note modes, durations and articulations.
#include <gtest/gtest.h>

#include "compiler/Notes.h"
#include "tests/compiler/CompileRun.h"

namespace {

// The NoteCodes that one note of `text` puts into voice 1, and the character left after it.
struct NoteRead {
    std::vector<int> codes;
    uint8_t next;
};

// Feeds one note to compileNote, which expects its first character already read and passed in.
// next is read only afterwards, so it shows where the note ended; 0xFF is the end of the text.
NoteRead readNote(uint8_t mode, const std::string& text)
{
    CompilerState state;
    state.noteMode = mode;
    ScoreText score = makeScoreText({text.begin(), text.end()});
    compileNote(score, state, nextChar(score));
    NoteRead read{{}, nextChar(score)};
    // Voice 1 is index 0, and voiceWrite counts its filled slots.
    for (std::size_t slot = 0; slot < state.voiceWrite[0]; ++slot) read.codes.push_back(state.voiceBuffers[0][slot].code);
    return read;
}

}  // namespace

TEST(Notes, CodesInTheThreeModesWithPrefixesAndAccidentals)
{
    // In a code 0x80 means down, the bits of 0x70 give the kind (0x10 natural, 0x20 sharp, 0x40
    // flat, 0x60 fixed rate, 0x70 rest) and the low four bits the step. Low bits of 0 mean step 0
    // with the down bit and step 16 without it, hence 0x80 for 0 and 0x00 for G. In fixed-rate
    // mode the accidental's bits merge into 0x60: 5# stays 0x65, but 5% gives 0x60 | 0x10 | 5 =
    // 0x75, a rest. A + or - prefix drops the fixed rate.
    const struct {
        uint8_t mode;
        std::string text;
        int code;
        uint8_t next;
    } cases[] = {
        {kModeUp, "5", 0x05, 0xFF},   {kModeUp, "0", 0x80, 0xFF},   {kModeUp, "G", 0x00, 0xFF},
        {kModeUp, "-5", 0x85, 0xFF},  {kModeUp, "5#", 0x25, 0xFF},  {kModeUp, "F", 0x0F, 0xFF},
        {kModeUp, "a", 0x0A, 0xFF},   {kModeUp, "+G", 0x00, 0xFF},  {kModeUp, "-0", 0x80, 0xFF},
        {kModeDown, "5", 0x85, 0xFF}, {kModeDown, "+5", 0x05, 0xFF}, {kModeDown, "+G", 0x00, 0xFF},
        {kModeDown, "5&", 0xC5, 0xFF},
        {kModeFixedRate, "5", 0x65, 0xFF},  {kModeFixedRate, "0", 0xE0, 0xFF}, {kModeFixedRate, "-3", 0x83, 0xFF},
        {kModeFixedRate, "5#", 0x65, 0xFF}, {kModeFixedRate, "5&", 0x65, 0xFF}, {kModeFixedRate, "5%", 0x75, 0xFF},
        {kModeFixedRate, "5##", 0x75, 0xFF}, {kModeFixedRate, "5&&", 0x75, 0xFF}, {kModeFixedRate, "+5", 0x05, 0xFF},
        {kModeUp, "$", 0x70, 0xFF},   {kModeDown, "$", 0x70, 0xFF}, {kModeFixedRate, "$", 0x70, 0xFF},
        // the accidental pairs: the sum of the signs picks the kind
        {kModeUp, "1##", 0x31, 0xFF}, {kModeUp, "1#%", 0x21, 0xFF}, {kModeUp, "1#&", 0x11, 0xFF},
        {kModeUp, "1%#", 0x21, 0xFF}, {kModeUp, "1%%", 0x11, 0xFF}, {kModeUp, "1%&", 0x41, 0xFF},
        {kModeUp, "1&#", 0x11, 0xFF}, {kModeUp, "1&%", 0x41, 0xFF}, {kModeUp, "1&&", 0x51, 0xFF},
        {kModeUp, "1%", 0x11, 0xFF},  {kModeUp, "1&", 0x41, 0xFF},
        // what follows a note is left for the dispatcher
        {kModeUp, "1#5", 0x21, '5'},  {kModeUp, "1%&&", 0x41, '&'}, {kModeUp, "1 #", 0x01, ' '},
        {kModeUp, "1\n#", 0x21, 0xFF}, {kModeUp, "-\n2", 0x82, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " note " + c.text);
        const NoteRead read = readNote(c.mode, c.text);
        EXPECT_EQ(read.codes, std::vector<int>{c.code});
        EXPECT_EQ(read.next, c.next);
    }
}

TEST(Notes, WhatCannotBeginOrEndANoteIsError2)
{
    expectErrors({
        {"@G", {2, 1, 2}},   {"_G", {2, 1, 2}},  {"_-G", {2, 1, 3}}, {"-$", {2, 1, 2}}, {"+ 5", {2, 1, 2}},
        {"5''", {2, 1, 3}},  {"5 #", {2, 1, 3}}, {"5#'\"", {2, 1, 4}}, {".", {2, 1, 1}}, {":", {2, 1, 1}},
        {"1 ,", {2, 1, 3}},  {"\t;", {2, 1, 2}}, {"#", {2, 1, 1}}, {"\x01", {2, 1, 1}}, {"\n\n!", {2, 3, 1}},
        {"-", {2, 2, 0}},
    });
}

TEST(Notes, EveryNoteTakesTheCurrentDuration)
{
    // Dots add a half, a quarter and so on of the plain length, and : takes a third off it,
    // independently: Q:. is 32 + 24 = 56. Halves round down, so X, 3 units, gains 1 from its first
    // dot and nothing from later ones.
    const struct {
        std::string text;
        std::vector<int> durations;
    } cases[] = {
        {"1", {1}},          {"Q1", {48}},         {"Q.1", {72}},     {"Q..1", {84}},   {"Q:1", {32}},
        {"Q:.1", {56}},      {"X..1", {4}},        {"X...1", {4}},    {"W:.1", {224}},  {"w:.1", {224}},
        {"W:1", {128}},      {"H.1", {144}},       {"S:1", {8}},      {"T:1", {4}},     {"X:1", {2}},
        {"I..1", {42}},      {"Q\n.\n1", {72}},    {"Q1 H2", {48, 96}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(durationsOf(c.text), c.durations);
    }
}

TEST(Notes, ADurationAbove255IsError6AtTheCharacterAfterIt)
{
    // W:.. comes to 128 + 96 + 48 = 272, and the error is placed on the 1 behind it, at column 5.
    // Line feeds before that character are skipped, which moves the position to a later line.
    expectErrors({
        {"W.1", {6, 1, 3}}, {"W:..1", {6, 1, 5}}, {"Q1 W. 2", {6, 1, 6}}, {"W.", {6, 2, 0}}, {"W\n.\n\n1", {6, 4, 1}},
    });
}

// The marks ' and " cut 1 or 2 units off the end, a comma cuts half and ; a quarter, rounded down:
// "X5," splits 3 into 2 and 1, while "X5;" would cut 0 and stays whole. A cut that would leave no
// note is not made either, as in "5'". In fixed-rate mode ' and " keep the first 1 or 2 units as
// the note and silence the remainder; "_Q-5'" shows that the mode decides this, not the note's
// code.
TEST(Notes, ArticulationsSplitTheNoteWhereItIsLongEnough)
{
    // channel 0 of each event: {duration, pitch}; pitch 0 is the inserted rest
    const struct {
        std::string text;
        std::vector<int> durations;
        std::vector<int> pitches;
    } cases[] = {
        {"Q5'", {47, 1}, {46, 0}},     {"Q5\"", {46, 2}, {46, 0}},   {"_Q5'", {1, 47}, {78, 0}},
        {"_Q5\"", {2, 46}, {78, 0}},   {"_Q-5'", {1, 47}, {29, 0}},  {"Q5,", {24, 24}, {46, 0}},
        {"Q5;", {36, 12}, {46, 0}},    {"_Q5;", {36, 12}, {78, 0}},  {"X5\"", {1, 2}, {46, 0}},
        {"X5,", {2, 1}, {46, 0}},      {"X5;", {3}, {46}},           {"X:5\"", {2}, {46}},
        {"X:5'", {1, 1}, {46, 0}},     {"5'", {1}, {46}},            {"5,", {1}, {46}},
        {"Q$'", {47, 1}, {0, 0}},      {"Q5#'", {47, 1}, {47, 0}},   {"Q5\n'", {47, 1}, {46, 0}},
        {"T:.5;", {6, 1}, {46, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(durationsOf(c.text), c.durations);
        EXPECT_EQ(pitchesOf(c.text), c.pitches);
    }
}

// A merge clears the durations of the slots it consumes but not their attacks. Both scores
// therefore end on 92 although LF gives the last note itself 2; clearing attacks between measures
// would turn that 92 into 0.
TEST(Notes, TheRestOfAnArticulationKeepsTheAttackItsSlotHeld)
{
    // Slot 1 of voice 1 first holds an articulation's rest (never used: attack
    // 0), then the note 2 at level 92; the last measure's rest lands there again.
    EXPECT_EQ(attacksOf("Q3, M L0 Q1 2 M LF Q5'"), (std::vector<int>{2, 0, 92, 92, 2, 92}));
    // An exhausted voice offers the attack of the slot that holds its end mark.
    EXPECT_EQ(attacksOf("V2 L0 Q1 2 M H1 V2 LF Q3", 1), (std::vector<int>{92, 92, 2, 92}));
}

TEST(Notes, AVoiceTakesAnyNumberOfNotesBetweenTwoMerges)
{
    for (int count : {255, 256, 600}) {
        SCOPED_TRACE(count);
        std::string melody = "S";
        for (int i = 0; i < count; ++i) melody += i % 2 ? "3" : "1,";
        const std::vector<Event> events = eventsOf(melody);
        // Every other note is "1,", which takes two slots, so 255 notes give 255 + 128 = 383
        // events. S is 12 units, which the comma splits into 6 and 6.
        ASSERT_EQ(events.size(), static_cast<std::size_t>(count + (count + 1) / 2));
        for (std::size_t i = 0; i < events.size(); ++i) {
            const int phase = i % 3;  // note 1, its rest, note 3
            EXPECT_EQ(events[i].duration, phase == 2 ? 12 : 6) << i;
            EXPECT_EQ(events[i].pitch[0], phase == 0 ? 39 : phase == 1 ? 0 : 42) << i;
            EXPECT_EQ(events[i].attack[0], phase == 1 ? 0 : 2) << i;  // fresh slots hold attack 0
        }
    }
}
