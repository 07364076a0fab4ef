// The language server as an editor meets it: the real cadenzor-lsp over its
// standard input and output, one JSON-RPC conversation per test.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/lsp/LspConversation.h"

using nlohmann::json;

namespace {

const std::string kUri = "file:///home/composer/song.cdz";

// The line and character of `needle` in an ASCII text, or of the character
// `offset` places into it.
json positionOf(const std::string& text, const std::string& needle, std::size_t offset = 0)
{
    std::size_t at = text.find(needle);
    if (at == std::string::npos) {
        ADD_FAILURE() << "not in the score: " << needle;
        return nullptr;
    }
    at += offset;
    const std::size_t lineStart = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    return {{"line", line}, {"character", at - lineStart}};
}

class LspTest : public ::testing::Test {
protected:
    LspConversation server = startServer();
    bool ended = false;
    int lastId = 0;

    void TearDown() override
    {
        if (!ended) {
            finish(server);
        }
    }

    // The reply to a request, skipping the notifications sent before it.
    json request(const std::string& method, json params = json::object())
    {
        const int id = ++lastId;
        send(server, {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
        return replyTo(id);
    }

    json replyTo(const json& id)
    {
        for (;;) {
            const std::optional<json> message = receive(server);
            if (!message) {
                ADD_FAILURE() << "no reply to request " << id;
                return json::object();
            }
            if (!message->contains("method") && (*message)["id"] == id) {
                return *message;
            }
        }
    }

    void notify(const std::string& method, json params)
    {
        send(server, {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
    }

    json nextDiagnostics()
    {
        for (;;) {
            const std::optional<json> message = receive(server);
            if (!message) {
                ADD_FAILURE() << "no diagnostics published";
                return json::object();
            }
            if (message->value("method", "") == "textDocument/publishDiagnostics") {
                return (*message)["params"];
            }
        }
    }

    void initialize()
    {
        const json reply = request("initialize", {{"processId", nullptr}, {"capabilities", json::object()}});
        ASSERT_TRUE(reply.contains("result")) << reply;
        notify("initialized", json::object());
    }

    // Opens the score and gives the diagnostics published for it.
    json open(const std::string& text)
    {
        notify("textDocument/didOpen",
               {{"textDocument", {{"uri", kUri}, {"languageId", "cadenzor"}, {"version", 1}, {"text", text}}}});
        return nextDiagnostics();
    }

    json at(const std::string& method, const json& position)
    {
        return request(method, {{"textDocument", {{"uri", kUri}}}, {"position", position}});
    }

    std::string hoverText(const std::string& text, const std::string& needle, std::size_t offset = 0)
    {
        const json reply = at("textDocument/hover", positionOf(text, needle, offset));
        const json& result = reply["result"];
        return result.is_null() ? "" : result["contents"]["value"].get<std::string>();
    }
};

TEST_F(LspTest, StartsAnswersAndEndsCleanlyAfterShutdown)
{
    const json reply = request("initialize", {{"processId", nullptr}, {"capabilities", json::object()}});
    const json& capabilities = reply["result"]["capabilities"];
    EXPECT_EQ(capabilities["textDocumentSync"]["change"], 1);
    EXPECT_EQ(capabilities["hoverProvider"], true);
    EXPECT_EQ(capabilities["definitionProvider"], true);
    EXPECT_EQ(capabilities["documentSymbolProvider"], true);

    const json shutdown = request("shutdown");
    EXPECT_TRUE(shutdown.contains("result") && shutdown["result"].is_null()) << shutdown;
    EXPECT_EQ(request("textDocument/hover", {})["error"]["code"], -32600);
    notify("exit", json::object());
    EXPECT_EQ(waitForExit(server), 0);
    ended = true;
}

TEST_F(LspTest, ExitWithoutShutdownAndLostInputEndWithOne)
{
    initialize();
    notify("exit", json::object());
    EXPECT_EQ(waitForExit(server), 1);
    ended = true;

    LspConversation second = startServer();
    send(second, {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", json::object()}});
    ASSERT_TRUE(receive(second));
    EXPECT_EQ(finish(second), 1);
}

TEST_F(LspTest, PublishesTheCompileErrorWhereTheEditorShowsIt)
{
    initialize();
    struct Case {
        std::string text;
        int number;
        int line;
        int character;  // UTF-16 code units
    };
    const std::vector<Case> cases = {
        {"Q 1 2 M\nW. 3\n", 6, 1, 2},
        {"Q 1 2 M\r\nW. 3\r\n", 6, 1, 2},        // CR LF ends a line for both
        {"Q 1 2\rW. 3\n", 6, 1, 2},              // a lone CR: one line to the compiler, two to the editor
        {"M\xE2\x82\xAC V7\n", 3, 0, 4},          // the euro sign is three bytes, one UTF-16 unit
        {"M\xF0\x9F\x8E\xB5 V7\n", 3, 0, 5},      // the note emoji is four bytes, two units
        {"Q 1 2 V", 2, 0, 7},                    // the text ends inside a command: just after it
        {"P01 1 M P01 2\n", 4, 0, 10},
        {"V1 1 ! 2\n", 2, 0, 5},
    };
    for (const Case& c : cases) {
        const json published = open(c.text);
        EXPECT_EQ(published["uri"], kUri);
        ASSERT_EQ(published["diagnostics"].size(), 1u) << c.text;
        const json& diagnostic = published["diagnostics"][0];
        EXPECT_EQ(diagnostic["severity"], 1);
        EXPECT_EQ(diagnostic["code"], c.number) << c.text;
        EXPECT_EQ(diagnostic["source"], "cadenzor");
        EXPECT_EQ(diagnostic["range"]["start"], json({{"line", c.line}, {"character", c.character}})) << c.text;
        EXPECT_EQ(diagnostic["message"].get<std::string>().rfind("error " + std::to_string(c.number) + ": ", 0), 0u);
    }
}

TEST_F(LspTest, PublishesEveryWarningWithItsName)
{
    initialize();
    // V2 ends a half note early, the M passes over ")1", both voices sound on the left, and the note after R01 is lost.
    const std::string text = "V1 Q 1 2 3 4 V2 Q 5 6 M)1\nP01 Q 1 M R01 3\n";
    const json published = open(text);
    std::vector<std::string> names;
    for (const json& diagnostic : published["diagnostics"]) {
        EXPECT_EQ(diagnostic["severity"], 2) << diagnostic;
        const std::string name = diagnostic["code"];
        EXPECT_NE(diagnostic["message"].get<std::string>().find("[-W" + name + "]"), std::string::npos);
        names.push_back(name);
    }
    // In order of place, as cadenzor-render lists them.
    EXPECT_EQ(names, (std::vector<std::string>{"one-side", "uneven-bar", "bar-word", "unplayed-notes"}));
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(published["diagnostics"][1]["range"]["start"], json({{"line", 0}, {"character", 22}}));  // at its M
}

TEST_F(LspTest, ChangeAndCloseReplaceTheDiagnostics)
{
    initialize();
    ASSERT_EQ(open("Q 1 W. 2\n")["diagnostics"].size(), 1u);
    notify("textDocument/didChange", {{"textDocument", {{"uri", kUri}, {"version", 2}}},
                                      {"contentChanges", {{{"text", "Q 1 W:. 2\n"}}}}});
    EXPECT_EQ(nextDiagnostics()["diagnostics"], json::array());
    notify("textDocument/didChange", {{"textDocument", {{"uri", kUri}, {"version", 3}}},
                                      {"contentChanges", {{{"text", "Q 1 YF\n"}}}}});
    EXPECT_EQ(nextDiagnostics()["diagnostics"][0]["code"], 3);
    notify("textDocument/didClose", {{"textDocument", {{"uri", kUri}}}});
    EXPECT_EQ(nextDiagnostics()["diagnostics"], json::array());
    EXPECT_EQ(at("textDocument/hover", {{"line", 0}, {"character", 0}})["error"]["code"], -32602);
}

TEST_F(LspTest, HoverNamesWhatANoteOrCommandDoesWhereItStands)
{
    initialize();
    const std::string score =
        "=C0 Q 1 3#' M\n"
        "K1# M 3 V2 U+7 3 M\n"
        "P01 NI =A0 I. 3 <2 M _ 9 * JAT6 Z1 M\n"
        "R01 1\n";
    const json published = open(score);
    for (const json& diagnostic : published["diagnostics"]) {
        ASSERT_EQ(diagnostic["severity"], 2) << "the score compiles, with warnings at most: " << diagnostic;
    }
    struct Case {
        std::string needle;
        std::size_t offset;  // of the character pointed at, in the needle
        std::vector<std::string> says;
    };
    const std::vector<Case> cases = {
        {"=C0", 1, {"tempo of the part", "161 frames per tick", "85.6 beats per minute"}},
        {"Q 1", 2, {"**D4** (293.", "voice 1", "48 units"}},
        {"3#'", 2, {"**F#4**"}},
        {"M 3 V2", 2, {"**F#4**"}},         // the key signature of the bar line before
        {"+7 3", 3, {"**F#5**", "voice 2"}},  // an octave up in voice 2
        {"U+7", 0, {"by 7 scale steps up"}},
        {"K1#", 0, {"sharp: F", "from the next bar line"}},
        {"=A0", 0, {"134 frames per tick", "multiplier 4", "192 ticks", "51.4 beats per minute"}},
        {"I.", 1, {"36 units"}},
        {"I. 3", 3, {"**E4**"}},            // F sharp, 2 semitones down: the <2 after it counts
        {"9", 0, {"**fixed rate 9**"}},
        {"JAT6", 3, {"every 6 ticks"}},
        {"Z1", 0, {"Voices 1 and 3 sound on the left"}},
        {"M\n", 0, {"Bar 2 starts here"}},
        {"P01", 0, {"Opens part 01"}},
        {"R01", 2, {"Plays part 01 again"}},
        {"R01 1", 4, {"Never heard"}},       // after an R
    };
    for (const Case& c : cases) {
        const std::string text = hoverText(score, c.needle, c.offset);
        for (const std::string& said : c.says) {
            EXPECT_NE(text.find(said), std::string::npos) << c.needle << ": " << text;
        }
    }
    EXPECT_EQ(hoverText(score, " "), "");

    // The earlier tempo of a part gives way to its last.
    const std::string twoTempos = "=C0 Q 1 =A0 2\n";
    open(twoTempos);
    EXPECT_NE(hoverText(twoTempos, "=C0").find("the part plays at tempo 80"), std::string::npos);
}

TEST_F(LspTest, GoesFromAReplayToItsPart)
{
    initialize();
    const std::string score = "P01 Q 1 M\nP03 2 M\nR03 R01 R02\n";
    open(score);
    const json found = at("textDocument/definition", positionOf(score, "R03"))["result"];
    EXPECT_EQ(found["uri"], kUri);
    EXPECT_EQ(found["range"]["start"], positionOf(score, "P03"));
    EXPECT_EQ(found["range"]["end"]["character"], 3);
    EXPECT_EQ(at("textDocument/definition", positionOf(score, "R01"))["result"]["range"]["start"],
              positionOf(score, "P01"));
    EXPECT_TRUE(at("textDocument/definition", positionOf(score, "R02"))["result"].is_null());
    EXPECT_TRUE(at("textDocument/definition", positionOf(score, "Q"))["result"].is_null());
}

TEST_F(LspTest, ListsThePartsWithTheirBars)
{
    initialize();
    const std::string score = "/ title\nQ 1 2 M\nP01 3 4 M 5 M\nR01\n";
    open(score);
    const json symbols = request("textDocument/documentSymbol", {{"textDocument", {{"uri", kUri}}}})["result"];
    std::vector<std::string> names;
    for (const json& part : symbols) {
        std::string entry = part["name"].get<std::string>() + ":";
        for (const json& bar : part["children"]) {
            entry += " " + bar["name"].get<std::string>();
        }
        names.push_back(entry);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"opening part: bar 2", "part 01: bar 3 bar 4", "replay of part 01:"}));
    EXPECT_EQ(symbols[1]["selectionRange"]["start"], positionOf(score, "P01"));
    EXPECT_EQ(symbols[1]["children"][1]["selectionRange"]["start"], positionOf(score, "5 M", 2));
}

TEST_F(LspTest, MalformedInputGetsAnErrorAndTheServerGoesOn)
{
    initialize();
    struct Case {
        std::string name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"bad JSON", "Content-Length: 9\r\n\r\n{\"id\": 1,"},
        {"no Content-Length", "Content-Type: application/json\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"shutdown\"}"},
        {"huge length", "Content-Length: 99999999999999999999999\r\n\r\n{}"},
        {"length not a number", "Content-Length: ten\r\n\r\n"},
        {"header without colon", "Hello there\r\n\r\n"},
        {"endless header line", std::string(100000, 'x')},
    };
    for (const Case& c : cases) {
        sendRaw(server, c.bytes);
        const std::optional<json> reply = receive(server);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ((*reply)["error"]["code"], -32700) << c.name;
        EXPECT_TRUE((*reply)["id"].is_null()) << c.name;
        const json answer = request("textDocument/documentSymbol", {{"textDocument", {{"uri", "file:///none"}}}});
        EXPECT_EQ(answer["error"]["code"], -32602) << c.name << ": " << answer;
    }
}

TEST_F(LspTest, WrongRequestsGetTheProtocolsErrors)
{
    send(server, {{"jsonrpc", "2.0"}, {"id", "early"}, {"method", "textDocument/hover"}, {"params", json::object()}});
    EXPECT_EQ(replyTo("early")["error"]["code"], -32002);
    initialize();
    struct Case {
        json message;
        json id;
        int code;
    };
    const std::vector<Case> cases = {
        {{{"jsonrpc", "2.0"}, {"id", 41}, {"method", "textDocument/formatting"}}, 41, -32601},
        {{{"jsonrpc", "2.0"}, {"id", 42}, {"method", 5}}, 42, -32600},
        {{{"jsonrpc", "2.0"}, {"id", 43}}, 43, -32600},
        {{{"jsonrpc", "2.0"}, {"id", 44}, {"method", "textDocument/hover"}, {"params", {{"textDocument", {{"uri", kUri}}}}}},
         44, -32602},
        {json::array({1, 2}), nullptr, -32600},
        {{{"jsonrpc", "2.0"}, {"id", {{"an", "object"}}}, {"method", "shutdown"}}, nullptr, -32600},
    };
    open("Q 1\n");
    for (const Case& c : cases) {
        notify("$/unknownNotification", json::object());  // answered by nothing
        send(server, c.message);
        const json reply = replyTo(c.id);
        EXPECT_EQ(reply["error"]["code"], c.code) << c.message;
    }
}

}  // namespace

TEST_F(LspTest, ALongMixIsCheckedForAsLongAsAnEditWaitsAndSaysHowFar)
{
    initialize();
    // Three noise voices at full level wrap in every bar, and every replay
    // plays from a state of its own: hours of mix to measure frame by frame.
    std::string text = "JERACE1B400F =A0 P01 V3 YE LF W 1 V4 YE LF W 3 V5 YE LF W 5 M V3 H 1 M\n";
    for (int line = 0; line < 400; ++line) {
        text += "(R01)F\n";
    }
    const json published = open(text);
    const json* note = nullptr;
    for (const json& diagnostic : published["diagnostics"]) {
        if (diagnostic["severity"] == 3) {
            note = &diagnostic;
        }
    }
    ASSERT_NE(note, nullptr) << published;
    EXPECT_EQ((*note)["code"], "mix-wrap");
    const std::string message = (*note)["message"];
    const std::string words = "the mix was checked for wraps up to bar ";
    ASSERT_EQ(message.rfind(words, 0), 0u) << message;
    const int bar = std::stoi(message.substr(words.size()));
    EXPECT_GT(bar, 1);
    EXPECT_LT(bar, 400 * 15 * 2);
    // The wraps found before it are there, and the note comes after them.
    EXPECT_EQ(published["diagnostics"][0]["code"], "mix-wrap");
    EXPECT_EQ(published["diagnostics"][0]["severity"], 2);
    EXPECT_EQ(&published["diagnostics"].back(), note);
}
