/*
 * Implements the OutputPorts table on the real platform: each function gets the SystemOutput back
 * from the context pointer, and those for the sound pass the call to the server stream or the SDL
 * device, as `onServer` says. Opening makes that choice once, trying the server first unless the
 * environment names an SDL driver. Ending signals are acted on when a key is tested for or a sleep
 * or wait begins. The two ways differ most in how they ask for bytes: the server through a
 * descriptor, the SDL device through a wait computed from its queue.
 */
#include "output/SystemOutput.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "failure/Failure.h"
#include "output/QuietStandardError.h"

namespace {

SystemOutput& systemOf(void* context)
{
    return *static_cast<SystemOutput*>(context);
}

// The sound part may run twice, as when a signal has closed everything and the user then closes
// the ports: `onServer` is false by then and the device's id is 0, so nothing is released again.
void closeAll(SystemOutput& system)
{
    if (system.onServer) {
        closeServerStream(system.server);  // which drops what the server holds
        system.onServer = false;
    } else {
        resetAudio(system.device);
        closeAudioDevice(system.device);
    }
    restoreTerminal(system.terminal);
}

// A user who names SDL's driver wants SDL's way to the sound, whatever it is.
bool serverWanted()
{
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver == nullptr || *driver == '\0';
}

// True when the player was to end by a signal whose default action did not end
// it after all; everything is closed by then, so the queue must stop.
bool endedBySignal(SystemOutput& system)
{
    const int signal = takeEndingSignal(system.terminal);
    if (signal == 0) {
        return false;
    }
    // The hook is optional, and calling an empty std::function would throw.
    if (system.beforeEndingSignal) {
        system.beforeEndingSignal();
    }
    // Closed before the signal is raised, because its default action ends the process without
    // running destructors.
    closeAll(system);
    dieBySignal(signal);
    return true;
}

void openSystem(void* context)
{
    SystemOutput& system = systemOf(context);
    watchSignals(system.terminal);  // before the sound's threads start
    if (serverWanted()) {
        QuietStandardError quiet;
        system.onServer = openServerStream(system.server, system.buffering);
    }
    if (!system.onServer) {
        try {
            openAudioDevice(system.device);
        } catch (const ExitRequest&) {
            restoreTerminal(system.terminal);  // the failure itself goes on to main
            throw;
        }
    }
    // Key mode comes last, so a device that fails to open leaves before it is entered.
    if (system.keys) {
        enterKeyMode(system.terminal);
    }
}

void writeSystem(void* context, const uint8_t* bytes, uint32_t length)
{
    SystemOutput& system = systemOf(context);
    if (system.onServer) {
        // A refused write does not end the run on this path; the connection records it and
        // lostSystem reports it.
        writeServerStream(system.server, bytes, length);
    } else {
        queueAudio(system.device, bytes, length);
    }
}

uint64_t takenSystem(void* context)
{
    SystemOutput& system = systemOf(context);
    return system.onServer ? serverTakenBytes(system.server) : takenBytes(system.device);
}

int32_t soundingSystem(void* context)
{
    SystemOutput& system = systemOf(context);
    // The server is asked anew at each call, while the device's figure is the estimate fixed when
    // it was opened.
    return system.onServer ? serverSoundingMilliseconds(system.server) : system.device.soundingMilliseconds;
}

void resetSystem(void* context)
{
    SystemOutput& system = systemOf(context);
    if (system.onServer) {
        resetServerStream(system.server);
    } else {
        resetAudio(system.device);
    }
}

void closeSystem(void* context)
{
    closeAll(systemOf(context));
}

bool keyPendingSystem(void* context)
{
    SystemOutput& system = systemOf(context);
    return endedBySignal(system) || keyPending(system.terminal);
}

std::string readKeySystem(void* context)
{
    SystemOutput& system = systemOf(context);
    // keyPendingSystem also answers true for a signal, with no key behind it, so the terminal is
    // tested again and an empty string returned if nothing is there.
    return keyPending(system.terminal) ? readKey(system.terminal) : std::string();
}

void sleepSystem(void* context, int32_t milliseconds)
{
    SystemOutput& system = systemOf(context);
    if (!endedBySignal(system)) {
        waitForKey(system.terminal, milliseconds);
    }
}

bool lostSystem(void* context)
{
    SystemOutput& system = systemOf(context);
    return system.onServer ? serverStreamLost(system.server) : audioDeviceLost(system.device);
}

// What the SDL2 device may hold beyond what it is asked for (a request's worth).
uint64_t deviceLowMark(const SystemOutput& system)
{
    // With the player's sizes this is 88200 - 22050 = 66150 bytes. The minimum keeps it at 0 when
    // a request is larger than the whole buffer.
    return system.buffering.heldBytes - std::min(system.buffering.heldBytes, system.buffering.requestBytes);
}

uint32_t wantedSystem(void* context)
{
    SystemOutput& system = systemOf(context);
    if (system.onServer) {
        // The argument's type leads to the stream's serverWanted; the one without arguments in
        // this file reads the environment.
        return serverWanted(system.server);
    }
    const uint64_t queued = queuedBytes(system.device);
    // A queue of 66150 bytes asks for 22050 and an empty one for 88200. The low mark is at most
    // `heldBytes`, so the subtraction cannot wrap.
    return queued > deviceLowMark(system) ? 0 : static_cast<uint32_t>(system.buffering.heldBytes - queued);
}

uint64_t replaceSystem(void* context, const uint8_t* bytes, uint32_t length)
{
    SystemOutput& system = systemOf(context);
    return system.onServer ? replaceServerStream(system.server, bytes, length)
                           : replaceQueuedAudio(system.device, bytes, length);
}

void pauseSystem(void* context, bool paused)
{
    SystemOutput& system = systemOf(context);
    // Remembered for waitSystem: a held device does not drain its queue, so no time can be
    // computed from it.
    system.paused = paused;
    if (system.onServer) {
        corkServerStream(system.server, paused);
    } else {
        pauseAudio(system.device, paused);
    }
}

void waitSystem(void* context, int32_t milliseconds, const int* descriptors, int count, bool forDevice)
{
    SystemOutput& system = systemOf(context);
    if (endedBySignal(system)) {
        return;
    }
    std::vector<int> sources(descriptors, descriptors + count);
    if (system.onServer) {
        if (forDevice) {
            sources.push_back(serverRequestDescriptor(system.server));
        }
    } else if (forDevice && !system.paused && system.device.id != 0) {
        // SDL asks for nothing: the wait ends when the queue has run down to the low mark.
        const uint64_t queued = queuedBytes(system.device);
        const uint64_t above = queued > deviceLowMark(system) ? queued - deviceLowMark(system) : 0;
        // A full queue of 88200 bytes is 22050 above the mark, and 22050 * 1000 / 44100 gives 500
        // ms.
        const auto drained = static_cast<int32_t>(above * 1000 / (2 * kFramesPerSecond));
        // A negative limit means no limit and must be tested first, as the minimum would pick it
        // and the wait would outlast the queue.
        milliseconds = milliseconds < 0 ? drained : std::min(milliseconds, drained);
    }
    waitForKeyOr(system.terminal, milliseconds, sources.data(), static_cast<int>(sources.size()));
    if (system.onServer) {
        // Cleared after the wait, so a request that came before it ends it at once. Nothing is
        // lost, since wantedSystem asks for the current amount and not for this counter.
        takeServerRequest(system.server);
    }
}

double secondsSystem(void*)
{
    // The clock's starting point is unspecified, so just differences between two readings mean
    // anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

OutputPorts systemPorts(SystemOutput& system)
{
    // The order must follow the fields of OutputPorts. Some neighbours in meaning share a
    // signature, such as reset and close or keyPending and lost, and swapping them would still
    // compile.
    return {&system,      openSystem,   writeSystem,      takenSystem,   soundingSystem, resetSystem,
            closeSystem,  keyPendingSystem, readKeySystem, sleepSystem, lostSystem,     wantedSystem,
            replaceSystem, pauseSystem,  waitSystem,       secondsSystem};
}
