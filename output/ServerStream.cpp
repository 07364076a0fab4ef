/*
 * Plays bytes through PulseAudio's asynchronous API, whose callbacks run on a thread of its own.
 * Written bytes wait in a vector until feed hands over as many as the server has room for; feed
 * runs from the caller's writes and replacements and from the write callback, with the loop's lock
 * held either way. When room is left over, the callback makes an eventfd readable; the caller
 * wakes on it, clears it with takeServerRequest and asks serverWanted for the amount. A stream
 * must have been opened successfully first: apart from closing and serverRequestDescriptor, the
 * calls on it dereference the connection unchecked.
 */
#include "output/ServerStream.h"

#include <algorithm>
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

#include "score/ScoreShape.h"

namespace {

constexpr uint32_t kFrameBytes = 2;

}  // namespace

// What the caller's thread and the loop's thread share. Once the loop runs, the stream, the
// waiting bytes, `taken` and `failed` are touched under the loop's lock. The null and -1 defaults
// let the destructor clean up after connect has given up at any step.
struct ServerConnection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::vector<uint8_t> waiting;  // written, not yet asked for; starts at `waitingStart`
    std::size_t waitingStart = 0;
    uint64_t taken = 0;
    bool failed = false;  // a write was refused
    int requests = -1;    // eventfd: the server asked for more than was waiting

    ~ServerConnection()
    {
        // Stopping the loop first means no callback can run while the stream and context are
        // released without the lock. It must be called with the lock free, as it waits for the
        // loop's thread. The loop itself is freed last because the context works through its API.
        if (loop != nullptr) {
            pa_threaded_mainloop_stop(loop);
        }
        if (stream != nullptr) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context != nullptr) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop != nullptr) {
            pa_threaded_mainloop_free(loop);
        }
        if (requests >= 0) {
            ::close(requests);
        }
    }
};

