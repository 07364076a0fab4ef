// The control commands: what each sets, their errors, and when each setting acts.
#include <gtest/gtest.h>

#include <functional>

#include "compiler/Commands.h"
#include "tests/compiler/CompileRun.h"

using Check = std::function<void(const Compiled&)>;

// Compiles each text alone and looks at the state it leaves at the end, so where a setting is
// given twice the later one must win, as <3 <2 leaves -2.
TEST(Commands, EachSetsItsSetting)
{
    // The signature holds a shift for each letter from C to B, so K2# raises places 3 and 0, F and
    // C. A tempo is half its two hex digits, rounded down: =FF is 255 and gives 127. Options add
    // up as bits, O1 O2 giving 3, until O0 clears them; a bar line drops bit 2 but leaves bit 1,
    // so O3 M ends at 1.
    const struct {
        std::string text;
        Check check;
    } cases[] = {
        {"K0#", [](const Compiled& r) { EXPECT_EQ(r.state.keySignature, (KeySignature{})); }},
        {"K3# K0&", [](const Compiled& r) { EXPECT_EQ(r.state.keySignature, (KeySignature{})); }},
        {"K2#", [](const Compiled& r) { EXPECT_EQ(r.state.keySignature, (KeySignature{1, 0, 0, 1, 0, 0, 0})); }},
        {"K7#", [](const Compiled& r) { EXPECT_EQ(r.state.keySignature, (KeySignature{1, 1, 1, 1, 1, 1, 1})); }},
        {"K3&", [](const Compiled& r) { EXPECT_EQ(r.state.keySignature, (KeySignature{0, 0, -1, 0, 0, -1, -1})); }},
        {"K5&", [](const Compiled& r) { EXPECT_EQ(r.state.keySignature, (KeySignature{0, -1, -1, 0, -1, -1, -1})); }},
        {"K2# K #", [](const Compiled& r) { EXPECT_EQ(r.state.keySignature, (KeySignature{})); }},
        {"U3", [](const Compiled& r) { EXPECT_EQ(r.state.voiceShift[0], -3); }},
        {"U-3", [](const Compiled& r) { EXPECT_EQ(r.state.voiceShift[0], -3); }},
        {"U+3", [](const Compiled& r) { EXPECT_EQ(r.state.voiceShift[0], 3); }},
        {"V4 U+F", [](const Compiled& r) { EXPECT_EQ(r.state.voiceShift, (std::array<int8_t, 5>{0, 0, 0, 15, 0})); }},
        {"L0", [](const Compiled& r) { EXPECT_EQ(r.state.attack, (std::array<uint8_t, 5>{92, 2, 2, 2, 2})); }},
        {"V5 LE V2 L7", [](const Compiled& r) { EXPECT_EQ(r.state.attack, (std::array<uint8_t, 5>{2, 50, 2, 2, 8})); }},
        {"V3 YA Yb", [](const Compiled& r) { EXPECT_EQ(r.state.instrument, (std::array<uint8_t, 5>{3, 3, 1, 3, 3})); }},
        {"Z9", [](const Compiled& r) { EXPECT_EQ(r.state.voiceMapRow, 9); }},
        {"=C0", [](const Compiled& r) { EXPECT_EQ(r.state.tempo, 96); }},
        {"=02", [](const Compiled& r) { EXPECT_EQ(r.state.tempo, 1); }},
        {"=FF", [](const Compiled& r) { EXPECT_EQ(r.state.tempo, 127); }},
        {"=\n4\n1", [](const Compiled& r) { EXPECT_EQ(r.state.tempo, 32); }},
        {"NH", [](const Compiled& r) { EXPECT_EQ(r.state.tickMultiplier, 1); }},
        {"NI", [](const Compiled& r) { EXPECT_EQ(r.state.tickMultiplier, 4); }},
        {"NT", [](const Compiled& r) { EXPECT_EQ(r.state.tickMultiplier, 16); }},
        {"NS NQ", [](const Compiled& r) { EXPECT_EQ(r.state.tickMultiplier, 2); }},
        {"O1 O2", [](const Compiled& r) { EXPECT_EQ(r.state.options, 3); }},
        {"OC", [](const Compiled& r) { EXPECT_EQ(r.state.options, 12); }},
        {"O3 O0", [](const Compiled& r) { EXPECT_EQ(r.state.options, 0); }},
        {"O3 M", [](const Compiled& r) { EXPECT_EQ(r.state.options, 1); }},
        {"<3", [](const Compiled& r) { EXPECT_EQ(r.state.semitoneShift, -3); }},
        {">0", [](const Compiled& r) { EXPECT_EQ(r.state.semitoneShift, 0); }},
        {"<3 <2", [](const Compiled& r) { EXPECT_EQ(r.state.semitoneShift, -2); }},
        {">F", [](const Compiled& r) { EXPECT_EQ(r.state.semitoneShift, 15); }},
        {"JET5", [](const Compiled& r) { EXPECT_EQ(r.state.decay, 5); }},
        {"JAS12345678F",
         [](const Compiled& r) {
             // After JAS come eight digits for the values and a ninth for the level, here F for
             // 15.
             EXPECT_EQ(r.instruments[0].kind, 1);
             EXPECT_EQ(r.instruments[0].values, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
             EXPECT_EQ(r.instruments[0].level, 15);
             // A definition changes only the instrument it names, so B keeps its built-in values.
             EXPECT_EQ(r.instruments[1].values, kBuiltinInstruments[1].values);
         }},
        {"JdR0a0b0c0d3 JDR00000000E",
         [](const Compiled& r) {
             // The second definition replaces the first whole, values and level. The first also
             // shows that small letters do as letter names and as hex digits.
             EXPECT_EQ(r.instruments[3].kind, 0);
             EXPECT_EQ(r.instruments[3].values, (std::array<uint8_t, 8>{}));
             EXPECT_EQ(r.instruments[3].level, 14);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        c.check(compile(c.text));
    }
}

// Under the lock L and the decay command change nothing, but their digits must still be read, or
// they would be taken for the next commands. The compile without the lock shows L5 acting while a
// decay set beforehand stays.
TEST(Commands, TheLevelLockKeepsLevelsAndDecayButStillReadsTheDigits)
{
    const Compiled locked = compileWith("L5 JAT5 V2 L0", [](CompilerState& s) { s.levelLock = 1; });
    EXPECT_EQ(locked.state.attack, (std::array<uint8_t, 5>{2, 2, 2, 2, 2}));
    EXPECT_EQ(locked.state.decay, 0);
    const Compiled piano = compileWith("L5", [](CompilerState& s) { s.decay = 6; });
    // Index 1 is the implicit part, the one open before any P; the preset decay reaches it though
    // the text never sets one.
    EXPECT_EQ(piano.parts[1].decay, 6);
    EXPECT_EQ(piano.state.attack[0], 62);

    // A wrong digit, or none before the text ends, is error 2 with the lock just as without it.
    for (const std::string text : {"LX", "JATX", "L"}) {
        SCOPED_TRACE(text);
        try {
            compileWith(text, [](CompilerState& s) { s.levelLock = 1; });
            ADD_FAILURE() << "no error";
        } catch (const CompileFailure& failure) {
            EXPECT_EQ(failure.number, 2);
        }
    }
}

// Each expectation is error number, line and column. VG is error 2, as G is no hex digit, while VA
// is error 3, as A is a digit but no voice. A two-digit value is refused at its second digit, as
// =01 at column 3. A text that ends too early is reported at column 0 of a line past its end, and
// a tab counts as one column.
TEST(Commands, ErrorsStopAtTheirCharacter)
{
    expectErrors({
        {"V0", {3, 1, 2}},     {"V6", {3, 1, 2}},        {"VA", {3, 1, 2}},    {"VG", {2, 1, 2}},
        {"V", {2, 2, 0}},      {"K8#", {3, 1, 2}},       {"K2x", {3, 1, 3}},   {"K", {3, 2, 0}},
        {"K2", {3, 2, 0}},     {"KA#", {3, 1, 2}},       {"UX", {2, 1, 2}},    {"U", {2, 3, 0}},
        {"U+", {2, 2, 0}},     {"LG", {2, 1, 2}},        {"YF", {3, 1, 2}},    {"Y1", {3, 1, 2}},
        {"ZA", {3, 1, 2}},     {"Z", {2, 2, 0}},         {"JFT5", {3, 1, 2}},  {"JAX", {3, 1, 3}},
        {"JAT", {2, 2, 0}},    {"JAS1234567", {2, 2, 0}}, {"JAR12345678G", {2, 1, 12}},
        {"NW", {3, 1, 2}},     {"N", {3, 2, 0}},         {"=01", {3, 1, 3}},   {"=00", {3, 1, 3}},
        {"=1", {2, 2, 0}},     {"=G0", {2, 1, 2}},       {"O", {2, 2, 0}},     {"OG", {2, 1, 2}},
        {"<", {2, 2, 0}},      {">X", {2, 1, 2}},        {"(1)", {2, 2, 0}},   {")X", {2, 1, 2}},
        {"Q1\n  V7", {3, 2, 4}}, {"\tZA", {3, 1, 3}},
    });
}

// After M the selection is back at voice 1, so the 2 lands on channel 0 until V5 moves on to
// channel 4. A channel without a note has pitch 0.
TEST(Commands, VoiceSelectsTheVoiceUntilTheNextMerge)
{
    const std::vector<Event> events = eventsOf("Q V3 1 M 2 V5 3");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].pitch, (std::array<int, 5>{0, 0, 39, 0, 0}));
    EXPECT_EQ(events[1].pitch, (std::array<int, 5>{41, 0, 0, 0, 42}));
}

// Pitches are settled when a measure is closed by M, by a new part or by the end of the text, so a
// setting written after the notes still changes them.
TEST(Commands, MergeSettingsActOnTheWholeMeasureAroundThem)
{
    // channel 0 of each event
    const struct {
        std::string text;
        // Without settings, notes 1, 2 and 3 are 39, 41 and 42. U counts scale steps, so U+7 is an
        // octave, 39 to 51, and U2 goes two steps down to 36. The > and < commands count
        // semitones: >2 gives 41 and <1 gives 38.
        std::vector<int> pitches;
    } cases[] = {
        {"Q1 1 U+7 M 1", {51, 51, 51}},         // U acts on the notes before it too, and on later measures
        {"Q1 M 1 U2", {39, 36}},                 // the close merges the last measure under U-2
        {"Q1 >2 M 1 <1", {41, 38}},
        {"Q3 3# 3 M 3", {42, 43, 43, 42}},       // a sharp lasts to the bar line
        {"H3 V2 Q3# 2", {42, 43}},               // V1's held F reads V2's sharp when resolved again
        {"H3 V2 Q3# 2 O1", {42, 42}},            // per-voice accidentals from the measure O stands in
        {"H3 V2 Q3# 2 O1 O0", {42, 43}},
        {"H3 V2 Q3# 2 Z2", {43, 41}},            // Z puts V2 on channel 0 for the whole measure
        {"K1# Q3 M 3 M K0# 3 M 3", {42, 43, 43, 42}},  // K acts from the next bar line only
        {"K1# M Q3 3% 3 M 3", {43, 42, 42, 43}},
        {"Q3# O2 M 3 M 3", {43, 43, 42}},        // hold accidentals across the next bar line only
        {"Q3# O2 M 3 O2 M 3 M 3", {43, 43, 43, 42}},
        {"Q3# P 3 M 3", {43}},                   // the implicit part only; next part's pitches below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pitchesOf(c.text), c.pitches);
    }
    // The table sees only the implicit part, so the part that P opens, at index 2, is looked at
    // here. Its first note keeps the sharp from before P, and its own bar line then ends it.
    const Compiled parts = compile("Q3# P 3 M 3");
    EXPECT_EQ(parts.parts[2].events[0].pitch[0], 43);  // a part closed without M leaves its accidentals
    EXPECT_EQ(parts.parts[2].events[1].pitch[0], 42);
}

// Z9 stands after the notes yet moves them all: voices 4 and 5 go to channels 0 and 1, and voices
// 1 to 3 to channels 2 to 4. Z5 after the bar line puts voice 1 on channel 2 again.
TEST(Commands, TheVoiceMapRowPlacesEveryVoiceOfTheMeasure)
{
    const std::vector<Event> events = eventsOf("Q1 V2 2 V3 3 V4 4 V5 5 Z9 M 1 Z5");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].pitch, (std::array<int, 5>{44, 46, 39, 41, 42}));
    EXPECT_EQ(events[0].attack, (std::array<int, 5>{2, 2, 2, 2, 2}));
    EXPECT_EQ(events[1].pitch, (std::array<int, 5>{0, 0, 39, 0, 0}));
    // V1 keeps its pitch on its new channel; the voices now silent offer the
    // attack that their notes of the first measure left in slot 0
    EXPECT_EQ(events[1].attack, (std::array<int, 5>{2, 2, 0, 2, 2}));
}

