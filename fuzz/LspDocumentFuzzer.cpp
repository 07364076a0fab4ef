// Every request of the language server on an arbitrary document: the first
// bytes choose the places asked about and a change by range, the rest is the
// document. Any answer is fine; a crash, a sanitizer report or an exception
// out of the server is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/MixCheck.h"
#include "lsp/Server.h"

using nlohmann::json;

namespace {

constexpr std::size_t kPlaces = 4;
const std::string kUri = "file:///fuzz.cdz";

std::string frameless(const json& message)
{
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

json request(int id, const std::string& method, json params)
{
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 2 * kPlaces) {
        return 0;
    }
    std::vector<json> positions;
    for (std::size_t i = 0; i < kPlaces; ++i) {
        positions.push_back({{"line", data[2 * i] % 16}, {"character", data[2 * i + 1] % 64}});
    }
    const std::string document(reinterpret_cast<const char*>(data) + 2 * kPlaces, size - 2 * kPlaces);

    ServerState state;
    handleBody(state, frameless(request(1, "initialize", json::object())));
    handleBody(state, frameless({{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
                                 {"params", {{"textDocument", {{"uri", kUri}, {"version", 1}, {"text", document}}}}}}));
    const json textDocument = {{"uri", kUri}};
    int id = 2;
    for (int round = 0; round < 2; ++round) {
        std::vector<std::string> bodies;
        for (const char* method : {"textDocument/documentSymbol", "textDocument/foldingRange",
                                   "textDocument/semanticTokens/full"}) {
            bodies.push_back(frameless(request(id++, method, {{"textDocument", textDocument}})));
        }
        for (const json& position : positions) {
            for (const char* method : {"textDocument/hover", "textDocument/definition", "textDocument/references",
                                       "textDocument/documentHighlight", "textDocument/prepareRename",
                                       "textDocument/completion", "textDocument/signatureHelp"}) {
                bodies.push_back(
                    frameless(request(id++, method, {{"textDocument", textDocument}, {"position", position}})));
            }
            bodies.push_back(frameless(request(id++, "textDocument/rename",
                                               {{"textDocument", textDocument}, {"position", position}, {"newName", "07"}})));
        }
        const json range = {{"start", positions[0]}, {"end", positions[1]}};
        for (const char* method : {"textDocument/inlayHint", "textDocument/codeAction"}) {
            bodies.push_back(frameless(request(id++, method,
                                               {{"textDocument", textDocument},
                                                {"range", range},
                                                {"context", {{"diagnostics", json::array()}}}})));
        }
        handleMessages(state, bodies);
        // The mix of what is analysed, as the loop's worker measures it.
        for (const MixCheckJob& job : state.mixChecks) {
            handleMixCheck(state, {job.uri, job.analysis, findMixWrapsWithin(*job.analysis->compiled, kMixCheckWaitBudget)});
        }
        state.mixChecks.clear();
        // A change by range between two of the places, then the same again.
        const json change = {{"range", {{"start", positions[2]}, {"end", positions[3]}}},
                             {"text", document.substr(0, 8)}};
        handleBody(state, frameless({{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"},
                                     {"params", {{"textDocument", {{"uri", kUri}, {"version", 2 + round}}},
                                                 {"contentChanges", json::array({change})}}}}));
    }
    return 0;
}
