// The completions for bash, zsh and fish offer exactly the options that each
// program's --help lists, run in the shells themselves, and -o offers the
// file kinds that cadenzor-render writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tests/support/ProgramRun.h"

namespace {

struct Program {
    std::string name;
    std::string binary;
    std::string bashFunction;
};

// The second test takes entry 0 as cadenzor-render, so that one has to stay first.
const Program kPrograms[] = {
    {"cadenzor-render", CADENZOR_RENDER_BINARY, "_cadenzor_render"},
    {"cadenzor-live", CADENZOR_LIVE_BINARY, "_cadenzor_live"},
    {"cadenzor-lsp", CADENZOR_LSP_BINARY, "_cadenzor_lsp"},
};

const std::string kCompletions = std::string(CADENZOR_SOURCE_DIR) + "/completion";

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

ProgramResult run(std::vector<std::string> arguments, const std::string& directory = {})
{
    ProgramRun program;
    program.arguments = arguments;
    program.withTerminal = false;
    // The completions ask the programs themselves for the warnings' names.
    program.environment = {"PATH=" + std::filesystem::path(CADENZOR_RENDER_BINARY).parent_path().string() + ":" +
                           std::getenv("PATH")};
    // The directory travels as $0 and the command as "$@", so neither is parsed as shell code.
    // exec puts the program in the shell's place, so the exit code is its own.
    if (!directory.empty()) {
        program.arguments = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", directory};
        program.arguments.insert(program.arguments.end(), arguments.begin(), arguments.end());
    }
    return runProgram(program);
}

// The options that --help lists: the names before each option line's text.
std::set<std::string> helpOptions(const Program& program)
{
    const ProgramResult help = run({program.binary, "--help"});
    std::set<std::string> options;
    bool inOptions = false;
    for (const std::string& line : linesOf(help.standardOutput)) {
        // Turns on at the heading and off at the first empty line, so later sections are not taken
        // for options.
        inOptions = line == "Options:" || (inOptions && !line.empty());
        const std::size_t start = line.find_first_not_of(' ');
        // Only lines indented by exactly two blanks count, so deeper text that begins with a dash
        // is left out. A line of blanks alone gives npos, which fails the comparison before
        // line[start] is read.
        if (inOptions && start == 2 && line[start] == '-') {
            // Takes the first word and splits it at commas: "-o,--output FILE" would give -o and
            // --output. If no blank follows the word, the length is too large and substr stops at
            // the end of the line.
            std::istringstream names(line.substr(start, line.find(' ', start) - start));
            for (std::string name; std::getline(names, name, ',');) {
                options.insert(name);
            }
        }
    }
    EXPECT_EQ(help.exitCode, 0) << help.standardError;
    return options;
}

std::set<std::string> bashWords(const Program& program, const std::vector<std::string>& words,
                                const std::string& directory = {})
{
    std::string array;
    for (const std::string& word : words) {
        // The quotes keep an empty word as a word, which stands for Tab pressed after a blank. The
        // words themselves must hold no single quote.
        array += " '" + word + "'";
    }
    // COMP_WORDS starts with the program's name, so the last word has the index words.size():
    // {"-o", ""} gives 2. extglob is on from the start because bash needs it when it parses
    // extended patterns. The && chain turns a failure in any step into the exit code checked
    // below.
    const ProgramResult result =
        run({"/bin/bash", "-O", "extglob", "-c",
             "source \"$0\" && COMP_WORDS=(" + program.name + array + ") && COMP_CWORD=" + std::to_string(words.size()) +
                 " && " + program.bashFunction + " && printf '%s\\n' \"${COMPREPLY[@]}\"",
             kCompletions + "/" + program.name},
            directory);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    const std::vector<std::string> lines = linesOf(result.standardOutput);
    return {lines.begin(), lines.end()};
}

bool haveShell(const std::string& shell)
{
    return ::access(shell.c_str(), X_OK) == 0;
}

// complete -C completes the line as if the cursor stood at its end, so a trailing blank asks for a
// new word.
std::set<std::string> fishWords(const Program& program, const std::string& commandLine, const std::string& directory = {})
{
    // The helper functions come from their folder, as fish loads them from the installed one.
    const ProgramResult result =
        run({"/usr/bin/fish", "--no-config", "-c",
             "set -p fish_function_path $argv[1]; source $argv[2]; complete -C $argv[3]",
             kCompletions + "/fish/functions", kCompletions + "/fish/" + program.name + ".fish", commandLine},
            directory);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    std::set<std::string> words;
    for (const std::string& line : linesOf(result.standardOutput)) {
        // fish puts a tab and a description after a candidate; one without a description has no
        // tab and is kept whole.
        words.insert(line.substr(0, line.find('\t')));
    }
    return words;
}

// The option words that the zsh completion hands to _arguments, as
// zsh itself expands them (braces included), with _arguments standing in.
std::vector<std::string> zshOptionWords(const Program& program)
{
    const ProgramResult result = run({"/usr/bin/zsh", "-f", "-c",
                                      "_arguments() { printf '%s\\n' \"$@\"; }; _call_program() { shift; \"$@\"; };"
                                      "words=(" + program.name + "); source \"$0\"",
                                      kCompletions + "/zsh/_" + program.name});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    std::vector<std::string> optionWords;
    for (const std::string& line : linesOf(result.standardOutput)) {
        // Options are told by their bracketed description; lines without one are dropped.
        if (line.find('[') != std::string::npos) {
            optionWords.push_back(line);
        }
    }
    return optionWords;
}

// "(-o --output)*-W+[text]:..." names -W: exclusions, repetition and the argument's form aside.
std::set<std::string> zshOptions(const std::vector<std::string>& optionWords)
{
    std::set<std::string> options;
    for (std::string word : optionWords) {
        // The exclusion list comes before the star, so it has to go first for the star to be seen.
        if (word.front() == '(') {
            word.erase(0, word.find(')') + 1);
        }
        if (word.front() == '*') {
            word.erase(0, 1);
        }
        options.insert(word.substr(0, word.find_first_of("[+=:")));
    }
    return options;
}

// Makes empty files with these names in the directory that writeTemporaryFile uses for the first,
// so the list must not be empty. The caller removes the directory.
std::string directoryOfFiles(const std::vector<std::string>& names)
{
    const std::string directory = std::filesystem::path(writeTemporaryFile(names.front(), "")).parent_path().string();
    for (const std::string& name : names) {
        std::ofstream(directory + "/" + name) << "";
    }
    return directory;
}

}  // namespace

