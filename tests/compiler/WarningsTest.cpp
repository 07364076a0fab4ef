// What the compiler notes about scores that compile but may not play as
// meant: each warning's snippets that must raise it, and near misses that must not.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/Compiler.h"
#include "compiler/Warnings.h"
#include "tests/compiler/CompileRun.h"

namespace {

struct Found {
    std::string name;
    int64_t line, column;
    bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f)
{
    return out << f.name << '@' << f.line << ':' << f.column;
}

std::vector<Found> warningsOf(const std::string& text)
{
    std::vector<Found> found;
    for (const ScoreWarning& w : compile(text).compiled.warnings) {
        found.push_back({warningName(w), w.at.line, w.at.column});
    }
    return found;
}

struct WarningCase {
    std::string text;
    std::vector<Found> expected;
};

void expectWarnings(const std::vector<WarningCase>& cases)
{
    for (const WarningCase& c : cases) {
        SCOPED_TRACE("score: " + c.text);
        EXPECT_EQ(warningsOf(c.text), c.expected);
    }
}

ScoreWarning onlyWarning(const std::string& text)
{
    const std::vector<ScoreWarning> warnings = compile(text).compiled.warnings;
    EXPECT_EQ(warnings.size(), 1u) << text;
    return warnings.empty() ? ScoreWarning{{}, BarWord{0, 0}, {}} : warnings.front();
}

std::string messageOf(const std::string& text)
{
    ScoreText score = makeScoreText({text.begin(), text.end()});
    return warningMessage(score, onlyWarning(text));
}

}  // namespace

TEST(Warnings, VoicesOfUnequalLengthInOneBar)
{
    expectWarnings({
        {"V1 Q 1 2 3 4 V3 Q 5 6 M", {{"uneven-bar", 1, 23}}},
        {"V1 H 1 V3 Q 1 M V1 Q 1 V3 H 1 P", {{"uneven-bar", 1, 15}, {"uneven-bar", 1, 31}}},
        // The end of the text ends the bar: column 0, on a line past the text
        // (the reads at the end count its last line feed again).
        {"V1 Q 1 2 V3 Q 1", {{"uneven-bar", 4, 0}}},
        {"V1 Q 1 2 3 V3 Q 1 V4 Q 1 2 M", {{"uneven-bar", 1, 28}, {"uneven-bar", 1, 28}}},
        // Equal lengths however written, a voice that rests throughout, and one voice alone.
        {"V1 H 1 V3 Q 1 1 M V1 Q 1' V3 I 1 1 M", {}},
        {"V1 Q 1 2 V3 H $ M", {}},
        {"V1 Q 1 2 M Q 3 M", {}},
        // Each pass of a repeat finds the same bar: it is said once.
        {"(V1 Q 1 2 V3 Q 1 M )3", {{"uneven-bar", 1, 18}}},
    });
    EXPECT_EQ(messageOf("V1 Q 1 2 V3 Q 5 M"),
              "V3 is 48 units (a Q) shorter than V1 in the bar that ends here, and is silent for the rest of it");
    EXPECT_EQ(onlyWarning("V1 Q 1 2 V3 I 5 M").facts, WarningFacts{(UnevenBar{2, 0, 72})});
}

TEST(Warnings, WordsAfterABarLine)
{
    expectWarnings({
        {"Q 1 M)1 2", {{"bar-word", 1, 6}}},
        {"Q 1 M/comment\nQ 2 M", {{"bar-word", 1, 6}}},
        {"Q 1 MV2 3", {{"bar-word", 1, 6}}},
        // Bar numbers and marks, and words that end at a line break.
        {"Q 1 M12 2 M: 3 M| 4 M\nQ 5 M", {}},
        {"Q 1 M / comment\nQ 2 M", {}},
    });
    EXPECT_NE(messageOf("Q 1 M)1").find("')1'"), std::string::npos);
    EXPECT_NE(messageOf("Q 1 M/x").find("no comment starts here"), std::string::npos);
}

TEST(Warnings, RepeatsThatRepeatNothing)
{
    expectWarnings({
        {"Q (1 2 M", {{"repeat", 1, 3}}},            // never closed
        {"Q (1 (2 )1 M", {{"repeat", 1, 3}}},        // replaced by the second (
        {"Q 1 )2 M", {{"repeat", 1, 5}}},            // nothing open
        {"Q (1 )1 2 )1 M", {{"repeat", 1, 11}}},     // the repeat already ended
        {"Q 1 2 (3 4 M)1 5", {{"repeat", 1, 7}, {"bar-word", 1, 13}}},
        {"Q (1 2 M)1 (3)0 M", {{"repeat", 1, 3}, {"bar-word", 1, 9}}},
        // Repeats as meant: every pass back through the same ) is no stray one.
        {"Q (1 2 M )3 (4)0 M", {}},
    });
}

