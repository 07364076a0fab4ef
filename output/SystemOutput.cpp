#include "output/SystemOutput.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "failure/Failure.h"
#include "output/QuietStandardError.h"

namespace {

SystemOutput& systemOf(void* context)
{
    return *static_cast<SystemOutput*>(context);
}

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
    closeAll(system);
    dieBySignal(signal);
    return true;
}

bool openSystem(void* context)
{
    SystemOutput& system = systemOf(context);
    watchSignals(system.terminal);  // before the sound's threads start
    if (serverWanted()) {
        QuietStandardError quiet;
        system.onServer = openServerStream(system.server);
    }
    std::string failure = system.onServer ? std::string() : openAudioDevice(system.device);
    if (!failure.empty()) {
        restoreTerminal(system.terminal);
        exitWith(4, std::move(failure));
    }
    enterKeyMode(system.terminal);
    return true;
}

bool writeSystem(void* context, const uint8_t* bytes, uint32_t length)
{
    SystemOutput& system = systemOf(context);
    if (system.onServer) {
        writeServerStream(system.server, bytes, length);
        return true;
    }
    std::string failure = queueAudio(system.device, bytes, length);
    if (!failure.empty()) {
        exitWith(4, std::move(failure));
    }
    return true;
}

uint64_t takenSystem(void* context)
{
    SystemOutput& system = systemOf(context);
    return system.onServer ? serverTakenBytes(system.server) : takenBytes(system.device);
}

int32_t soundingSystem(void* context)
{
    SystemOutput& system = systemOf(context);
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

void readKeySystem(void* context)
{
    SystemOutput& system = systemOf(context);
    if (keyPending(system.terminal)) {
        discardKey(system.terminal);
    }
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

}  // namespace

OutputPorts systemPorts(SystemOutput& system)
{
    return {&system,      openSystem,  writeSystem,      takenSystem,   soundingSystem,
            resetSystem, closeSystem, keyPendingSystem, readKeySystem, sleepSystem, lostSystem};
}
