/*
 * Drives a server program over two pipes, from its start to its exit code. Outgoing JSON gets a
 * Content-Length header and is written whole. Incoming bytes collect in the conversation's buffer
 * until a full message can be cut from its front, so one read may bring half a message or several.
 * Both ways of ending share one timed wait, which reaps the process.
 */
#include "tests/lsp/LspConversation.h"

#include <cerrno>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testkit/PipedProgram.h"

LspConversation startServer()
{
    const PipedProgram server = startPiped(CADENZOR_LSP_BINARY);
    if (server.pid < 0) {
        ADD_FAILURE() << "cannot start " << CADENZOR_LSP_BINARY;
    }
    return {server.pid, server.toProgram, server.fromProgram, {}};
}

void sendRaw(LspConversation& conversation, const std::string& bytes)
{
    std::size_t sent = 0;
    // One write may take just a part of the bytes, so the rest goes out in further rounds; an
    // interrupted write is tried again.
    while (sent < bytes.size()) {
        const ssize_t n = write(conversation.toServer, bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ASSERT_GT(n, 0) << "the server no longer reads its input";
        sent += static_cast<std::size_t>(n);
    }
}

void send(LspConversation& conversation, const nlohmann::json& message)
{
    const std::string body = message.dump();
    sendRaw(conversation, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

namespace {

// A whole message at the front of `received`, taken out of it.
std::optional<nlohmann::json> takeMessage(std::string& received)
{
    const std::size_t headerEnd = received.find("\r\n\r\n");
    if (headerEnd == std::string::npos) {
        return std::nullopt;
    }
    const std::string prefix = "Content-Length: ";
    EXPECT_EQ(received.compare(0, prefix.size(), prefix), 0) << received.substr(0, headerEnd);
    const std::size_t length = std::stoul(received.substr(prefix.size(), headerEnd - prefix.size()));
    // The 4 is the length of the \r\n\r\n after the header. An incomplete body leaves the buffer
    // untouched, so the next call reads the same header again.
    if (received.size() < headerEnd + 4 + length) {
        return std::nullopt;
    }
    nlohmann::json message = nlohmann::json::parse(received.substr(headerEnd + 4, length));
    received.erase(0, headerEnd + 4 + length);
    return message;
}

}  // namespace

std::optional<nlohmann::json> receive(LspConversation& conversation, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (std::optional<nlohmann::json> message = takeMessage(conversation.received)) {
            return message;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd ready{conversation.fromServer, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            // A timeout or an interrupted poll goes back to the top, where the deadline decides;
            // the time left is worked out anew each round.
            continue;
        }
        char chunk[65536];
        const ssize_t n = read(conversation.fromServer, chunk, sizeof chunk);
        if (n <= 0) {
            return std::nullopt;
        }
        conversation.received.append(chunk, static_cast<std::size_t>(n));
    }
}

int waitForExit(LspConversation& conversation)
{
    int status = 0;
    // 500 rounds of 10 ms: about five seconds before the process is killed.
    for (int waited = 0; waited < 500; ++waited) {
        const pid_t done = waitpid(conversation.pid, &status, WNOHANG);
        if (done == conversation.pid) {
            close(conversation.fromServer);
            if (conversation.toServer >= 0) {
                close(conversation.toServer);
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        usleep(10000);
    }
    kill(conversation.pid, SIGKILL);
    waitpid(conversation.pid, &status, 0);
    ADD_FAILURE() << "the server did not end";
    return -1;
}

int finish(LspConversation& conversation)
{
    close(conversation.toServer);
    // Marks the descriptor as closed, so that waitForExit does not close the same number a second
    // time.
    conversation.toServer = -1;
    return waitForExit(conversation);
}
