// Arbitrary bytes as the language server's input: frames, JSON and whatever
// the messages ask. Any answer is fine; a crash, a sanitizer report or an
// exception out of the server is a finding.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "lsp/Framing.h"
#include "lsp/Server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    FrameReader reader{in};
    ServerState state;
    std::vector<std::string> bodies;
    for (;;) {
        Frame frame = readFrame(reader);
        if (frame.kind == Frame::Kind::end) {
            break;
        }
        if (frame.kind == Frame::Kind::body) {
            bodies.push_back(std::move(frame.text));
        }
    }
    // Half the messages as one batch, then each of the rest alone, as the
    // loop may take them either way.
    const std::size_t together = bodies.size() / 2;
    handleMessages(state, std::vector<std::string>(bodies.begin(), bodies.begin() + static_cast<std::ptrdiff_t>(together)));
    for (std::size_t i = together; i < bodies.size() && !state.exitCode; ++i) {
        handleBody(state, bodies[i]);
    }
    return 0;
}
