// The language server as an editor meets it: the real cadenzor-lsp over its
// standard input and output, one JSON-RPC conversation per test.

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/lsp/LspConversation.h"

using nlohmann::json;

namespace {

// The tests create no such file: the score's text travels in didOpen and didChange, and the URI is
// just the name that requests and replies must agree on.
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

// Each test gets a fixture of its own, and with it a fresh server process. Requests block until
// their reply comes, while diagnostics arrive unasked and are picked out of the same stream by
// version. What one of these waits passes over is dropped, so a test has to read in the order the
// server writes.
class LspTest : public ::testing::Test {
protected:
    LspConversation server = startServer();
    // Set by a test that has already waited for the exit. Without it TearDown would wait again for
    // a process that is already reaped, use up the full five seconds and fail the test.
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
        // Diagnostics that come before the reply are lost to a later nextDiagnostics. The id is
        // compared as JSON, so a string or null id can be waited for as well as a number.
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

    int version = 0;  // of the document as last sent

    // The next diagnostics published for the document's current version (for
    // a closed one, those without a version).
    json nextDiagnostics()
    {
        // One version can be published twice, first without and then with the measured mix, so a
        // second call after one change gives the second set. A late set of an older version is
        // skipped, which lets a test edit again without reading everything that the last edit
        // brought.
        for (;;) {
            const std::optional<json> message = receive(server);
            if (!message) {
                ADD_FAILURE() << "no diagnostics published for version " << version;
                return json::object();
            }
            if (message->value("method", "") != "textDocument/publishDiagnostics") {
                continue;
            }
            const json& params = (*message)["params"];
            if (params.contains("version") && params["version"] != version) {
                continue;
            }
            return params;
        }
    }

