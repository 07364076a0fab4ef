// How soon the language server answers an editor on a large score: the real
// cadenzor-lsp over pipes, timed from the write of a message to the read of
// its answer. Diagnostics are timed from a one-character change to the first
// diagnostics of that version, and to the last (the mix's wraps included).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "testkit/PipedProgram.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

const std::string kUri = "file:///bench/large.cdz";

// `lines` lines of two voices, a bar each, in parts of 40 bars. The note
// changed by the benchmark stands on the middle line, at character 6. A
// `loud` score adds three loud noise voices on the right, whose mix wraps, so
// that the check of the mix has to measure every bar.
std::string largeScore(int lines, bool loud)
{
    std::string text = loud ? "JERACE1B400F\n" : "";
    int part = 0;
    for (int line = 0; line < lines; ++line) {
        if (line % 40 == 0 && line + 1 < lines) {
            ++part;
            char id[8];
            std::snprintf(id, sizeof id, "P%02X", part % 255 + 1);
            text += part <= 255 ? std::string(id) + "\n" : "P\n";
            ++line;
        }
        const int a = 1 + line % 7;
        const int b = 1 + (line * 3) % 7;
        text += "V1 Q " + std::to_string(a) + " " + std::to_string(b) + " 3 4 V2 H " + std::to_string(1 + (a + 3) % 7) +
                (loud ? " 5 V3 YE W 1 V4 YE W 3 V5 YE W 5 M\n" : " 5 M\n");
    }
    return text;
}

struct Server {
    pid_t pid = -1;
    int toServer = -1;
    int fromServer = -1;
    std::string received;
    int lastId = 0;

    Server()
    {
        // CADENZOR_LSP names another build of the server, to compare two.
        const char* program = std::getenv("CADENZOR_LSP") ? std::getenv("CADENZOR_LSP") : CADENZOR_LSP_BINARY;
        const PipedProgram server = startPiped(program);
        if (server.pid < 0) {
            throw std::runtime_error("cannot start the server");
        }
        pid = server.pid;
        toServer = server.toProgram;
        fromServer = server.fromProgram;
    }
    ~Server()
    {
        close(toServer);
        close(fromServer);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void send(const json& message)
    {
        const std::string body = message.dump();
        const std::string bytes = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = write(toServer, bytes.data() + sent, bytes.size() - sent);
            if (n <= 0) {
                throw std::runtime_error("the server stopped reading");
            }
            sent += static_cast<std::size_t>(n);
        }
    }

    // The next message's body, unparsed.
    std::string receiveBody()
    {
        for (;;) {
            const std::size_t headerEnd = received.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                const std::size_t length = std::stoul(received.substr(16, headerEnd - 16));
                if (received.size() >= headerEnd + 4 + length) {
                    std::string body = received.substr(headerEnd + 4, length);
                    received.erase(0, headerEnd + 4 + length);
                    return body;
                }
            }
            char chunk[1 << 16];
            const ssize_t n = read(fromServer, chunk, sizeof chunk);
            if (n <= 0) {
                throw std::runtime_error("the server's output ended");
            }
            received.append(chunk, static_cast<std::size_t>(n));
        }
    }

    json receive() { return json::parse(receiveBody()); }

    // The reply, taken by its opening: the server writes the members of an
    // object in order of name, so a reply starts with its id. A large reply is
    // left unparsed, as the time is the server's and not the client's parse.
    std::string request(const std::string& method, json params)
    {
        const int id = ++lastId;
        send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
        const std::string opening = "{\"id\":" + std::to_string(id) + ",";
        for (;;) {
            std::string body = receiveBody();
            if (body.compare(0, opening.size(), opening) == 0) {
                return body;
            }
        }
    }

    void notify(const std::string& method, json params)
    {
        send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
    }
};

// Whether the server publishes a second, complete set of diagnostics after
// the first (it says so in its capabilities), and takes changes by range.
struct Session {
    Server server;
    std::string text;
    int version = 1;
    bool incremental = false;
    bool twoPublishes = false;

    explicit Session(int lines, bool loud = false) : text(largeScore(lines, loud))
    {
        const json reply =
            json::parse(server.request("initialize", {{"processId", nullptr}, {"capabilities", json::object()}}));
        const json& capabilities = reply["result"]["capabilities"];
        const json& sync = capabilities["textDocumentSync"];
        incremental = sync.is_object() && sync.value("change", 1) == 2;
        twoPublishes = capabilities.contains("experimental") &&
                       capabilities["experimental"].value("mixCheckPublishedApart", false);
        server.notify("initialized", json::object());
        server.notify("textDocument/didOpen", {{"textDocument",
                                                {{"uri", kUri}, {"languageId", "cadenzor"}, {"version", version},
                                                 {"text", text}}}});
        awaitDiagnostics(true);
    }

