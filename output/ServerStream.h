#pragma once
// The player's own playback stream on a sound server (PulseAudio, or one that
// speaks its protocol). The server holds up to two seconds and asks for half a
// second at a time, so the stream's thread wakes about twice a second. SDL's
// stream asks the server for its default, which is at most 20 ms, and wakes at
// every request of the server whatever its period: 20 times a second and more.
// Closing the stream drops at once what the server holds, so a key silences it
// without waiting.
//
// Bytes written wait here until the server asks for them; "taken" counts those
// handed to the server. The stream's thread runs the server's callbacks and
// touches nothing but the connection, under the connection's lock, and the
// request descriptor, which it makes readable when the server asks for more
// than waits here: a program that writes only on request sleeps in between.

#include <cstdint>
#include <memory>
#include <string>

#include "score/ScoreShape.h"

struct ServerConnection;  // the server's own objects and the bytes it has not yet asked for

struct ServerStream {
    std::unique_ptr<ServerConnection> connection;  // empty while closed
    ServerStream();
    ~ServerStream();
    ServerStream(const ServerStream&) = delete;
    ServerStream& operator=(const ServerStream&) = delete;
};

// How much the server holds at most and how much it asks for at a time.
struct ServerBuffering {
    uint32_t heldBytes;
    uint32_t requestBytes;
};

// The player's: two seconds held, half a second asked for at a time.
constexpr ServerBuffering kPlayerBuffering{2 * 2 * kFramesPerSecond, 2 * kFramesPerSecond / 2};

// Connects to the user's sound server (never starting one) and opens a stream
// for 22,050 Hz 8-bit stereo. False when there is no server or it refuses the
// stream; nothing is printed, and the stream stays closed.
bool openServerStream(ServerStream& stream, ServerBuffering buffering = kPlayerBuffering);

// Readable when the server has asked for bytes that were not waiting;
// serverWanted says how many. Reading it is the caller's (takeServerRequest).
int serverRequestDescriptor(const ServerStream& stream);
void takeServerRequest(ServerStream& stream);

// How many bytes the server would take now beyond those waiting here.
uint32_t serverWanted(ServerStream& stream);

// Holds the sound where it stands (the server keeps what it holds) or lets it go on.
void corkServerStream(ServerStream& stream, bool corked);

// Drops what waits here and what the server holds, and writes `length` bytes
// in their place, in one step under the lock.
// Gives the count of bytes taken at which they start.
uint64_t replaceServerStream(ServerStream& stream, const uint8_t* bytes, uint32_t length);

// Appends `length` bytes behind those already written.
void writeServerStream(ServerStream& stream, const uint8_t* bytes, uint32_t length);

// How many of the bytes written since opening the server has taken.
uint64_t serverTakenBytes(ServerStream& stream);

// How long what the server has taken still takes to be heard, in
// milliseconds, as the server reports it now.
int32_t serverSoundingMilliseconds(ServerStream& stream);

// Whether the connection or the stream has failed: what is written goes nowhere.
bool serverStreamLost(ServerStream& stream);

// Drops what waits here and what the server holds.
void resetServerStream(ServerStream& stream);

// Closes the stream and the connection; the server drops what it still holds.
void closeServerStream(ServerStream& stream);