    void change(json changes)
    {
        notify("textDocument/didChange",
               {{"textDocument", {{"uri", kUri}, {"version", ++version}}}, {"contentChanges", std::move(changes)}});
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
        // Tests open the same URI again without closing it. The raised version sets the new text's
        // diagnostics apart from those still on their way for the old text.
        notify("textDocument/didOpen",
               {{"textDocument", {{"uri", kUri}, {"languageId", "cadenzor"}, {"version", ++version}, {"text", text}}}});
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
    EXPECT_EQ(capabilities["textDocumentSync"]["change"], 2);  // incremental
    EXPECT_EQ(capabilities["hoverProvider"], true);
    EXPECT_EQ(capabilities["definitionProvider"], true);
    EXPECT_EQ(capabilities["documentSymbolProvider"], true);

    const json shutdown = request("shutdown");
    EXPECT_TRUE(shutdown.contains("result") && shutdown["result"].is_null()) << shutdown;
    // After shutdown a known method is refused as an invalid request, not as one with bad
    // parameters.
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
    // Waiting for the reply makes sure that the input is lost after initialize was handled.
    // TearDown knows nothing of this second server, so finish must reap it here.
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
    // The start is where the error shows, not where the command begins: in "W. 3" the W is 0, the
    // dot 1, and the error is at the space, 2. In the euro row M is 0, the sign 1, the space 2 and
    // V 3, so the refused 7 is at 4; the emoji takes 1 and 2 and moves it to 5.
    const std::vector<Case> cases = {
        {"Q 1 2 M\nW. 3\n", 6, 1, 2},
        {"Q 1 2 M\r\nW. 3\r\n", 6, 1, 2},        // CR LF ends a line for both
        {"Q 1 2\rW. 3\n", 6, 1, 2},              // a lone CR: one line to the compiler, two to the editor
        {"M\xE2\x82\xAC V7\n", 3, 0, 4},          // the euro sign is three bytes, one UTF-16 unit
        {"M\xF0\x9F\x8E\xB5 V7\n", 3, 0, 5},      // the note emoji is four bytes, two units
        {"Q 1 2 V", 2, 0, 7},                    // the text ends inside a command: just after it
        {"P01 Q1 M P01 2\n", 4, 0, 11},
        {"V1 Q1 ! 2\n", 2, 0, 6},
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
    // This is the first of the version's two sets. A mix-wrap warning would come with the second,
    // so the list compared below can be exact.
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
    // A change without a range replaces the whole text. W. is refused where W:. is accepted, so
    // the one error must give way to an empty list, and that list has to be published, since an
    // editor keeps its old marks until a new set comes.
    change({{{"text", "Q 1 W:. 2\n"}}});
    EXPECT_EQ(nextDiagnostics()["diagnostics"], json::array());
    change({{{"text", "Q 1 YF\n"}}});
    EXPECT_EQ(nextDiagnostics()["diagnostics"][0]["code"], 3);
    notify("textDocument/didClose", {{"textDocument", {{"uri", kUri}}}});
    version = -1;  // a closed document's diagnostics have no version
    const json closed = nextDiagnostics();
    EXPECT_FALSE(closed.contains("version"));
    EXPECT_EQ(closed["diagnostics"], json::array());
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
    // The tempo rows can be checked by hand. A quarter of 48 units lasts 48 x 2 x 161 = 15456
    // frames at =C0 and 48 x 4 x 134 = 25728 at =A0; at 85.6 and 51.4 beats per minute both come
    // to about 1.32 million frames a minute. The needles are picked for their first occurrence: "M
    // 3 V2" with offset 2 points at the 3 of the second line, not at the 3#' of the first.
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
    // Opened again because the hover is answered from the server's text; the string passed to
    // hoverText serves to find the position.
    open(twoTempos);
    EXPECT_NE(hoverText(twoTempos, "=C0").find("the part plays at tempo 80"), std::string::npos);
}

TEST_F(LspTest, GoesFromAReplayToItsPart)
{
    initialize();
    // P03 stands second but is replayed first, so a lookup by order instead of by id would go
    // wrong. R02 has no P02 to go to.
    const std::string score = "P01 Q 1 M\nP03 2 M\nR03 R01 R02\n";
    open(score);
    const json found = at("textDocument/definition", positionOf(score, "R03"))["result"];
    EXPECT_EQ(found["uri"], kUri);
    EXPECT_EQ(found["range"]["start"], positionOf(score, "P03"));
    EXPECT_EQ(found["range"]["end"]["character"], 3);
    EXPECT_EQ(at("textDocument/definition", positionOf(score, "R01"))["result"]["range"]["start"],
              positionOf(score, "P01"));
    // A replay of a part that does not exist, and a command that is no replay, give null and not
    // an error.
    EXPECT_TRUE(at("textDocument/definition", positionOf(score, "R02"))["result"].is_null());
    EXPECT_TRUE(at("textDocument/definition", positionOf(score, "Q"))["result"].is_null());
}

TEST_F(LspTest, ListsEveryBarUnderItsPartOnItsOwnNotes)
{
    initialize();
    struct Case {
        std::string score;
        std::vector<std::string> outline;
        std::vector<std::string> barsStartAt;  // the first notes of each bar, in order
    };
    const std::vector<Case> cases = {
        {"Q 1 M\nP01 2 M 3 M\nR01\n", {"opening part: bar 1", "part 01: bar 2 bar 3", "replay of part 01:"},
         {"Q 1", "2 M", "3 M"}},
        // Comments before the music, a last bar without its M.
        {"/ title\nQ 1 2 M\nP01 3 4 M 5\nR01\n", {"opening part: bar 1", "part 01: bar 2 bar 3", "replay of part 01:"},
         {"Q 1 2", "3 4", "5\n"}},
    };
    for (const Case& c : cases) {
        open(c.score);
        const json symbols = request("textDocument/documentSymbol", {{"textDocument", {{"uri", kUri}}}})["result"];
        std::vector<std::string> outline;
        std::vector<json> starts;
        for (const json& part : symbols) {
            std::string entry = part["name"].get<std::string>() + ":";
            for (const json& bar : part["children"]) {
                entry += " " + bar["name"].get<std::string>();
                starts.push_back(bar["selectionRange"]["start"]);
                EXPECT_GE(bar["range"]["start"], part["range"]["start"]) << bar;
            }
            outline.push_back(entry);
        }
        EXPECT_EQ(outline, c.outline) << c.score;
        ASSERT_EQ(starts.size(), c.barsStartAt.size()) << c.score;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            EXPECT_EQ(starts[i], positionOf(c.score, c.barsStartAt[i])) << c.score << " bar " << i;
        }
        EXPECT_EQ(symbols[1]["selectionRange"]["start"], positionOf(c.score, "P01"));
    }
    // With no music before P01 there is no opening part, so index 1 is now the replay instead of
    // P01.
    open("P01 1 M\nR01\n");
    const json symbols = request("textDocument/documentSymbol", {{"textDocument", {{"uri", kUri}}}})["result"];
    ASSERT_EQ(symbols.size(), 2u) << symbols;
    EXPECT_NE(symbols[1]["detail"].get<std::string>().find("plays part 01"), std::string::npos) << symbols[1];
}

TEST_F(LspTest, MalformedInputGetsAnErrorAndTheServerGoesOn)
{
    initialize();
    struct Case {
        std::string name;
        std::string bytes;
    };
    // These go out as raw bytes, since send would frame them correctly. The text {"id": 1, is
    // exactly nine bytes, so its frame is right and just its JSON is bad. In the second case the
    // body asks for shutdown: if the server obeyed it, the request that follows would get -32600
    // instead of -32602.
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
        // What a bad header leaves behind, such as {} or 100000 x without a line end, runs
        // straight into this request's frame. The answer shows that the server found the start of
        // the next message again.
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
    // A message whose id cannot be used, like the batch array or the one with an object as its id,
    // is answered with a null id. Where the id is usable it comes back, even when the method is
    // missing or is a number.
    const std::vector<Case> cases = {
        {{{"jsonrpc", "2.0"}, {"id", 41}, {"method", "textDocument/formatting"}}, 41, -32601},
        {{{"jsonrpc", "2.0"}, {"id", 42}, {"method", 5}}, 42, -32600},
        {{{"jsonrpc", "2.0"}, {"id", 43}}, 43, -32600},
        {{{"jsonrpc", "2.0"}, {"id", 44}, {"method", "textDocument/hover"}, {"params", {{"textDocument", {{"uri", kUri}}}}}},
         44, -32602},
        {json::array({1, 2}), nullptr, -32600},
        {{{"jsonrpc", "2.0"}, {"id", {{"an", "object"}}}, {"method", "shutdown"}}, nullptr, -32600},
    };
    // Without an open document, message 44 would get -32602 for that reason, and its missing
    // position would go untested.
    open("Q 1\n");
    for (const Case& c : cases) {
        notify("$/unknownNotification", json::object());  // answered by nothing
        send(server, c.message);
        const json reply = replyTo(c.id);
        EXPECT_EQ(reply["error"]["code"], c.code) << c.message;
    }
}

}  // namespace

namespace {

TEST_F(LspTest, DeeplyNestedJsonIsRefusedWithoutACrash)
{
    // Before initialize too: nothing of the message is walked before it is refused.
    const std::string deep(150000, '[');
    for (const std::string& body : {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)" + deep + "}",
                                    R"({"jsonrpc":"2.0","id":)" + deep + R"(,"method":"initialize"})"}) {
        // The brackets are never closed, so both bodies are bad JSON too, yet the code expected is
        // -32600 and not -32700: the refusal is for the depth. The id is null even for the first
        // body, where a plain 1 stands ahead of the nesting.
        sendRaw(server, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        const std::optional<json> reply = receive(server);
        ASSERT_TRUE(reply) << "the server did not answer";
        EXPECT_EQ((*reply)["error"]["code"], -32600);
        EXPECT_TRUE((*reply)["id"].is_null());
    }
    // Succeeds because neither body counted as an initialize; a second one would be refused.
    initialize();
}

TEST_F(LspTest, TakesChangesByRangeAndPublishesTheirVersion)
{
    initialize();
    open("Q 1 2\r\nW. 3\r\n");
    // "W. 3" becomes "W:. 3", then a note is added after it; CR LF lines counted as editors count them.
    change({{{"range", {{"start", {{"line", 1}, {"character", 1}}}, {"end", {{"line", 1}, {"character", 1}}}}},
             {"text", ":"}},
            {{"range", {{"start", {{"line", 1}, {"character", 5}}}, {"end", {{"line", 1}, {"character", 5}}}}},
             {"text", " \xE2\x82\xAC"}}});
    const json published = nextDiagnostics();
    EXPECT_EQ(published["version"], version);
    ASSERT_EQ(published["diagnostics"].size(), 1u) << published;
    // The euro sign: error 2 at character 6 of line 1, a one-unit range that ends before the line's CR.
    EXPECT_EQ(published["diagnostics"][0]["code"], 2);
    EXPECT_EQ(published["diagnostics"][0]["range"],
              json({{"start", {{"line", 1}, {"character", 6}}}, {"end", {{"line", 1}, {"character", 7}}}}));
    change({{{"range", {{"start", {{"line", 1}, {"character", 5}}}, {"end", {{"line", 1}, {"character", 7}}}}},
             {"text", ""}}});
    EXPECT_EQ(nextDiagnostics()["diagnostics"], json::array());
}

// Thirty changes written at once, behind a change that takes the server a
// while: the later ones are merged and analysed once, a request cancelled
// before it runs is not run, and what it answers meanwhile is answered at once.
TEST_F(LspTest, MergesPendingChangesAndHonoursCancellation)
{
    initialize();
    open("Q 1\n");
    std::string large;
    for (int line = 0; line < 4000; ++line) {
        large += "V1 Q 1 2 3 4 V2 H 5 6 M\n";
    }
    std::string bytes;
    const auto frame = [&](const json& message) {
        const std::string body = message.dump();
        bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // Versions run from 1 for the open through 2 for the large text to 32 for the last of the
    // thirty.
    const auto changeTo = [&](const std::string& text) {
        frame({{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"},
               {"params", {{"textDocument", {{"uri", kUri}, {"version", ++version}}},
                           {"contentChanges", {{{"text", text}}}}}}});
    };
    const json hoverParams = {{"textDocument", {{"uri", kUri}}}, {"position", {{"line", 0}, {"character", 5}}}};
    // The order matters: hover 100 stands before the thirty changes and must still get a result,
    // 101 is followed by its own cancellation, and 102 comes after the last change.
    changeTo(large);
    frame({{"jsonrpc", "2.0"}, {"id", 100}, {"method", "textDocument/hover"}, {"params", hoverParams}});
    frame({{"jsonrpc", "2.0"}, {"id", 101}, {"method", "textDocument/hover"}, {"params", hoverParams}});
    frame({{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", 101}}}});
    for (int i = 0; i < 30; ++i) {
        changeTo(large + "Q " + std::to_string(i % 7 + 1) + "\n");
    }
    frame({{"jsonrpc", "2.0"}, {"id", 102}, {"method", "textDocument/hover"}, {"params", hoverParams}});
    // One call sends the lot, because waiting for an answer in between would give the server time
    // to publish each version.
    sendRaw(server, bytes);

    std::vector<json> publishedVersions;
    std::map<int, json> replies;
    // Replies are kept by id, as a cancelled request may be answered ahead of an earlier one.
    // Publishes are read until version 32 is out; a server that stops short of it ends in the
    // ASSERT when receive times out.
    while (replies.size() < 3 || publishedVersions.empty() || publishedVersions.back() != version) {
        const std::optional<json> message = receive(server);
        ASSERT_TRUE(message) << "replies: " << replies.size();
        if (message->value("method", "") == "textDocument/publishDiagnostics") {
            publishedVersions.push_back((*message)["params"]["version"]);
        } else if (message->contains("id")) {
            replies[(*message)["id"].get<int>()] = *message;
        }
    }
    EXPECT_TRUE(replies[100].contains("result"));
    EXPECT_EQ(replies[101]["error"]["code"], -32800);
    EXPECT_NE(replies[102]["result"]["contents"]["value"].get<std::string>().find("**D4**"), std::string::npos);
    // Each publish names a version, in order, and most of the thirty never had diagnostics of their own.
    EXPECT_TRUE(std::is_sorted(publishedVersions.begin(), publishedVersions.end())) << json(publishedVersions);
    // Thirty-two versions, six publishes at most: this is what fails if each change is analysed on
    // its own.
    EXPECT_LE(publishedVersions.size(), 6u) << json(publishedVersions);
}

TEST_F(LspTest, SmallerProtocolFaults)
{
    initialize();
    struct Case {
        std::string name;
        json message;
        int code;
    };
    const json unopened = {{"textDocument", {{"uri", "file:///never-opened.cdz"}}},
                           {"position", {{"line", 0}, {"character", 0}}}};
    notify("textDocument/didChange", {{"textDocument", {{"uri", "file:///never-opened.cdz"}, {"version", 2}}},
                                      {"contentChanges", {{{"text", "Q 1\n"}}}}});
    // The two refused shutdowns must also have no effect, or the hover in the last row would get
    // -32600 from a server that is shutting down. An id may repeat the one that initialize used,
    // as that reply is already read.
    const std::vector<Case> cases = {
        {"a second initialize", {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", json::object()}}, -32600},
        {"JSON-RPC 1.0", {{"jsonrpc", "1.0"}, {"id", 2}, {"method", "shutdown"}}, -32600},
        {"no jsonrpc", {{"id", 3}, {"method", "shutdown"}}, -32600},
        {"a change does not open a document",
         {{"jsonrpc", "2.0"}, {"id", 4}, {"method", "textDocument/hover"}, {"params", unopened}}, -32602},
    };
    for (const Case& c : cases) {
        send(server, c.message);
        EXPECT_EQ(replyTo(c.message["id"])["error"]["code"], c.code) << c.name;
    }
    const std::string score = "Q 1 2 M\n";
    open(score);
    // Negative numbers are no position at all and are refused. The ones in the next loop are
    // merely past the end, though too large for a signed 32-bit integer, and get null.
    for (const json& position : {json{{"line", -1}, {"character", 0}}, json{{"line", 0}, {"character", -3}}}) {
        EXPECT_EQ(at("textDocument/hover", position)["error"]["code"], -32602) << position;
    }
    for (const json& position : {json{{"line", 0}, {"character", 99999999999LL}}, json{{"line", 4000000000LL}, {"character", 0}}}) {
        EXPECT_TRUE(at("textDocument/hover", position)["result"].is_null()) << position;
    }
}

TEST_F(LspTest, GivesWhatCheckGivesNotesAndWarningsBeforeAnError)
{
    initialize();
    struct Case {
        std::string score;
        std::vector<std::string> codes;  // in order
        std::string note;                // the related information of the error
        json notePosition;
    };
    // In "Q 1 M/ the end" the slash at 5 touches the M, so it is passed over as the bar's word and
    // does not begin a comment; what follows is then read as music and fails. The warning for the
    // word comes first, the error last, and the error's note points back to character 5.
    const std::vector<Case> cases = {
        {"Q 5 # 1\n", {"2"}, "note: an accidental follows its note directly", {{"line", 0}, {"character", 4}}},
        {"Q 1 M/ the end\n", {"bar-word", "3"}, "note: the M before it passes over its word",
         {{"line", 0}, {"character", 5}}},
    };
    for (const Case& c : cases) {
        const json found = open(c.score)["diagnostics"];
        std::vector<std::string> codes;
        for (const json& diagnostic : found) {
            codes.push_back(diagnostic["code"].is_string() ? diagnostic["code"].get<std::string>()
                                                           : std::to_string(diagnostic["code"].get<int>()));
        }
        EXPECT_EQ(codes, c.codes) << c.score;
        const json& error = found.back();
        ASSERT_TRUE(error.contains("relatedInformation")) << error;
        EXPECT_EQ(error["relatedInformation"][0]["message"].get<std::string>().rfind(c.note, 0), 0u) << error;
        EXPECT_EQ(error["relatedInformation"][0]["location"]["range"]["start"], c.notePosition);
        EXPECT_EQ(error["relatedInformation"][0]["location"]["uri"], kUri);
    }
}

TEST_F(LspTest, TheMixIsMeasuredApartAndPublishedSecond)
{
    initialize();
    const std::string right = "V3 YE Q 1 V4 YE Q 3 V5 YE Q 5 ";
    const std::string score = "JERACE1B400F " + right + "M " + right + "M\n";
    const auto names = [](const json& published) {
        std::vector<std::string> found;
        for (const json& diagnostic : published["diagnostics"]) {
            found.push_back(diagnostic["code"]);
        }
        return found;
    };
    const json first = open(score);
    const json complete = nextDiagnostics();  // the same version's second publish
    EXPECT_EQ(complete["version"], first["version"]);
    const std::vector<std::string> fast = names(first);
    // The second set repeats the first and adds the one mix warning. It has to be complete,
    // because a publish replaces what the editor had for that document.
    const std::vector<std::string> all = names(complete);
    EXPECT_EQ(std::count(fast.begin(), fast.end(), "mix-wrap"), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), "mix-wrap"), 1) << complete;
    EXPECT_EQ(all.size(), fast.size() + 1);
}

}  // namespace

namespace {

// The program run with `argument`, its standard input a pipe that stays open
// and empty, its output to `output`: the exit code, or -1 when it is still
// running after five seconds (it waits on its input).
int runWithArgument(const char* argument, const char* output, std::string& printed)
{
    // Results below zero are not exit codes: -1 is still running, -2 is no pipe, -3 is an end by a
    // signal. A failed exec shows as 127.
    int input[2];
    if (pipe(input) != 0) {
        return -2;
    }
    const std::string captured = ::testing::TempDir() + "lsp-option-output-" + std::to_string(getpid());
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], 0);
        const int out = open(output != nullptr ? output : captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        execl(CADENZOR_LSP_BINARY, CADENZOR_LSP_BINARY, argument, static_cast<char*>(nullptr));
        // _exit ends the forked copy at once; a return from here would carry on running the tests
        // in the child.
        _exit(127);
    }
    close(input[0]);
    int status = 0;
    int code = -1;
    for (int waited = 0; waited < 500; ++waited) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -3;
            break;
        }
        usleep(10000);
    }
    if (code == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(input[1]);
    std::ifstream read(captured);
    printed.assign(std::istreambuf_iterator<char>(read), {});
    std::remove(captured.c_str());
    return code;
}

TEST(LspOptions, HelpAndVersionPrintWithoutReadingInput)
{
    std::string printed;
    EXPECT_EQ(runWithArgument("--version", nullptr, printed), 0);
    EXPECT_EQ(printed.rfind("cadenzor-lsp ", 0), 0u) << printed;
    EXPECT_EQ(runWithArgument("--help", nullptr, printed), 0);
    EXPECT_NE(printed.find("--stdio"), std::string::npos) << printed;
    EXPECT_EQ(runWithArgument("--bogus", nullptr, printed), 1);
    // A write that fails is a failure.
    EXPECT_EQ(runWithArgument("--version", "/dev/full", printed), 1);
    EXPECT_EQ(runWithArgument("--help", "/dev/full", printed), 1);
    // --stdio serves: it waits on its input.
    EXPECT_EQ(runWithArgument("--stdio", nullptr, printed), -1);
}

}  // namespace

namespace {

// The text after one TextEdit, in an ASCII score of LF lines.
std::string applyEdit(const std::string& text, const json& edit)
{
    const auto offset = [&](const json& position) {
        std::size_t at = 0;
        // Steps over one line end for each line. The line asked for must exist, since a find that
        // fails gives npos, and adding 1 to that starts over from the top.
        for (int line = 0; line < position["line"].get<int>(); ++line) {
            at = text.find('\n', at) + 1;
        }
        return at + position["character"].get<std::size_t>();
    };
    // Both ends are found in the text as it was before the edit. The end is exclusive, so equal
    // ends insert and an empty newText deletes.
    const std::size_t start = offset(edit["range"]["start"]);
    return text.substr(0, start) + edit["newText"].get<std::string>() + text.substr(offset(edit["range"]["end"]));
}

TEST_F(LspTest, FollowsAPartIdThroughItsReplays)
{
    initialize();
    const std::string score = "P01 Q 1 M\nP02 2 M\nR01 R02 R01\n";
    open(score);
    // The offset of 1 puts the cursor on the 0 of the first R01, so the server must accept a place
    // inside the command.
    const json params = {{"textDocument", {{"uri", kUri}}}, {"position", positionOf(score, "R01", 1)}};
    json withContext = params;
    withContext["context"] = {{"includeDeclaration", true}};
    const json found = request("textDocument/references", withContext)["result"];
    ASSERT_EQ(found.size(), 3u) << found;
    EXPECT_EQ(found[0]["range"]["start"], positionOf(score, "P01"));
    EXPECT_EQ(found[2]["range"]["start"], json({{"line", 2}, {"character", 8}}));
    withContext["context"]["includeDeclaration"] = false;
    EXPECT_EQ(request("textDocument/references", withContext)["result"].size(), 2u);

    const json highlights = request("textDocument/documentHighlight", params)["result"];
    ASSERT_EQ(highlights.size(), 3u);
    EXPECT_EQ(highlights[0]["kind"], 3);  // the P is where the id is given
    EXPECT_EQ(highlights[1]["kind"], 2);

    EXPECT_EQ(request("textDocument/prepareRename", params)["result"]["placeholder"], "01");
    json renaming = params;
    renaming["newName"] = "3A";
    const json edits = request("textDocument/rename", renaming)["result"]["changes"][kUri];
    std::string renamed = score;
    // Goes from the last edit to the first, so that a replacement does not move the places of the
    // edits still to come. This relies on the server listing them in order of place.
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
        renamed = applyEdit(renamed, *edit);
    }
    EXPECT_EQ(renamed, "P3A Q 1 M\nP02 2 M\nR3A R02 R3A\n");
    // An id is two characters, and not just any two: GG is refused where 3A was taken, and so is
    // 00. The other two are too short and too long.
    for (const char* bad : {"GG", "1", "00", "123"}) {
        renaming["newName"] = bad;
        EXPECT_EQ(request("textDocument/rename", renaming)["error"]["code"], -32602) << bad;
    }
    EXPECT_TRUE(at("textDocument/prepareRename", positionOf(score, "Q 1"))["result"].is_null());
}

TEST_F(LspTest, FoldsPartsAndRepeatsColoursTokensAndNumbersBars)
{
    initialize();
    const std::string score = "Q 1 M\nP01 (\n2 M\n)1 3 M\n/ end\nR01\n";
    open(score);
    const json document = {{"textDocument", {{"uri", kUri}}}};
    std::vector<std::pair<int, int>> folds;
    const json foldReply = request("textDocument/foldingRange", document);
    for (const json& fold : foldReply["result"]) {
        folds.emplace_back(fold["startLine"], fold["endLine"]);
    }
    std::sort(folds.begin(), folds.end());
    EXPECT_EQ(folds, (std::vector<std::pair<int, int>>{{1, 3}, {1, 3}}));  // the part P01 and its repeat

    // Relative groups of five: line, start, length, type, modifiers.
    const json data = request("textDocument/semanticTokens/full", document)["result"]["data"];
    ASSERT_EQ(data.size() % 5, 0u);
    ASSERT_GE(data.size(), 15u);
    // Each start is counted from the token before it on the same line: Q at 0, the 1 at 0 + 2, the
    // M at 2 + 2 = 4.
    EXPECT_EQ(std::vector<int>(data.begin(), data.begin() + 15),
              (std::vector<int>{0, 0, 1, 5, 0, 0, 2, 1, 2, 0, 0, 2, 1, 3, 0}));  // Q, 1, M

    const json hints = request("textDocument/inlayHint",
                               {{"textDocument", {{"uri", kUri}}},
                                {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 9}, {"character", 0}}}}}})["result"];
    std::vector<std::string> labels;
    for (const json& hint : hints) {
        labels.push_back(hint["label"]);
    }
    // The bar after each M, numbered over the playback: the repeat's M counts on its first pass.
    EXPECT_EQ(labels, (std::vector<std::string>{"2", "3", "5"}));
    EXPECT_EQ(hints[0]["position"], json({{"line", 0}, {"character", 5}}));

    // On request, the pitch each note sounds at, before it.
    notify("workspace/didChangeConfiguration", {{"settings", {{"cadenzor", {{"pitchHints", true}}}}}});
    const json withPitches = request("textDocument/inlayHint",
                                     {{"textDocument", {{"uri", kUri}}},
                                      {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 9}, {"character", 0}}}}}})["result"];
    // The same bar numbers are expected, now mixed with pitches in order of place. The notes 1, 2
    // and 3 have no accidental or key signature, so they are D4, E4 and F4. A pitch hint stands at
    // the start of its note, where a bar number stands after its M.
    labels.clear();
    for (const json& hint : withPitches) {
        labels.push_back(hint["label"]);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"D4", "2", "E4", "3", "F4", "5"}));
    EXPECT_EQ(withPitches[0]["position"], json({{"line", 0}, {"character", 2}}));
}