    // The diagnostics of the current version: the first published, or when
    // `complete` the second, which holds the wraps of the mix.
    void awaitDiagnostics(bool complete)
    {
        int seen = 0;
        for (;;) {
            const json message = server.receive();
            if (message.value("method", "") != "textDocument/publishDiagnostics") {
                continue;
            }
            const json& params = message["params"];
            if (params.contains("version") && params["version"] != version) {
                continue;
            }
            ++seen;
            if (!complete || !twoPublishes || seen == 2) {
                return;
            }
        }
    }

    // The start of the first line of notes past the middle of the score.
    std::size_t middleLine() const { return text.find("\nV1 Q ", text.size() / 2) + 1; }

    void changeOneCharacter()
    {
        const std::size_t middle = middleLine();
        const std::size_t at = middle + 5;
        const char replacement = text[at] == '7' ? '1' : static_cast<char>(text[at] + 1);
        text[at] = replacement;
        const std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(middle), '\n'));
        ++version;
        json change = incremental
                          ? json{{"range", {{"start", {{"line", line}, {"character", 5}}},
                                            {"end", {{"line", line}, {"character", 6}}}}},
                                 {"text", std::string(1, replacement)}}
                          : json{{"text", text}};
        server.notify("textDocument/didChange",
                      {{"textDocument", {{"uri", kUri}, {"version", version}}}, {"contentChanges", json::array({change})}});
    }

    json middlePosition() const
    {
        const std::size_t middle = middleLine();
        return {{"line", std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(middle), '\n')},
                {"character", 7}};
    }
};

template <class Step>
void timeSteps(benchmark::State& state, Session& session, Step step)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        step(session);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["lines"] = static_cast<double>(state.range(0));
}

void BM_DiagnosticsAfterOneCharacter(benchmark::State& state)
{
    Session session(static_cast<int>(state.range(0)));
    timeSteps(state, session, [](Session& s) {
        s.changeOneCharacter();
        s.awaitDiagnostics(false);
    });
}

void BM_CompleteDiagnosticsAfterOneCharacter(benchmark::State& state)
{
    Session session(static_cast<int>(state.range(0)));
    timeSteps(state, session, [](Session& s) {
        s.changeOneCharacter();
        s.awaitDiagnostics(true);
    });
}

void BM_CompleteDiagnosticsOnALoudScore(benchmark::State& state)
{
    Session session(static_cast<int>(state.range(0)), true);
    timeSteps(state, session, [](Session& s) {
        s.changeOneCharacter();
        s.awaitDiagnostics(true);
    });
}

void BM_DocumentSymbol(benchmark::State& state)
{
    Session session(static_cast<int>(state.range(0)));
    timeSteps(state, session, [](Session& s) {
        benchmark::DoNotOptimize(s.server.request("textDocument/documentSymbol", {{"textDocument", {{"uri", kUri}}}}));
    });
}

void BM_Hover(benchmark::State& state)
{
    Session session(static_cast<int>(state.range(0)));
    const json position = session.middlePosition();
    timeSteps(state, session, [&](Session& s) {
        benchmark::DoNotOptimize(
            s.server.request("textDocument/hover", {{"textDocument", {{"uri", kUri}}}, {"position", position}}));
    });
}

// A hover sent right after a one-character change, as when the mouse rests
// while typing: it waits for nothing that the change started.
void BM_HoverAfterOneCharacter(benchmark::State& state)
{
    Session session(static_cast<int>(state.range(0)));
    const json position = session.middlePosition();
    timeSteps(state, session, [&](Session& s) {
        s.changeOneCharacter();
        benchmark::DoNotOptimize(
            s.server.request("textDocument/hover", {{"textDocument", {{"uri", kUri}}}, {"position", position}}));
    });
}

// Thirty one-character changes typed faster than the server analyses: from
// the first change to the diagnostics of the last.
void BM_ThirtyQuickChanges(benchmark::State& state)
{
    Session session(static_cast<int>(state.range(0)));
    timeSteps(state, session, [](Session& s) {
        for (int i = 0; i < 30; ++i) {
            s.changeOneCharacter();
        }
        s.awaitDiagnostics(false);
    });
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(2500)->Arg(10000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

}  // namespace

BENCHMARK(BM_DiagnosticsAfterOneCharacter)->Apply(sizes);
BENCHMARK(BM_CompleteDiagnosticsAfterOneCharacter)->Apply(sizes);
BENCHMARK(BM_CompleteDiagnosticsOnALoudScore)->Apply(sizes);
BENCHMARK(BM_DocumentSymbol)->Apply(sizes);
BENCHMARK(BM_Hover)->Apply(sizes);
BENCHMARK(BM_HoverAfterOneCharacter)->Apply(sizes);
BENCHMARK(BM_ThirtyQuickChanges)->Apply(sizes);
