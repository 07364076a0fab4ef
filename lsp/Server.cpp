/*
 * Answers an editor's JSON-RPC messages about open scores, turning batches of message bodies into
 * an Outbox of replies and notifications. handleMessages parses the bodies, handleMessage checks
 * the envelope, and then handleNotification changes the ServerState or handleRequest answers from
 * it; initialize has to come first. A document's analysis is made when it is first needed and kept
 * until the text changes. Diagnostics wait for the end of the batch, and the mix checks queued
 * there come back through handleMixCheck, which drops outdated results.
 */
#include "lsp/Server.h"

#include <exception>
#include <stdexcept>
#include <functional>

#include "lsp/Features.h"
#include "lsp/Hover.h"

using nlohmann::json;

namespace {

constexpr int kIncrementalSync = 2;

std::string text(const json& value)
{
    // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
    // default handler would throw on them.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void post(Outbox& out, const json& message)
{
    out.push_back(text(message));
}

// A reply around a result already written as JSON text, its members in order
// of name as every other message has them.
std::string reply(const json& id, const std::string& result)
{
    // The result goes in as it stands, so it must be one complete JSON value, or the whole reply
    // is broken.
    return "{\"id\":" + text(id) + ",\"jsonrpc\":\"2.0\",\"result\":" + result + "}";
}

json notification(const std::string& method, json params)
{
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

json publishDiagnostics(const std::string& uri, std::optional<int64_t> version, json found)
{
    json params{{"uri", uri}, {"diagnostics", std::move(found)}};
    // Without a version the member is left out and not sent as null, as happens when a document is
    // closed.
    if (version) {
        params["version"] = *version;
    }
    return notification("textDocument/publishDiagnostics", std::move(params));
}

json capabilities()
{
    // Each provider listed here has its branch in handleRequest, and the change kind relies on the
    // range handling in applyChange, so the two sides must be changed together.
    return {{"capabilities",
             {{"textDocumentSync", {{"openClose", true}, {"change", kIncrementalSync}}},
              {"hoverProvider", true},
              {"definitionProvider", true},
              {"referencesProvider", true},
              {"documentHighlightProvider", true},
              {"renameProvider", {{"prepareProvider", true}}},
              {"documentSymbolProvider", true},
              {"foldingRangeProvider", true},
              {"completionProvider", {{"triggerCharacters", json::array({"Y", "y", "R", "r", "J", "j"})}}},
              {"signatureHelpProvider", {{"triggerCharacters", json::array({"J", "j"})}}},
              {"codeActionProvider", {{"codeActionKinds", json::array({"quickfix"})}}},
              {"inlayHintProvider", true},
              {"semanticTokensProvider", {{"legend", semanticTokensLegend()}, {"full", true}}},
              // The wraps of the mix come in a second publish of the same
              // version, once a render has measured them.
              {"experimental", {{"mixCheckPublishedApart", true}}}}},
            {"serverInfo", {{"name", "cadenzor-lsp"}}}};
}

// A parameter that the method needs; a missing or mistyped one is the
// client's error, answered with invalid params.
struct ParamsError {
    std::string message;
};

// Thrown by handleRequest for a name it has no branch for; handleMessage answers it with
// kMethodNotFound.
struct UnknownMethod {};

const json& need(const json& object, const char* name)
{
    // Tested before at(), whose own exception handleMessage would answer as an internal error and
    // not as invalid params. The reference returned points into object and lives no longer than
    // it.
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

EditorPosition positionIn(const json& position)
{
    const json& line = need(position, "line");
    const json& character = need(position, "character");
    // The unsigned test refuses negative numbers and fractions alike.
    if (!line.is_number_unsigned() || !character.is_number_unsigned()) {
        throw ParamsError{"a position is a line and a character, each 0 or more"};
    }
    const auto clamp = [](const json& value) {
        // Values above INT64_MAX are cut down to it before the cast, which could otherwise turn
        // them negative: 2^63 becomes 2^63 - 1.
        return static_cast<int64_t>(std::min<uint64_t>(value.get<uint64_t>(), INT64_MAX));
    };
    return {clamp(line), clamp(character)};
}

EditorPosition needPosition(const json& params)
{
    return positionIn(need(params, "position"));
}

std::string documentUri(const json& params)
{
    return needString(need(params, "textDocument"), "uri");
}

OpenDocument& openDocument(ServerState& state, const std::string& uri)
{
    const auto found = state.documents.find(uri);
    // Looked up with find, because operator[] would create an empty document for an unknown uri.
    if (found == state.documents.end()) {
        throw ParamsError{"no open document " + uri};
    }
    return found->second;
}

// The analysis of the document's text as it stands now.
const Analysis& analysed(OpenDocument& document)
{
    if (document.changed || !document.analysis) {
        // A new object each time, not an update in place: a queued mix check may still hold the
        // old one, and handleMixCheck tells by the pointer whether a result is current. The
        // reference returned holds until the document is analysed anew, replaced or closed.
        document.analysis = std::make_shared<const Analysis>(analyse(document.text));
        document.changed = false;
    }
    return *document.analysis;
}

const Analysis& analysedDocument(ServerState& state, const json& params)
{
    return analysed(openDocument(state, documentUri(params)));
}

// A range change replaces the stretch it names; a change without a range, the whole text.
void applyChange(std::string& text, const json& change)
{
    const std::string replacement = needString(change, "text");
    if (!change.contains("range")) {
        text = replacement;
        return;
    }
    const json& range = change["range"];
    // Both offsets are counted in the text as it stands before this replacement, so in a list of
    // changes each range refers to what the changes before it left. Equal offsets make an
    // insertion, an empty replacement a deletion.
    const std::size_t start = offsetInDocument(text, positionIn(need(range, "start")));
    const std::size_t end = offsetInDocument(text, positionIn(need(range, "end")));
    if (end < start) {
        throw ParamsError{"a change's range ends before it starts"};
    }
    text.replace(start, end - start, replacement);
}

std::optional<int64_t> versionOf(const json& document)
{
    if (document.contains("version") && document["version"].is_number_integer()) {
        return document["version"].get<int64_t>();
    }
    return std::nullopt;
}

void readSettings(ServerState& state, const json& settings)
{
    // Settings that are no object leave the present ones untouched, and so does a "cadenzor"
    // member that is none.
    if (!settings.is_object()) {
        return;
    }
    // The settings may come under their own section name or bare.
    const json& ours = settings.contains("cadenzor") ? settings["cadenzor"] : settings;
    if (!ours.is_object()) {
        return;
    }
    // Starts from the defaults, not from state.settings: a setting that is left out or has the
    // wrong type goes back to its default and does not keep its former value. pitchHints is off in
    // the same cases.
    DiagnosticSettings read;
    if (ours.contains("warnings") && ours["warnings"].is_boolean()) {
        read.warnings = ours["warnings"].get<bool>();
    }
    if (ours.contains("disabledWarnings") && ours["disabledWarnings"].is_array()) {
        for (const json& name : ours["disabledWarnings"]) {
            if (name.is_string()) {
                read.disabled.insert(name.get<std::string>());
            }
        }
    }
    state.settings = std::move(read);
    state.pitchHints = ours.contains("pitchHints") && ours["pitchHints"].is_boolean() && ours["pitchHints"].get<bool>();
    for (auto& [uri, document] : state.documents) {
        document.diagnosticsDue = true;  // shown again under the new settings
    }
}

// The result as JSON text: the large ones are written so directly.
std::string handleRequest(ServerState& state, const std::string& method, const json& params)
{
    // The flag set here lets the other requests and the notifications through.
    if (method == "initialize") {
        state.initialized = true;
        if (params.is_object() && params.contains("initializationOptions")) {
            readSettings(state, params["initializationOptions"]);
        }
        return text(capabilities());
    }
    if (method == "shutdown") {
        // Only marks the state. Later requests are refused, and the exit notification takes its
        // code from this flag.
        state.shutdownRequested = true;
        return "null";
    }
    if (method == "textDocument/hover") {
        return text(hover(analysedDocument(state, params), needPosition(params)));
    }
    if (method == "textDocument/definition") {
        return text(definition(analysedDocument(state, params), documentUri(params), needPosition(params)));
    }
    if (method == "textDocument/references") {
        // A context without the flag includes the declaration; parameters without a context do
        // not.
        const bool declaration = params.contains("context") && params["context"].is_object() &&
                                 params["context"].value("includeDeclaration", true);
        return text(references(analysedDocument(state, params), documentUri(params), needPosition(params), declaration));
    }
    if (method == "textDocument/documentHighlight") {
        return text(documentHighlights(analysedDocument(state, params), needPosition(params)));
    }
    if (method == "textDocument/prepareRename") {
        return text(prepareRename(analysedDocument(state, params), needPosition(params)));
    }
    if (method == "textDocument/rename") {
        return text(rename(analysedDocument(state, params), documentUri(params), needPosition(params),
                           needString(params, "newName")));
    }
    if (method == "textDocument/documentSymbol") {
        // Already JSON text, as are the folding ranges, semantic tokens and inlay hints. Passing
        // it through text() would quote it as one JSON string.
        return documentSymbols(analysedDocument(state, params));
    }
    if (method == "textDocument/foldingRange") {
        return foldingRanges(analysedDocument(state, params));
    }
    if (method == "textDocument/semanticTokens/full") {
        return semanticTokens(analysedDocument(state, params));
    }
    if (method == "textDocument/completion") {
        return text(completion(analysedDocument(state, params), needPosition(params)));
    }
    if (method == "textDocument/signatureHelp") {
        return text(signatureHelp(analysedDocument(state, params), needPosition(params)));
    }
    if (method == "textDocument/inlayHint" || method == "textDocument/codeAction") {
        // The range is checked before the analysis is asked for, so bad parameters do not cost
        // one.
        const json& range = need(params, "range");
        const EditorPosition from = positionIn(need(range, "start"));
        const EditorPosition to = positionIn(need(range, "end"));
        const Analysis& analysis = analysedDocument(state, params);
        return method == "textDocument/inlayHint" ? inlayHints(analysis, from, to, state.pitchHints)
                                                  : text(codeActions(analysis, documentUri(params), from, to));
    }
    throw UnknownMethod{};
}

void handleNotification(ServerState& state, const std::string& method, const json& params, Outbox& out)
{
    // Stands before the test of initialized, so exit is obeyed at any time. Setting exitCode makes
    // handleMessages return right after this message.
    if (method == "exit") {
        state.exitCode = state.shutdownRequested ? 0 : 1;
        return;
    }
    if (!state.initialized) {
        return;  // notifications before initialize are dropped
    }
    if (method == "textDocument/didOpen") {
        const json& document = need(params, "textDocument");
        OpenDocument& open = state.documents[needString(document, "uri")];
        // The missing analysis and the two flags see to it that the text is analysed and its
        // diagnostics are published at the end of the batch. Opening a uri again replaces what was
        // held for it.
        open = OpenDocument{needString(document, "text"), versionOf(document).value_or(0), nullptr, true, true};
    } else if (method == "textDocument/didChange") {
        const json& document = need(params, "textDocument");
        const auto found = state.documents.find(needString(document, "uri"));
        if (found == state.documents.end()) {
            return;  // a change to a document the client never opened names nothing to change
        }
        const json& changes = need(params, "contentChanges");
        if (!changes.is_array()) {
            throw ParamsError{"contentChanges is not a list"};
        }
        OpenDocument& open = found->second;
        for (const json& change : changes) {
            applyChange(open.text, change);
        }
        // When the client sends no version, the last one is counted up by one.
        open.version = versionOf(document).value_or(open.version + 1);
        // Only flags are set here, so a run of changes in one batch costs a single analysis,
        // unless a request between them needs one.
        open.changed = true;
        open.diagnosticsDue = true;
    } else if (method == "textDocument/didClose") {
        const std::string uri = documentUri(params);
        state.documents.erase(uri);
        // A mix check still waiting for this document would be measured for nothing, so it leaves
        // the queue.
        std::erase_if(state.mixChecks, [&](const MixCheckJob& job) { return job.uri == uri; });
        // The client keeps showing the last list it was sent, so an empty one is published to
        // clear it.
        post(out, publishDiagnostics(uri, std::nullopt, json::array()));
    } else if (method == "workspace/didChangeConfiguration") {
        // Parameters without settings count as an empty object, which brings back the defaults.
        readSettings(state, params.is_object() ? params.value("settings", json::object()) : json::object());
    }
    // Every other notification needs nothing; $/cancelRequest is taken before the batch runs.
}

// A message's id: a number, a string or null; nullopt for a notification.
struct MessageId {
    bool present = false;
    bool valid = true;
    json value;
};

MessageId idOf(const json& message)
{
    const auto found = message.find("id");
    if (found == message.end()) {
        return {};
    }
    const json& id = *found;
    // A null id is taken as present, so such a message is answered like a request. A number with a
    // fraction is refused.
    if (!id.is_string() && !id.is_number_integer() && !id.is_null()) {
        return {true, false, nullptr};  // never copied: it may nest without end
    }
    return {true, true, id};
}

// Parses a body, refusing JSON nested deeper than the protocol ever goes.
json parseBody(const std::string& body, bool& tooDeep)
{
    tooDeep = false;
    // Once the flag is set the callback refuses whatever follows, so nothing deeper is kept. The
    // final false makes a syntax error give a discarded value in place of an exception.
    return json::parse(body, [&](int depth, json::parse_event_t, json&) {
        if (static_cast<std::size_t>(depth) > kMaxJsonDepth) {
            tooDeep = true;
        }
        return !tooDeep;
    }, false);
}

void handleMessage(ServerState& state, const json& message, const std::set<json>& cancelled, Outbox& out)
{
    if (!message.is_object()) {
        post(out, errorReply(nullptr, RpcError::kInvalidRequest, "a message is a JSON object"));
        return;
    }
    const MessageId id = idOf(message);
    if (!id.valid) {
        post(out, errorReply(nullptr, RpcError::kInvalidRequest, "id is neither a number nor a string"));
        return;
    }
    const auto method = message.find("method");
    if (method == message.end()) {
        // Silent only for a message that has an id and a result or an error, which is taken as a
        // response. The rest is answered, with a null id if there was none.
        if (!id.present || (!message.contains("result") && !message.contains("error"))) {
            post(out, errorReply(id.value, RpcError::kInvalidRequest, "a request needs a method"));
        }
        return;  // a response to a request of ours: none are sent, so none are awaited
    }
    if (!method->is_string()) {
        post(out, errorReply(id.value, RpcError::kInvalidRequest, "method is not a string"));
        return;
    }
    const auto version = message.find("jsonrpc");
    // A notification with the wrong version is dropped without a word, since it has no id to
    // answer; the catch clauses below keep to the same rule.
    if (version == message.end() || *version != "2.0") {
        if (id.present) {
            post(out, errorReply(id.value, RpcError::kInvalidRequest, "jsonrpc must be \"2.0\""));
        }
        return;
    }
    const std::string name = method->get<std::string>();
    const json noParams = json::object();
    const auto found = message.find("params");
    // params is a reference, so noParams needs to be a variable that lives as long. A temporary
    // here would also make the expression copy the client's parameters.
    const json& params = found == message.end() ? noParams : *found;

    try {
        // The order decides which error wins. Before initialize no other request gets further;
        // after shutdown even a cancelled request or a second initialize is told that the server
        // is shutting down.
        if (!id.present) {
            handleNotification(state, name, params, out);
        } else if (!state.initialized && name != "initialize") {
            post(out, errorReply(id.value, RpcError::kServerNotInitialized, "initialize comes first"));
        } else if (state.shutdownRequested) {
            post(out, errorReply(id.value, RpcError::kInvalidRequest, "the server is shutting down"));
        } else if (cancelled.count(id.value) != 0) {
            post(out, errorReply(id.value, RpcError::kRequestCancelled, "cancelled"));
        } else if (name == "initialize" && state.initialized) {
            post(out, errorReply(id.value, RpcError::kInvalidRequest, "the server is already initialized"));
        } else {
            // handleRequest finishes before anything is pushed, so when it throws the catch
            // clauses add the one and only reply to this id.
            out.push_back(reply(id.value, handleRequest(state, name, params)));
        }
    } catch (const UnknownMethod&) {
        post(out, errorReply(id.value, RpcError::kMethodNotFound, "unknown method " + name));
    } catch (const ParamsError& error) {
        if (id.present) {
            post(out, errorReply(id.value, RpcError::kInvalidParams, error.message));
        }
    } catch (const std::invalid_argument& error) {  // a value that the request may not take
        // This clause has to come before the one for std::exception, its base class, or the client
        // would be told of an internal error.
        if (id.present) {
            post(out, errorReply(id.value, RpcError::kInvalidParams, error.what()));
        }
    } catch (const std::exception& error) {
        if (id.present) {
            post(out, errorReply(id.value, RpcError::kInternalError, error.what()));
        }
    }
}

// The id of the request that a $/cancelRequest names.
std::set<json> cancelledIds(const json& message)
{
    std::set<json> ids;
    // A missing method is compared as null and so is unequal. A body that did not parse is no
    // object and gives an empty set.
    if (message.is_object() && message.value("method", json()) == "$/cancelRequest" && message.contains("params") &&
        message["params"].is_object() && message["params"].contains("id")) {
        const json& id = message["params"]["id"];
        if (id.is_string() || id.is_number_integer()) {
            ids.insert(id);
        }
    }
    return ids;
}

void analyseDue(ServerState& state)
{
    for (auto& entry : state.documents) {
        // diagnosticsDue stays set, because publishDue has yet to send the result. If a change
        // arrives before that, it marks the text as changed and the next round analyses it again.
        if (entry.second.diagnosticsDue) {
            analysed(entry.second);
        }
    }
}

// After the batch: each document whose diagnostics are due is analysed once,
// its compiler's diagnostics published at once, and its mix left to measure.
void publishDue(ServerState& state, Outbox& out)
{
    for (auto& entry : state.documents) {
        const std::string& uri = entry.first;  // a name of its own: lambdas below take it
        OpenDocument& document = entry.second;
        if (!document.diagnosticsDue) {
            continue;
        }
        document.diagnosticsDue = false;
        // Normally the analysis that analyseDue has just made, since nothing in the batch has
        // changed the text after it.
        const Analysis& analysis = analysed(document);
        post(out, publishDiagnostics(uri, document.version, diagnostics(analysis, uri, state.settings, nullptr)));
        if (analysis.compiled && mixWrapsShown(state.settings)) {
            // A newer analysis takes the place of an older one still waiting, so a document has at
            // most one job. The job shares ownership, which keeps the analysis alive even if the
            // document changes or closes meanwhile.
            std::erase_if(state.mixChecks, [&](const MixCheckJob& job) { return job.uri == uri; });
            state.mixChecks.push_back({uri, document.analysis});
        }
    }
}

}  // namespace

json errorReply(const json& id, int code, const std::string& message)
{
    // The id is null when the request's own could not be read.
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

Outbox handleMessages(ServerState& state, const std::vector<std::string>& bodies,
                                 const std::function<std::vector<std::string>()>& moreArrived)
{
    Outbox out;
    std::vector<json> messages;  // a body that is not JSON, or too deep, stands as a discarded value
    std::vector<bool> tooDeep;
    std::set<json> cancelled;
    // messages and tooDeep grow together and share their index. Cancels are collected on arrival,
    // ahead of their turn, so one that stands behind its request in the queue still stops it.
    const auto take = [&](const std::vector<std::string>& arrived) {
        for (const std::string& body : arrived) {
            bool deep = false;
            messages.push_back(parseBody(body, deep));
            tooDeep.push_back(deep);
            cancelled.merge(cancelledIds(messages.back()));
        }
        return !arrived.empty();
    };
    take(bodies);
    for (std::size_t i = 0;; ++i) {
        // What came while the batch ran joins it: a request is cancelled by
        // a cancel that came before it ran, and a change that came before
        // the diagnostics went out is merged into them.
        if (i == messages.size() && !(moreArrived && take(moreArrived()))) {
            // Analyse what is due; a change that came meanwhile supersedes
            // that analysis, and the batch goes on instead of publishing it.
            analyseDue(state);
            // When take returns true, messages has grown past i and may be indexed below. Say
            // version 2 of a text is handled at index 0 and version 3 arrives during analyseDue:
            // it is handled at index 1, analysed in turn, and only version 3 is published.
            if (!(moreArrived && take(moreArrived()))) {
                break;
            }
        }
        // Before a request, what has arrived is let in first, since a cancel for it may be among
        // that. Messages without an id cannot be cancelled and skip this.
        if (moreArrived && messages[i].is_object() && messages[i].contains("id")) {
            take(moreArrived());
        }
        // Bound after the call above: take may make the vector move its elements, which would
        // leave an earlier reference dangling.
        const json& message = messages[i];
        // Asked before is_discarded, because parsing was broken off here too and the client should
        // be told the real reason.
        if (tooDeep[i]) {
            post(out, errorReply(nullptr, RpcError::kInvalidRequest,
                                     "the message nests deeper than " + std::to_string(kMaxJsonDepth) + " levels"));
        } else if (message.is_discarded()) {
            post(out, errorReply(nullptr, RpcError::kParseError, "the body is not JSON"));
        } else {
            handleMessage(state, message, cancelled, out);
        }
        // After an exit the rest of the batch is not handled and no diagnostics are published;
        // replies made so far still go out.
        if (state.exitCode) {
            return out;
        }
    }
    publishDue(state, out);
    return out;
}

Outbox handleMixCheck(ServerState& state, const MixCheckResult& result)
{
    const auto found = state.documents.find(result.uri);
    // A result counts only if the document is still open, unchanged and holds the very analysis
    // that was measured. Comparing pointers is enough, because the result keeps its analysis alive
    // and so its address cannot be taken by a newer one.
    if (found == state.documents.end() || found->second.changed || found->second.analysis != result.analysis) {
        return {};
    }
    const OpenDocument& document = found->second;
    Outbox out;
    // A publish replaces the client's former list for this uri, so the whole list is made again
    // with the check added, under the same document version.
    post(out, publishDiagnostics(result.uri, document.version,
                                 diagnostics(*result.analysis, result.uri, state.settings, &result.check)));
    return out;
}
