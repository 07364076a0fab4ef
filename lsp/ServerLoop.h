#pragma once
// The server's run: a thread reads the client's messages as they come, so
// that the client never waits on a write, and another measures the mix of
// the newest analysis of each document, so that the answers to the client
// never wait on a render. The loop handles whatever has arrived as one batch.

#include <istream>
#include <ostream>

// Serves `in` and `out` until the exit notification or the end of the input;
// gives the exit code (0 only after a shutdown request).
int runServer(std::istream& in, std::ostream& out);
