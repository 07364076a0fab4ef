#pragma once
// The language server's protocol: JSON-RPC requests and notifications in,
// replies and published diagnostics out. Messages that arrived together are
// handled as one batch: a document's changes are merged and it is analysed
// once, after them, and a request cancelled within the batch is not run. The
// mix check, which takes a render of the score, is left to the caller to run
// apart (mixChecks); its result comes back through handleMixCheck.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/Analysis.h"
#include "score/Diagnostic.h"

struct OpenDocument {
    std::string text;
    int64_t version = 0;
    std::shared_ptr<const Analysis> analysis;  // of `text`, unless `changed`
    bool changed = true;                       // the text moved on since it was analysed
    bool diagnosticsDue = true;                // this version's diagnostics are not yet published
};

// An analysis whose mix is to be measured, and what the measure found.
struct MixCheckJob {
    std::string uri;
    std::shared_ptr<const Analysis> analysis;
};
struct MixCheckResult {
    std::string uri;
    std::shared_ptr<const Analysis> analysis;
    BoundedMixCheck check;  // the wraps of the mix, as far as the time allowed
};

struct ServerState {
    bool initialized = false;
    bool shutdownRequested = false;
    std::optional<int> exitCode;                // set by the exit notification
    std::map<std::string, OpenDocument> documents;  // by URI
    DiagnosticSettings settings;                // from the client's configuration
    bool pitchHints = false;                    // the sounding pitch at each note, when the client asks
    std::vector<MixCheckJob> mixChecks;         // to run, as the batch left them
};

// The JSON-RPC error codes that this server replies with.
namespace RpcError {
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kServerNotInitialized = -32002;
constexpr int kRequestCancelled = -32800;
}  // namespace RpcError

// Deeper JSON than this is refused unread: nothing the protocol sends nests
// past a few levels, and deeper values would be walked recursively.
constexpr std::size_t kMaxJsonDepth = 64;

nlohmann::json errorReply(const nlohmann::json& id, int code, const std::string& message);

// Messages to send, each a JSON text, in order.
using Outbox = std::vector<std::string>;

// Handles the message bodies that arrived together, in order, and gives what
// to send back, in order. `moreArrived`, when given, gives the bodies that
// have come since, without waiting; they join the batch.
Outbox handleMessages(ServerState& state, const std::vector<std::string>& bodies,
                      const std::function<std::vector<std::string>()>& moreArrived = {});
inline Outbox handleBody(ServerState& state, const std::string& body)
{
    return handleMessages(state, {body});
}

// The complete diagnostics once the mix of `result.analysis` is measured;
// nothing when the document has moved on since.
Outbox handleMixCheck(ServerState& state, const MixCheckResult& result);
