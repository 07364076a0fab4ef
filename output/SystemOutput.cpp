#include "output/SystemOutput.h"

#include <string>
#include <utility>

#include "failure/Failure.h"

namespace {

SystemOutput& systemOf(void* context)
{
    return *static_cast<SystemOutput*>(context);
}

void closeAll(SystemOutput& system)
{
    resetAudio(system.device);
    closeAudioDevice(system.device);
    restoreTerminal(system.terminal);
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
    watchSignals(system.terminal);  // before SDL starts its threads
    std::string failure = openAudioDevice(system.device);
    if (!failure.empty()) {
        restoreTerminal(system.terminal);
        exitWith(4, std::move(failure));
    }
    enterKeyMode(system.terminal);
    return true;
}

bool writeSystem(void* context, const uint8_t* bytes, uint32_t length)
{
    std::string failure = queueAudio(systemOf(context).device, bytes, length);
    if (!failure.empty()) {
        exitWith(4, std::move(failure));
    }
    return true;
}

uint64_t takenSystem(void* context)
{
    return takenBytes(systemOf(context).device);
}

int32_t soundingSystem(void* context)
{
    return systemOf(context).device.soundingMilliseconds;
}

void resetSystem(void* context)
{
    resetAudio(systemOf(context).device);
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
    return audioDeviceLost(systemOf(context).device);
}

}  // namespace

OutputPorts systemPorts(SystemOutput& system)
{
    return {&system,      openSystem,  writeSystem,      takenSystem,   soundingSystem,
            resetSystem, closeSystem, keyPendingSystem, readKeySystem, sleepSystem, lostSystem};
}