TEST(Warnings, NotesAfterAReplay)
{
    expectWarnings({
        {"P01 Q 1 2 M R01 3 4 M", {{"unplayed-notes", 1, 17}}},
        {"P01 Q 1 M R01 $ R01 5 P 6", {{"unplayed-notes", 1, 15}, {"unplayed-notes", 1, 21}}},
        // Settings after R, and notes once P opens a new part.
        {"P01 Q 1 M R01 =A0 YB P Q 2 M", {}},
    });
    EXPECT_NE(messageOf("P01 Q 1 M R01 3").find("notes after R01 are never played"), std::string::npos);
}

TEST(Warnings, NoteModeCarriedIntoAnotherVoiceOrBar)
{
    expectWarnings({
        {"V1 @ Q 1 V3 Q 1 M", {{"mode-carry", 1, 15}}},
        {"V5 _ Q 7 M Q 1 M", {{"mode-carry", 1, 14}}},
        {"@ Q 1 M 2 3 M", {{"mode-carry", 1, 9}}},  // said once for each mode command
        // The same voice and bar, a prefix, the mode given again, up mode, rests.
        {"V1 @ Q 1 2 M V3 @ 3 M", {}},
        {"V1 @ Q 1 2 3 V3 +1 -2 $ M", {}},
        {"V5 _ Q 7 * V1 1 M", {}},
    });
    const ScoreWarning carried = onlyWarning("V1 @ Q 1 M 2");
    EXPECT_EQ(carried.related, (TextMark{1, 4}));
    EXPECT_TRUE(std::get<ModeCarry>(carried.facts).acrossBarLine);
}

TEST(Warnings, EverySoundingVoiceOnOneSide)
{
    expectWarnings({
        {"V1 Q 1 2 V2 Q 3 4 M", {{"one-side", 1, 6}}},
        {"Q 1 M V2 3 M", {{"one-side", 1, 3}}},
        {"V3 Q 1 V4 1 V5 1 M", {{"one-side", 1, 6}}},
        {"P01 V1 Q 1 V2 1 M R01 3", {{"one-side", 1, 10}, {"unplayed-notes", 1, 23}}},
        // One voice, both sides, or a voice map that splits the two voices.
        {"Q 1 2 M", {}},
        {"V1 Q 1 V3 Q 1 M", {}},
        {"Z1 V1 Q 1 V2 Q 3 M", {}},
    });
    EXPECT_NE(messageOf("V1 Q 1 V2 Q 3 M").find("such as Z1"), std::string::npos);
}

TEST(Warnings, PartsAndInstrumentsNeverUsed)
{
    expectWarnings({
        {"P01 Q 1 M P02 Q 2 M R02", {{"unused-part", 1, 1}}},
        {"JBS10000000F Q 1 M", {{"unused-instrument", 1, 1}}},
        {"JAS10000000F JAS20000000F V1 YA Q 1 M V3 YA Q 1 M", {}},
        // The last definition counts, and a voice that only rests plays nothing.
        {"JBS1000000F0 JBS20000000F YB Q $ M", {{"unused-instrument", 1, 14}}},
        {"P01 Q 1 M P Q 2 R01", {}},
        {"JDS10000000F Q 1 M", {}},  // every voice starts on D
    });
}

TEST(Warnings, NoticingLeavesTheCompiledScoreAlone)
{
    // What the warnings point at and blanks in its place compile to the same
    // bytes: noting is no part of the language's rules.
    for (const auto& [warned, plain] : std::vector<std::pair<std::string, std::string>>{
             {"V1 Q 1 2 V3 Q 1 M)1 P01 Q 3 M", "V1 Q 1 2 V3 Q 1 M   P01 Q 3 M"},
             {"( V1 @ Q 1 V2 2 M", "  V1 @ Q 1 V2 2 M"},
             {"JBS10000000F Q 1 M", "             Q 1 M"},
             {"V1 Q 3# 4 5 6 V3 Q 3 3 3 3 M", "V1 Q 3# 4 5 6 V3 Q 3# 3 3 3 M"}}) {
        SCOPED_TRACE(warned);
        const Compiled a = compile(warned);
        const Compiled b = compile(plain);
        EXPECT_FALSE(a.compiled.warnings.empty());
        EXPECT_EQ(a.arena.bytes, b.arena.bytes);
        EXPECT_EQ(a.compiled.totalFrames, b.compiled.totalFrames);
    }
}

