#pragma once
// A conversation with the real cadenzor-lsp over its standard input and
// output, as an editor holds it: framed messages out, framed messages in.

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

struct LspConversation {
    int pid = -1;
    int toServer = -1;
    int fromServer = -1;
    std::string received;  // bytes read and not yet taken as a message
};

LspConversation startServer();
void sendRaw(LspConversation& conversation, const std::string& bytes);
void send(LspConversation& conversation, const nlohmann::json& message);
// The next message, or none when the server sends nothing in time or its
// output ends (a malformed frame from it fails the test).
std::optional<nlohmann::json> receive(LspConversation& conversation,
                                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
// Closes the server's input and gives its exit code (-1 for a signal or when
// it does not end within the time, when it is killed).
int finish(LspConversation& conversation);
// The exit code once the server ends by itself, input still open.
int waitForExit(LspConversation& conversation);