TEST(Completion, EachShellOffersTheOptionsThatHelpLists)
{
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const std::set<std::string> help = helpOptions(program);
        // Shows that the help was really parsed; otherwise empty sets on both sides would compare
        // equal.
        ASSERT_TRUE(help.count("--help") == 1 && help.count("--version") == 1);
        EXPECT_EQ(bashWords(program, {"-"}), help) << "bash";
        if (haveShell("/usr/bin/zsh")) {
            EXPECT_EQ(zshOptions(zshOptionWords(program)), help) << "zsh";
        } else {
            // A missing shell fails the test instead of skipping it, so its completion cannot go
            // unchecked unnoticed.
            ADD_FAILURE() << "zsh is not installed (scripts/install-deps.sh installs it)";
        }
        if (haveShell("/usr/bin/fish")) {
            EXPECT_EQ(fishWords(program, program.name + " -"), help) << "fish";
        } else {
            ADD_FAILURE() << "fish is not installed (scripts/install-deps.sh installs it)";
        }
    }
}

TEST(Completion, OutputOffersTheKindsOfFileWrittenAndWarningsTheirNames)
{
    const Program& render = kPrograms[0];
    // b.FLAC checks that capitals in the extension do not matter; e.txt, f.json and the score
    // itself must not be offered after -o.
    const std::string directory = directoryOfFiles({"song.cdz", "a.wav", "b.FLAC", "c.mid", "d.svg", "e.txt", "f.json"});
    std::filesystem::create_directory(directory + "/sub");
    const std::set<std::string> written{"a.wav", "b.FLAC", "c.mid", "d.svg", "sub"};
    EXPECT_EQ(bashWords(render, {"-o", ""}, directory), written);
    EXPECT_EQ(bashWords(render, {""}, directory), (std::set<std::string>{"song.cdz", "sub"}));
    EXPECT_EQ(fishWords(render, "cadenzor-render -o ", directory),
              (std::set<std::string>{"a.wav", "b.FLAC", "c.mid", "d.svg", "sub/"}));
    bool zshOffersThem = false;
    for (const std::string& word : zshOptionWords(render)) {
        // No files are listed through zsh: the argument for -o is found by its prefix, and the
        // file kinds are looked up in its text.
        if (word.rfind("(-o --output --check)-o[", 0) == 0) {
            zshOffersThem = word.find("|mid|") != std::string::npos &&
                            word.find("|svg)") != std::string::npos;
        }
    }
    EXPECT_TRUE(zshOffersThem);

    // -Wno-NAME and -Wno-error=NAME for every warning that --help names.
    const ProgramResult help = run({render.binary, "--help"});
    // 8 is the length of "NAME is ", so the string starts at the first warning name.
    const std::string names = help.standardOutput.substr(help.standardOutput.find("NAME is ") + 8);
    std::set<std::string> expected;
    std::istringstream list(names.substr(0, names.find('\n')));
    for (std::string name; std::getline(list, name, ',');) {
        expected.insert("-Wno-" + name.substr(name.find_first_not_of(' ')));
        expected.insert("-Wno-error=" + name.substr(name.find_first_not_of(' ')));
    }
    // Each name adds two entries, so more than 3 means that at least two names were found.
    ASSERT_GT(expected.size(), 3u);
    EXPECT_EQ(bashWords(render, {"-Wno-"}), expected);
    std::set<std::string> fish;
    for (const std::string& word : fishWords(render, "cadenzor-render -Wno-")) {
        fish.insert(word);
    }
    EXPECT_EQ(fish, expected);
    std::filesystem::remove_all(directory);
}