namespace {

// Holds the stream's lock: the stream's thread runs callbacks only without it.
struct Locked {
    pa_threaded_mainloop* loop;
    explicit Locked(ServerConnection& connection) : loop(connection.loop) { pa_threaded_mainloop_lock(loop); }
    ~Locked() { pa_threaded_mainloop_unlock(loop); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Hands the server as much of what waits as it asks for. Lock held.
void feed(ServerConnection& connection)
{
    if (connection.failed || pa_stream_get_state(connection.stream) != PA_STREAM_READY) {
        return;
    }
    const std::size_t waiting = connection.waiting.size() - connection.waitingStart;
    // With 1000 bytes waiting and room for 600, 600 go out and 400 stay. The state test above
    // matters here: on a stream that is not ready the writable size is an error value, the largest
    // size_t, and would let everything through.
    const std::size_t length = std::min(waiting, pa_stream_writable_size(connection.stream));
    if (length == 0) {
        return;
    }
    // Without a free callback PulseAudio copies the bytes, so the vector may be changed right
    // afterwards.
    if (pa_stream_write(connection.stream, connection.waiting.data() + connection.waitingStart, length, nullptr, 0,
                        PA_SEEK_RELATIVE) < 0) {
        connection.failed = true;
        return;
    }
    // The bytes handed over stay in the vector until the next write, replacement or reset removes
    // them.
    connection.waitingStart += length;
    connection.taken += length;
}

// Wakes whoever waits on the loop for a state or an answer of the server.
void wakeWaiters(void* loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// Builds loop, context and stream in turn and waits for the server to accept each connection. On
// failure it returns at once and leaves what exists to the destructor of ServerConnection.
bool connect(ServerConnection& connection, ServerBuffering buffering)
{
    // Non-blocking, so that neither the callback's write nor the read in takeServerRequest can
    // hold up its thread.
    connection.requests = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (connection.requests < 0) {
        return false;
    }
    connection.loop = pa_threaded_mainloop_new();
    if (connection.loop == nullptr) {
        return false;
    }
    connection.context = pa_context_new(pa_threaded_mainloop_get_api(connection.loop), "cadenzor");
    if (connection.context == nullptr) {
        return false;
    }
    pa_context_set_state_callback(
        connection.context, [](pa_context*, void* loop) { wakeWaiters(loop); }, connection.loop);
    if (pa_context_connect(connection.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    if (pa_threaded_mainloop_start(connection.loop) < 0) {
        return false;
    }
    // The loop's thread is running from here on, so the context and stream need the lock. It is
    // released on return, before openServerStream destroys a failed connection and so stops the
    // loop.
    Locked locked(connection);
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(connection.context);
        if (state == PA_CONTEXT_READY) {
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            return false;
        }
        // Waiting gives up the lock while asleep and holds it again afterwards. The state is read
        // before each wait, so a change that came earlier is not missed and a stray wake-up does
        // no harm.
        pa_threaded_mainloop_wait(connection.loop);
    }
    const pa_sample_spec format{PA_SAMPLE_U8, kFramesPerSecond, 2};
    connection.stream = pa_stream_new(connection.context, "score", &format, nullptr);
    if (connection.stream == nullptr) {
        return false;
    }
    pa_stream_set_state_callback(
        connection.stream, [](pa_stream*, void* loop) { wakeWaiters(loop); }, connection.loop);
    pa_stream_set_write_callback(
        connection.stream,
        [](pa_stream* stream, size_t, void* data) {
            auto& fed = *static_cast<ServerConnection*>(data);
            feed(fed);
            // Room left after feeding means that everything waiting has gone and the server still
            // wants more.
            if (!fed.failed && pa_stream_writable_size(stream) > 0) {
                const uint64_t one = 1;
                [[maybe_unused]] const ssize_t wrote = ::write(fed.requests, &one, sizeof one);
            }
        },
        &connection);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    // For the player this is 2 * 2 * 22050 = 88200 bytes, two seconds; the request size below is
    // 22050 bytes, half a second.
    attributes.tlength = buffering.heldBytes;
    // The first bytes start the sound, and so do those after an underrun, so
    // that a score shorter than the server's buffer is heard at all.
    attributes.prebuf = kFrameBytes;
    attributes.minreq = buffering.requestBytes;
    attributes.fragsize = static_cast<uint32_t>(-1);
    if (pa_stream_connect_playback(connection.stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0) {
        return false;
    }
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(connection.stream);
        if (state == PA_STREAM_READY) {
            return true;
        }
        if (!PA_STREAM_IS_GOOD(state)) {
            return false;
        }
        pa_threaded_mainloop_wait(connection.loop);
    }
}

}  // namespace

// Defined here because destroying the unique_ptr needs the complete ServerConnection, which the
// header only declares.
ServerStream::ServerStream() = default;
ServerStream::~ServerStream() = default;

bool openServerStream(ServerStream& stream, ServerBuffering buffering)
{
    auto connection = std::make_unique<ServerConnection>();
    if (!connect(*connection, buffering)) {
        return false;
    }
    // The move changes the owner but not the object's address, which the write callback holds.
    stream.connection = std::move(connection);
    return true;
}

void writeServerStream(ServerStream& stream, const uint8_t* bytes, uint32_t length)
{
    ServerConnection& connection = *stream.connection;
    Locked locked(connection);
    std::vector<uint8_t>& waiting = connection.waiting;
    // Drops the part already handed over, so the vector does not grow with the length of the
    // score: of 1000 bytes with 600 gone, 400 remain in front of the new ones.
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(connection.waitingStart));
    connection.waitingStart = 0;
    waiting.insert(waiting.end(), bytes, bytes + length);
    // Fed at once, because the server may have asked for these bytes before they existed.
    feed(connection);
}

uint64_t serverTakenBytes(ServerStream& stream)
{
    ServerConnection& connection = *stream.connection;
    Locked locked(connection);
    return connection.taken;
}

int32_t serverSoundingMilliseconds(ServerStream& stream)
{
    ServerConnection& connection = *stream.connection;
    Locked locked(connection);
    // The operation is done once its answer has been taken in.
    pa_operation* update = pa_stream_update_timing_info(
        connection.stream, [](pa_stream*, int, void* loop) { wakeWaiters(loop); }, connection.loop);
    if (update == nullptr) {
        return 0;  // the stream is gone: nothing more is heard
    }
    // This blocks for a round trip to the server. The stream's state callback signals the loop
    // too, so a failing stream also wakes the wait.
    while (pa_operation_get_state(update) == PA_OPERATION_RUNNING) {
        pa_threaded_mainloop_wait(connection.loop);
    }
    pa_operation_unref(update);
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(connection.stream, &latency, &negative) < 0 || negative != 0) {
        return 0;
    }
    // Rounded up to whole milliseconds: 1500 microseconds give 2, and 2000 give 2 as well.
    return static_cast<int32_t>((latency + 999) / 1000);
}

bool serverStreamLost(ServerStream& stream)
{
    ServerConnection& connection = *stream.connection;
    Locked locked(connection);
    return connection.failed || pa_context_get_state(connection.context) != PA_CONTEXT_READY ||
           pa_stream_get_state(connection.stream) != PA_STREAM_READY;
}

void resetServerStream(ServerStream& stream)
{
    ServerConnection& connection = *stream.connection;
    Locked locked(connection);
    // `taken` is left as it is, so bytes the server drops unheard still count as taken.
    connection.waiting.clear();
    connection.waitingStart = 0;
    if (pa_operation* flush = pa_stream_flush(connection.stream, nullptr, nullptr)) {
        pa_operation_unref(flush);
    }
}

int serverRequestDescriptor(const ServerStream& stream)
{
    // Needs no lock: the descriptor is set before the connection is handed over and stays the same
    // until it is destroyed.
    return stream.connection ? stream.connection->requests : -1;
}

void takeServerRequest(ServerStream& stream)
{
    uint64_t count = 0;
    // One read returns the whole counter and zeroes it, so several requests collapse into one.
    // With none pending it fails at once, which is harmless.
    [[maybe_unused]] const ssize_t got = ::read(stream.connection->requests, &count, sizeof count);
}

uint32_t serverWanted(ServerStream& stream)
{
    ServerConnection& connection = *stream.connection;
    Locked locked(connection);
    if (connection.failed || pa_stream_get_state(connection.stream) != PA_STREAM_READY) {
        return 0;
    }
    const std::size_t writable = pa_stream_writable_size(connection.stream);
    const std::size_t waiting = connection.waiting.size() - connection.waitingStart;
    // Room for 22050 with 2050 waiting gives 20000; the comparison keeps the unsigned difference
    // from wrapping.
    return writable > waiting ? static_cast<uint32_t>(writable - waiting) : 0;
}

void corkServerStream(ServerStream& stream, bool corked)
{
    ServerConnection& connection = *stream.connection;
    Locked locked(connection);
    if (pa_operation* cork = pa_stream_cork(connection.stream, corked ? 1 : 0, nullptr, nullptr)) {
        pa_operation_unref(cork);
    }
}

uint64_t replaceServerStream(ServerStream& stream, const uint8_t* bytes, uint32_t length)
{
    ServerConnection& connection = *stream.connection;
    Locked locked(connection);
    // Read before feed raises the count, so it is the position of the first new byte. Flushed
    // bytes are not subtracted, unlike in replaceQueuedAudio, where the dropped ones had not been
    // taken.
    const uint64_t start = connection.taken;
    connection.waiting.assign(bytes, bytes + length);
    connection.waitingStart = 0;
    // The server takes the flush before the bytes that follow it on the connection.
    if (pa_operation* flush = pa_stream_flush(connection.stream, nullptr, nullptr)) {
        pa_operation_unref(flush);
    }
    // Passes on what there is room for now; the write callback sends the rest as the server asks.
    feed(connection);
    return start;
}

void closeServerStream(ServerStream& stream)
{
    stream.connection.reset();
}