// Whatever touches the M is passed over up to a blank, tab, carriage return or line end, so the 12
// adds no notes. A slash inside that word opens no comment: in M12/x 2 the 2 still plays.
TEST(Commands, BarLineSkipsTheRestOfItsWord)
{
    EXPECT_EQ(durationsOf("Q1 M12 2"), (std::vector<int>{48, 48}));
    EXPECT_EQ(pitchesOf("Q1 M12/x 2"), (std::vector<int>{39, 41}));
    EXPECT_EQ(pitchesOf("Q1 M3\r4\t2"), (std::vector<int>{39, 41}));
    EXPECT_EQ(pitchesOf("Q1 M3\n2"), (std::vector<int>{39, 41}));
    EXPECT_EQ(pitchesOf("Q1 M"), (std::vector<int>{39}));
}

// The V9 would be an error if it were read. A comment may follow a note directly, be empty, or end
// with the text and no line end.
TEST(Commands, CommentsRunToTheEndOfTheLine)
{
    EXPECT_EQ(pitchesOf("Q1/ 2 3 V9\n3 / x\n/\n2"), (std::vector<int>{39, 42, 41}));
    EXPECT_EQ(pitchesOf("Q1 / ends with the text"), (std::vector<int>{39}));
}

// The digit after ) counts the extra passes, so )2 plays a stretch three times and )0 once.
TEST(Commands, RepeatsCompileTheirStretchAgain)
{
    const struct {
        std::string text;
        std::vector<int> pitches;
    } cases[] = {
        {"Q(1 2)2", {39, 41, 39, 41, 39, 41}},
        {"Q(1)0 2", {39, 41}},
        {"Q((1)1 2)1 3", {39, 39, 41, 42}},      // the later ( replaces the earlier; the outer ) does not jump
        {"Q)3 1", {39}},                         // no ( before it
        {"Q(1)1 2)3 3", {39, 39, 41, 42}},       // a finished repeat leaves the count at 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pitchesOf(c.text), c.pitches);
    }
    // The largest digit, F, gives 15 extra passes and so 16 in all; the stretch holds a bar line,
    // which the jump back must cross each time.
    std::vector<int> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.insert(sixteen.end(), {39, 41});
    EXPECT_EQ(pitchesOf("Q(1 M 2)F"), sixteen);
}

TEST(Commands, AnErrorInALaterPassIsReportedWhereItStands)
{
    expectErrors({
        {"Q1\n(P01\n1)2", {4, 2, 4}},
        {"(\n\n  P01 1\n)1", {4, 3, 5}},
        {"(1 )1 )1 (P02 )2", {4, 1, 13}},
    });
}