TEST_F(LspTest, CompletesCommandsInstrumentsAndPartIds)
{
    initialize();
    const std::string score = "P01 Q 1 M\nP02 V2 Y";
    open(score);
    const auto labels = [&](const json& position) {
        std::vector<std::string> found;
        const json reply = at("textDocument/completion", position);
        for (const json& item : reply["result"]) {
            found.push_back(item["label"]);
        }
        return found;
    };
    EXPECT_EQ(labels({{"line", 1}, {"character", 8}}), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    open("P01 Q 1 M\nP02 2 M\nR");
    EXPECT_EQ(labels({{"line", 2}, {"character", 1}}), (std::vector<std::string>{"01", "02"}));
    const std::vector<std::string> commands = labels({{"line", 0}, {"character", 0}});
    EXPECT_NE(std::find(commands.begin(), commands.end(), "K"), commands.end());
    open("JA");
    const json signature = at("textDocument/signatureHelp", {{"line", 0}, {"character", 2}})["result"];
    EXPECT_EQ(signature["signatures"].size(), 3u) << signature;
}

TEST_F(LspTest, QuickFixesMendWhatTheyName)
{
    initialize();
    struct Case {
        std::string score;
        std::string diagnostic;  // its code
        std::string mended;
    };
    // Row by row, the edit removes a space, adds one, puts Z1 in front, closes the open
    // parenthesis at the end, and deletes the notes between a replay and the next part.
    const std::vector<Case> cases = {
        {"Q 5 # 1\n", "2", "Q 5# 1\n"},
        {"Z1 Q 1 M/ end\n", "bar-word", "Z1 Q 1 M / end\n"},
        {"Q 1 2 V2 Q 3 4 M\n", "one-side", "Z1 Q 1 2 V2 Q 3 4 M\n"},
        {"Z1 ( Q 1 2 V2 Q 3 4 M\n", "repeat", "Z1 ( Q 1 2 V2 Q 3 4 M\n)1\n"},
        {"Z1 P01 Q 1 2 V2 Q 3 4 M R01 5 6\nP02 V2 Q 3 4 V1 Q 1 2 M\n", "unplayed-notes",
         "Z1 P01 Q 1 2 V2 Q 3 4 M R01 P02 V2 Q 3 4 V1 Q 1 2 M\n"},
    };
    for (const Case& c : cases) {
        const json found = open(c.score)["diagnostics"];
        const auto diagnostic = std::find_if(found.begin(), found.end(), [&](const json& d) {
            return (d["code"].is_string() ? d["code"].get<std::string>() : std::to_string(d["code"].get<int>())) ==
                   c.diagnostic;
        });
        ASSERT_NE(diagnostic, found.end()) << c.score << found;
        // The diagnostic goes back as the server gave it, the way an editor sends the one under
        // the cursor. Other actions may be offered as well, so the fix is looked up by its kind
        // and by the code it names.
        const json actions = request("textDocument/codeAction",
                                     {{"textDocument", {{"uri", kUri}}},
                                      {"range", (*diagnostic)["range"]},
                                      {"context", {{"diagnostics", json::array({*diagnostic})}}}})["result"];
        const auto fix = std::find_if(actions.begin(), actions.end(), [&](const json& action) {
            return action.value("kind", "") == "quickfix" && action["diagnostics"][0]["code"] == (*diagnostic)["code"];
        });
        ASSERT_NE(fix, actions.end()) << c.score << actions;
        const json edits = (*fix)["edit"]["changes"][kUri];
        ASSERT_EQ(edits.size(), 1u);
        EXPECT_EQ(applyEdit(c.score, edits[0]), c.mended) << c.score;
        // Mended, the score no longer has that diagnostic.
        const json mended = open(c.mended);
        for (const json& left : mended["diagnostics"]) {
            EXPECT_NE(left["code"], (*diagnostic)["code"]) << c.mended;
        }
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
    open(text);
    // receive gives up after five seconds without a message, so this set must come long before the
    // mix could be measured to its end.
    const json published = nextDiagnostics();  // the second publish, with the mix
    // Points into `published`, which outlives it. The last check compares addresses, so the note
    // has to be that very last element and not just one like it.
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
    // stoi stops at the first character after the digits. The bar must lie past the first and
    // below 400 x 15 x 2 = 12000, so a check that gave up at once fails.
    const int bar = std::stoi(message.substr(words.size()));
    EXPECT_GT(bar, 1);
    EXPECT_LT(bar, 400 * 15 * 2);
    // The wraps found before it are there, and the note comes after them.
    EXPECT_EQ(published["diagnostics"][0]["code"], "mix-wrap");
    EXPECT_EQ(published["diagnostics"][0]["severity"], 2);
    EXPECT_EQ(&published["diagnostics"].back(), note);
}

namespace {

TEST_F(LspTest, TheClientsConfigurationChoosesTheWarnings)
{
    // The fixture's initialize() is not used, because the options travel in the request itself.
    const json reply = request("initialize", {{"processId", nullptr}, {"capabilities", json::object()},
                                              {"initializationOptions", {{"cadenzor", {{"disabledWarnings", {"one-side"}}}}}}});
    ASSERT_TRUE(reply.contains("result"));
    const std::string score = "Q 1 2 V2 Q 1 M\n";  // one-side and uneven-bar
    const auto codes = [](const json& published) {
        std::vector<std::string> found;
        for (const json& diagnostic : published["diagnostics"]) {
            found.push_back(diagnostic["code"]);
        }
        return found;
    };
    // Each set comes twice, the second with the mix measured (and nothing more here).
    EXPECT_EQ(codes(open(score)), std::vector<std::string>{"uneven-bar"});
    // The version stays the same through all that follows, so nextDiagnostics cannot tell one
    // configuration's set from another's. The reads must match the publishes one for one: two for
    // the opening, one with warnings off, two again at the end.
    EXPECT_EQ(codes(nextDiagnostics()), std::vector<std::string>{"uneven-bar"});
    // A new configuration publishes the open score's diagnostics again under it.
    notify("workspace/didChangeConfiguration", {{"settings", {{"cadenzor", {{"warnings", false}}}}}});
    EXPECT_EQ(codes(nextDiagnostics()), std::vector<std::string>{});
    // Empty settings bring one-side back too: a new configuration replaces the one before it,
    // startup options included, and does not add to it.
    notify("workspace/didChangeConfiguration", {{"settings", {{"cadenzor", json::object()}}}});
    EXPECT_EQ(codes(nextDiagnostics()), (std::vector<std::string>{"one-side", "uneven-bar"}));
    EXPECT_EQ(codes(nextDiagnostics()), (std::vector<std::string>{"one-side", "uneven-bar"}));
}

}  // namespace

namespace {

TEST_F(LspTest, HoverShowsControlCharactersOfTheScoreAsSpaces)
{
    initialize();
    // A bar word that holds a C1 control (in UTF-8, as the protocol carries text) or a C0 control.
    for (const std::string& word : {std::string("\xC2\x9B") + "x", std::string("\x01") + "x"}) {
        const std::string score = "Q 1 M" + word + " 2\n";
        open(score);
        const std::string text = hoverText(score, "M");
        // The control becomes a space and the x is shown as X. U+009B is the bytes C2 9B in UTF-8,
        // so looking for the single byte 9B finds it if it got through.
        EXPECT_NE(text.find("**`M X`**"), std::string::npos) << text;
        for (const char control : {'\x9B', '\x01'}) {
            EXPECT_EQ(text.find(control), std::string::npos) << text;
        }
    }
}

}  // namespace