TEST(Warnings, AByteThatEndsTheScore)
{
    expectWarnings({
        {"Q 1 / caf\xFF\nQ 2 M", {{"end-byte", 1, 10}}},
        {"Q 1\n2 \xFF 3 M", {{"end-byte", 2, 3}}},
        {"\xFF\xFEQ", {{"end-byte", 1, 1}}},
        // Where nothing but blanks follows, nothing is lost.
        {"Q 1 M\xFF\n \n", {}},
        {"Q 1 M", {}},
    });
    EXPECT_NE(messageOf("Q 1 \xFF 2").find("the byte 0xFF ends the score here"), std::string::npos);
    const std::string utf16("\xFF\xFEQ\0 \0" "1\0", 8);
    EXPECT_NE(messageOf(utf16).find("byte-order mark of UTF-16"), std::string::npos);
    EXPECT_EQ(messageOf("\xFFQ 1").find("UTF-16"), std::string::npos);
}

TEST(Warnings, SettingsThatDoNotActWhereTheyStand)
{
    expectWarnings({
        // Notes before any duration last 1 unit: said once.
        {"1 2 3 4 M 5", {{"missing-duration", 1, 1}}},
        {"V3 $ Q 1 M", {{"missing-duration", 1, 4}}},
        {"Q 1 2 3 4 M", {}},
        // A key signature does not reach the notes after it in its bar.
        {"K1# Q 3 4 5 M", {{"late-key", 1, 1}}},
        {"Q 1 M K2& Q 6 M 6 M", {{"late-key", 1, 7}}},
        {"K1# M Q 3 4 5 M", {}},  // the bar line right after it, as the guide says
        {"K1# Q 1 2 M", {}},      // C and D: the key changes neither
        {"K1# Q 3# M", {}},       // its own accidental
        {"K1# M Q 3 M K1# 3 M", {}},  // the same key again changes nothing
        // A part-wide setting after the part's last note, just before P or R.
        {"Q 1 2 3 4 M =80 P Q 1 M", {{"setting-before-part", 1, 13}}},
        {"P01 Q 1 M NI JAT5 R01", {{"setting-before-part", 1, 11}, {"setting-before-part", 1, 14}}},
        {"V3 Q 1 M V3 YB P 2 M", {{"setting-before-part", 1, 13}}},
        {"=80 P Q 1 M", {}},                  // the part it closes is empty
        {"Q 1 M =C0 P 2 M", {}},              // the tempo it already has
        {"V3 Q 1 M V4 YB P 2 M", {}},         // V4 did not play in the part
        {"P01 Q 1 M R01 =80 P Q 2 M", {}},   // after R, the replay's own tempo
        {"Q 1 M =80 2 P 3 M", {}},            // within the part, as the guide teaches
        // Y or Z between notes of a part.
        {"V1 YB Q 1 2 M YC 3 4 M", {{"part-wide-setting", 1, 15}}},
        {"V1 YB Q 1 M V2 YC 2 M Z2 V1 3 M", {{"part-wide-setting", 1, 23}}},
        {"V1 YB Q 1 2 M P YC 3 4 M", {}},
        {"V1 Q 1 M Z2 2 M", {}},  // every voice plays the same instrument
        // A later J for an instrument already played.
        {"Q 1 2 M JDS10000000F 3 M", {{"redefined-instrument", 1, 9}}},
        {"JDS10000000F Q 1 M JDS10000000F 2 M", {}},  // the same definition
        {"Q 1 M P JAS10000000F YA 2 M", {}},          // A had not played
    });
    EXPECT_EQ(onlyWarning("K1# Q 3 M").related, (TextMark{1, 7}));
    EXPECT_NE(messageOf("Q 1 M NI P 2 M").find("N sets the tick multiplier of the whole part"), std::string::npos);
}

TEST(Warnings, BarsOfAnotherLengthInAScoreOfOneVoice)
{
    expectWarnings({
        {"Q 1 2 3 4 M 5 6 7 M 1 2 3 4 M", {{"bar-length", 1, 19}}},
        {"Q 1 2 3 4 M 5 6 7 M 1 2 3 4 M 5 6 7 1 2 M", {{"bar-length", 1, 19}, {"bar-length", 1, 41}}},
        {"V2 Q 1 2 3 M V2 4 5 6 M V2 7 1 2 3", {{"bar-length", 4, 0}}},  // a longer last bar, at the end
        // An upbeat and a short last bar, several voices, and no usual length.
        {"Q 5 M 1 2 3 4 M 5 6 7 1 M 2 3 M", {}},
        {"V1 Q 1 2 M V3 Q 3 4 M V1 Q 5 M V3 Q 6 M V1 Q 1 2 M", {}},
        {"Q 1 2 M 3 M 4 5 M 6 M", {}},
    });
    EXPECT_EQ(messageOf("Q 1 2 M 3 M 4 5 M"),
              "the bar that ends here is 48 units (a Q) long, but most bars of this score are 96 units (an H): a note "
              "or rest may be missing or one too many");
}

