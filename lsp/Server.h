#pragma once
// The language server's protocol: JSON-RPC requests and notifications in,
// replies and published diagnostics out. One message is handled at a time, on
// the one thread, and each reply is complete before the next message is read.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/Analysis.h"

struct ServerState {
    bool initialized = false;
    bool shutdownRequested = false;
    std::optional<int> exitCode;                // set by the exit notification
    std::map<std::string, Analysis> documents;  // by URI
};

// The JSON-RPC error codes that this server replies with.
namespace RpcError {
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kServerNotInitialized = -32002;
}  // namespace RpcError

nlohmann::json errorReply(const nlohmann::json& id, int code, const std::string& message);

// Handles one message body and returns what to send back, in order.
std::vector<nlohmann::json> handleBody(ServerState& state, const std::string& body);
