#include "lsp/Server.h"

#include <exception>

#include "lsp/Hover.h"

using nlohmann::json;

namespace {

constexpr int kFullTextSync = 1;

json reply(const json& id, json result)
{
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

json notification(const std::string& method, json params)
{
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

json publishDiagnostics(const std::string& uri, json found)
{
    return notification("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", std::move(found)}});
}

json capabilities()
{
    return {{"capabilities",
             {{"textDocumentSync", {{"openClose", true}, {"change", kFullTextSync}}},
              {"hoverProvider", true},
              {"definitionProvider", true},
              {"documentSymbolProvider", true}}},
            {"serverInfo", {{"name", "cadenzor-lsp"}}}};
}

// A parameter that the method needs; a missing or mistyped one is the
// client's error, answered with invalid params.
struct ParamsError {
    std::string message;
};

struct UnknownMethod {};

const json& need(const json& object, const char* name)
{
    if (!object.is_object() || !object.contains(name)) {
        throw ParamsError{std::string("missing ") + name};
    }
    return object.at(name);
}

std::string needString(const json& object, const char* name)
{
    const json& value = need(object, name);
    if (!value.is_string()) {
        throw ParamsError{std::string(name) + " is not a string"};
    }
    return value.get<std::string>();
}

EditorPosition needPosition(const json& params)
{
    const json& position = need(params, "position");
    const json& line = need(position, "line");
    const json& character = need(position, "character");
    if (!line.is_number_integer() || !character.is_number_integer()) {
        throw ParamsError{"position is not a line and a character"};
    }
    return {line.get<int64_t>(), character.get<int64_t>()};
}

const Analysis& openDocument(const ServerState& state, const json& params)
{
    const std::string uri = needString(need(params, "textDocument"), "uri");
    const auto found = state.documents.find(uri);
    if (found == state.documents.end()) {
        throw ParamsError{"no open document " + uri};
    }
    return found->second;
}

json handleRequest(ServerState& state, const std::string& method, const json& params)
{
    if (method == "initialize") {
        state.initialized = true;
        return capabilities();
    }
    if (method == "shutdown") {
        state.shutdownRequested = true;
        return nullptr;
    }
    if (method == "textDocument/hover") {
        return hover(openDocument(state, params), needPosition(params));
    }
    if (method == "textDocument/definition") {
        const std::string uri = needString(need(params, "textDocument"), "uri");
        return definition(openDocument(state, params), uri, needPosition(params));
    }
    if (method == "textDocument/documentSymbol") {
        return documentSymbols(openDocument(state, params));
    }
    throw UnknownMethod{};
}

void handleNotification(ServerState& state, const std::string& method, const json& params,
                        std::vector<json>& out)
{
    if (method == "exit") {
        state.exitCode = state.shutdownRequested ? 0 : 1;
        return;
    }
    if (!state.initialized) {
        return;  // notifications before initialize are dropped
    }
    if (method == "textDocument/didOpen" || method == "textDocument/didChange") {
        const json& document = need(params, "textDocument");
        const std::string uri = needString(document, "uri");
        std::string text;
        if (method == "textDocument/didOpen") {
            text = needString(document, "text");
        } else {
            // Full sync: the last change holds the whole text.
            const json& changes = need(params, "contentChanges");
            if (!changes.is_array() || changes.empty()) {
                throw ParamsError{"contentChanges is empty"};
            }
            text = needString(changes.back(), "text");
        }
        const Analysis& analysis = state.documents.insert_or_assign(uri, analyse(std::move(text))).first->second;
        out.push_back(publishDiagnostics(uri, diagnostics(analysis, uri)));
    } else if (method == "textDocument/didClose") {
        const std::string uri = needString(need(params, "textDocument"), "uri");
        state.documents.erase(uri);
        out.push_back(publishDiagnostics(uri, json::array()));
    }
    // Every other notification, $/ ones included, needs nothing.
}

}  // namespace

json errorReply(const json& id, int code, const std::string& message)
{
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

std::vector<json> handleBody(ServerState& state, const std::string& body)
{
    std::vector<json> out;
    const json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) {
        out.push_back(errorReply(nullptr, RpcError::kParseError, "the body is not JSON"));
        return out;
    }
    if (!message.is_object()) {
        out.push_back(errorReply(nullptr, RpcError::kInvalidRequest, "a message is a JSON object"));
        return out;
    }
    const bool hasId = message.contains("id");
    const json id = hasId ? message["id"] : json(nullptr);
    if (hasId && !id.is_string() && !id.is_number_integer() && !id.is_null()) {
        out.push_back(errorReply(nullptr, RpcError::kInvalidRequest, "id is neither a number nor a string"));
        return out;
    }
    if (!message.contains("method")) {
        if (!hasId || (!message.contains("result") && !message.contains("error"))) {
            out.push_back(errorReply(id, RpcError::kInvalidRequest, "a request needs a method"));
        }
        return out;  // a response to a request of ours: none are sent, so none are awaited
    }
    if (!message["method"].is_string()) {
        out.push_back(errorReply(id, RpcError::kInvalidRequest, "method is not a string"));
        return out;
    }
    const std::string method = message["method"].get<std::string>();
    const json params = message.value("params", json::object());

    try {
        if (!hasId) {
            handleNotification(state, method, params, out);
        } else if (!state.initialized && method != "initialize") {
            out.push_back(errorReply(id, RpcError::kServerNotInitialized, "initialize comes first"));
        } else if (state.shutdownRequested) {
            out.push_back(errorReply(id, RpcError::kInvalidRequest, "the server is shutting down"));
        } else {
            out.push_back(reply(id, handleRequest(state, method, params)));
        }
    } catch (const UnknownMethod&) {
        out.push_back(errorReply(id, RpcError::kMethodNotFound, "unknown method " + method));
    } catch (const ParamsError& error) {
        if (hasId) {
            out.push_back(errorReply(id, RpcError::kInvalidParams, error.message));
        }
    } catch (const std::exception& error) {
        if (hasId) {
            out.push_back(errorReply(id, RpcError::kInternalError, error.what()));
        }
    }
    return out;
}
