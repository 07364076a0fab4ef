#pragma once
// What the sound's users need of the platform: a device that plays queued
// bytes in order without gaps and can say how many it has taken, the
// console's keyboard, and a clock. Every call comes from the program's one
// thread. The player's queue uses the first part; the live player, which
// writes only what the device asks for and jumps, all of it. Tests fill this
// with a fake whose progress they control.

#include <cstdint>
#include <string>

struct OutputPorts {
    void* context;
    // Opens the default device for 22,050 Hz 8-bit stereo and takes the
    // keyboard. A device that refuses ends the run (an ExitRequest with code 4 and the reason).
    void (*open)(void* context);
    // Queues bytes behind those already queued; a refusal ends the run as open's does.
    void (*write)(void* context, const uint8_t* bytes, uint32_t length);
    // How many of the bytes written since opening the device has taken.
    uint64_t (*taken)(void* context);
    // How long bytes already taken still take to be heard, in milliseconds.
    int32_t (*soundingMilliseconds)(void* context);
    // Stops the sound at once and drops whatever is queued.
    void (*reset)(void* context);
    // Releases the device and leaves the keyboard as it was found.
    void (*close)(void* context);
    bool (*keyPending)(void* context);
    // Reads what one key press sent (possibly part of it, or several presses).
    std::string (*readKey)(void* context);
    // Sleeps for up to `milliseconds`, less when a key arrives.
    void (*sleep)(void* context, int32_t milliseconds);
    // Whether the device has stopped for good (its sound server gone, its
    // file full): what it still takes is heard by no one.
    bool (*lost)(void* context);

    // How many bytes the device asks for now beyond those queued for it.
    uint32_t (*wanted)(void* context);
    // Drops what is queued and not yet taken, and what the device holds
    // unheard, and queues `length` bytes in its place: the next sound heard.
    // Gives the count of bytes taken at which they start.
    uint64_t (*replace)(void* context, const uint8_t* bytes, uint32_t length);
    // Holds the sound where it stands, or lets it go on.
    void (*pause)(void* context, bool paused);
    // Sleeps until a key or a signal arrives, one of `descriptors` is
    // readable, `milliseconds` pass (never, when negative), or, with
    // `forDevice`, the device asks for bytes.
    void (*wait)(void* context, int32_t milliseconds, const int* descriptors, int count, bool forDevice);
    // Seconds on a clock that never jumps.
    double (*seconds)(void* context);
};
