// cadenzor-lsp: the language server for scores, on standard input and output.

#include <iostream>

#include "lsp/Framing.h"
#include "lsp/Server.h"

int main()
{
    std::ios::sync_with_stdio(false);
    FrameReader reader{std::cin};
    ServerState state;
    for (;;) {
        const Frame frame = readFrame(reader);
        if (frame.kind == Frame::Kind::end) {
            // The client went away: a clean end only after shutdown.
            return state.shutdownRequested ? 0 : 1;
        }
        const std::vector<nlohmann::json> replies =
            frame.kind == Frame::Kind::body ? handleBody(state, frame.text)
                                            : std::vector{errorReply(nullptr, RpcError::kParseError, frame.text)};
        for (const nlohmann::json& message : replies) {
            writeFrame(std::cout, message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        if (state.exitCode) {
            return *state.exitCode;
        }
    }
}
