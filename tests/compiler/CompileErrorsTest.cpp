// What a score error says: the command that failed, what it takes and what
// the score had, and the hint for a common mistake behind it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/CompileErrors.h"
#include "compiler/Compilation.h"
#include "compiler/Compiler.h"

namespace {

// What one failed run reports. Both fields come from the same CompileFailure, so a test can check
// them together.
struct Reported {
    std::string message;
    std::vector<ErrorNote> notes;
};

// Compiles text that should fail and builds the report in the handler. score and state are
// declared before the try because the handler still needs them: the message and notes are worked
// out from the score, and state.facts.warnings holds what was gathered before the throw.
Reported reportOf(const std::string& text)
{
    ScoreText score = makeScoreText({text.begin(), text.end()});
    CompilerState state;
    try {
        compileScore(score, state);
    } catch (const CompileFailure& failure) {
        return {compileErrorMessage(score, failure), compileErrorNotes(score, failure, state.facts.warnings)};
    }
    // Records a failure without leaving the function, so the empty Reported still goes back. For a
    // case that expects no notes this alone fails the test, since an empty list is what that case
    // wants.
    ADD_FAILURE() << "no error raised for " << text;
    return {};
}

}  // namespace

TEST(CompileErrors, EachNamesTheCommandWhatItTakesAndWhatWasFound)
{
    // Messages are compared whole, so new wording has to be entered here too. In the duration case
    // W is 192 units and its dot adds half, 96, which gives the reported 288.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"YF", "Y takes an instrument letter A-E, found 'F'"},
        {"yf", "Y takes an instrument letter A-E, found 'f'"},
        {"JF", "J takes an instrument letter A-E, found 'F'"},
        {"JAX", "J and its letter take S (harmonics), R (noise) or T (decay), found 'X'"},
        {"JAS1234567", "J...S takes nine hex digits: eight harmonic strengths and a level, found the end of the score"},
        {"JERACE1B4G0", "J...R takes nine hex digits: four of seed, four of mask and a level, found 'G'"},
        {"JATZ", "J...T takes a decay digit 0-F, found 'Z'"},
        {"V0", "V takes a voice number 1-5, found '0'"},
        {"V 2", "V takes a voice number 1-5, found a space"},
        {"K8#", "K takes a count 0-7 and then # or &, found '8'"},
        {"K2b", "K takes # (sharps) or & (flats) after its count, found 'b'"},
        {"U+G", "U takes an optional + or - and a digit 0-F, found 'G'"},
        {"LZ", "L takes a level digit 0-F, found 'Z'"},
        {"ZA", "Z takes a voice map row 0-9, found 'A'"},
        {"NW", "N takes H, Q, I, S or T, found 'W'"},
        {"=01", "= takes a tempo 02-FF, which is halved and may not become 0, found 01"},
        {"=C", "= takes a tempo of two hex digits, 02-FF, found the end of the score"},
        {"O\t1", "O takes an option digit 0-F, found a tab"},
        {"(1)x", ") takes a repeat count 0-F, found 'x'"},
        {"<G", "< takes a semitone count 0-F, found 'G'"},
        {">\xC3\xA9", "> takes a semitone count 0-F, found '\xC3\xA9'"},
        {"PV2", "P takes a part id of two hex digits, or a space for an anonymous part, found 'V'"},
        {"P01 1 P01", "P takes an id that no earlier part has, found 01, which part 01 already has"},
        {"R00", "R takes the id of an earlier part, found 00: anonymous parts cannot be replayed"},
        {"P01 1 R07", "R takes the id of an earlier part, found 07, which no earlier part has"},
        {"W. 1", "a duration may be at most 255 units with its : and dots, found 288"},
        {"Q 1 !", "expected a note, a rest or a command, found '!'"},
        {"-$", "a + or - before a note takes a scale step (0-9 or A-F, or G after +), found '$'"},
        {"@ G", "G (step 16) counts only upward: it is a note in up mode or after +, not in down or fixed-rate mode "
                "or after -"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(reportOf(text).message, message);
    }
}

TEST(CompileErrors, CommonMistakesGetANote)
{
    struct NoteCase {
        std::string text;
        std::string note;  // part of the note's text; empty for none
        // Line and column, both counted from 1. Cases without a note leave it empty, and the loop
        // moves on before comparing it.
        TextMark at;
    };
    // The mark can lie inside a word: in "Q 1 M the end" the n of "end" is read as the command N,
    // which cannot take the d at column 13.
    const std::vector<NoteCase> cases{
        {"Q 1\nM/ the end", "leave a space between M and /", {2, 2}},
        {"Q 5 #", "an accidental follows its note directly", {1, 5}},
        {"Q 5'' 6", "one note takes only one", {1, 5}},
        {"Q . 1", "dots and : follow their duration letter directly", {1, 3}},
        {"V 2", "no space between", {1, 2}},
        {"PV2", "a P without an id needs a space after it", {1, 2}},
        {"Q 1 M the end", "'end' is read as notes and commands", {1, 13}},
        {"\xFE\xFFQ", "byte-order mark of UTF-16 (FE FF)", {1, 1}},
        // Mistakes with no particular hint.
        {"V0", "", {}},
        {"Q 1 M THE END", "", {}},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Reported reported = reportOf(c.text);
        // An empty string is found in any text, so the search below could not prove that a note is
        // absent; the list itself has to be empty.
        if (c.note.empty()) {
            EXPECT_TRUE(reported.notes.empty());
            continue;
        }
        // Fatal because the next lines index element 0; it also ends the test, leaving later cases
        // unrun.
        ASSERT_EQ(reported.notes.size(), 1u);
        EXPECT_NE(reported.notes[0].text.find(c.note), std::string::npos) << reported.notes[0].text;
        EXPECT_EQ(reported.notes[0].at, c.at);
    }
}