TEST(Warnings, AccidentalsThatCarryIntoAnotherVoice)
{
    expectWarnings({
        {"V1 Q 3# 4 5 6 V3 Q 3 3 3 3 M", {{"accidental-carry", 1, 20}}},
        // In the merge's order of time: V1's held F turns sharp when V2 writes one.
        {"V1 H 3 V3 Q 3# 2 M", {{"accidental-carry", 1, 6}}},
        {"V1 Q 3# V3 Q 3 M V1 3# V4 Q 3 M", {{"accidental-carry", 1, 14}, {"accidental-carry", 1, 29}}},
        // O1, a later accidental, the same voice, another step, or what the key gives anyway.
        {"O1 V1 Q 3# 4 5 6 V3 Q 3 3 3 3 M", {}},
        {"V1 Q 1 2 3# V3 Q 3 H $ M", {}},
        {"V1 Q 3# 3 M", {}},
        {"V1 Q 3# V3 Q 4 M", {}},
        {"K1# M V1 Q 3# V3 Q 3 M", {}},
    });
    const ScoreWarning carried = onlyWarning("V1 Q 3# V3 Q 3 M");
    EXPECT_EQ(carried.related, (TextMark{1, 6}));
    EXPECT_EQ(carried.facts, WarningFacts{(AccidentalCarry{2, 3, 1, 0})});
}

TEST(Warnings, ANoteAfterAReplayThatIsNotStruck)
{
    expectWarnings({
        {"JAT6 P01 Q 1 2 3 4 M P Q 7 M R01 P Q 7 6 5 4 M", {{"bar-length", 1, 28}, {"unstruck-note", 1, 38}}},
        {"JAT6 P01 V3 Q 1 M P V3 Q 5 M R01 P V3 Q 5 M", {{"unstruck-note", 1, 41}}},
        // Struck: another pitch, a rest before the replay, the replay ending on the same pitch, or no decay.
        {"JAT6 P01 Q 1 2 3 4 M P Q 7 M R01 P Q 6 M", {}},
        {"JAT6 P01 Q 1 2 3 4 M P Q 7' M R01 P Q 7 M", {}},
        {"JAT6 P01 Q 1 2 3 7 M P Q 7 M R01 P Q 7 M", {}},
        {"P01 Q 1 2 3 4 M P Q 7 M R01 P Q 7 M", {}},
    });
}

TEST(Warnings, ACarriedNoteModeInEachBarWhereItChangesTheSound)
{
    expectWarnings({
        {"@ Q 1 M 2 M 3 M", {{"mode-carry", 1, 9}, {"mode-carry", 1, 13}}},
        {"V1 _ Q 1 V3 2 M 3 M", {{"mode-carry", 1, 13}, {"mode-carry", 1, 17}}},
        // A 0 sounds the same in down mode; a new mode command starts again.
        {"@ Q 1 M 2 M 0 M", {{"mode-carry", 1, 9}}},
        {"@ Q 1 M 2 M @ 3 M", {{"mode-carry", 1, 9}}},
    });
}

TEST(Warnings, TheGuideAndTheManualNameEveryKindOnce)
{
    // The guide's table of warnings and the manual are where a user learns the -W names.
    std::ifstream guide(std::string(CADENZOR_SOURCE_DIR) + "/docs/score-language.md");
    ASSERT_TRUE(guide.good());
    std::stringstream text;
    text << guide.rdbuf();
    const std::string all = text.str();
    const std::size_t section = all.find("\n## Warnings\n");
    ASSERT_NE(section, std::string::npos);
    const std::string warnings = all.substr(section, all.find("\n## ", section + 1) - section);

    std::multiset<std::string> documented;
    const std::regex row(R"(\n\| `([a-z-]+)` \|)");
    for (auto it = std::sregex_iterator(warnings.begin(), warnings.end(), row); it != std::sregex_iterator(); ++it) {
        documented.insert((*it)[1]);
    }
    const std::multiset<std::string> kinds(warningNames().begin(), warningNames().end());
    EXPECT_EQ(documented, kinds);
    EXPECT_EQ(std::set<std::string>(kinds.begin(), kinds.end()).size(), kinds.size());

    // And the manual page of cadenzor-render, in its WARNINGS section.
    std::ifstream manual(std::string(CADENZOR_SOURCE_DIR) + "/man/cadenzor-render.1");
    ASSERT_TRUE(manual.good());
    std::stringstream page;
    page << manual.rdbuf();
    const std::string listed = page.str().substr(page.str().find("\n.SH WARNINGS\n"));
    for (std::string name : warningNames()) {
        for (std::size_t dash = name.find('-'); dash != std::string::npos; dash = name.find('-', dash + 2)) {
            name.insert(dash, "\\");
        }
        EXPECT_NE(listed.find("\n.B " + name + "\n"), std::string::npos) << name;
    }
}
