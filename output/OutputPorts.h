#pragma once
// What the wave output queue needs of the platform: a device that plays
// queued bytes in order without gaps and can say how many it has taken, and
// the console's keyboard. Every call comes from the program's one thread.
// Tests fill this with a fake whose progress they control.

#include <cstdint>

struct OutputPorts {
    void* context;
    // Opens the default device for 22,050 Hz 8-bit stereo and takes the
    // keyboard; false (or a thrown ExitRequest with the reason) when the device refuses.
    bool (*open)(void* context);
    // Queues bytes behind those already queued; false (or a thrown ExitRequest) when the device refuses them.
    bool (*write)(void* context, const uint8_t* bytes, uint32_t length);
    // How many of the bytes written since opening the device has taken.
    uint64_t (*taken)(void* context);
    // How long bytes already taken still take to be heard, in milliseconds.
    int32_t (*soundingMilliseconds)(void* context);
    // Stops the sound at once and drops whatever is queued.
    void (*reset)(void* context);
    // Releases the device and leaves the keyboard as it was found.
    void (*close)(void* context);
    bool (*keyPending)(void* context);
    // Reads one key and drops it.
    void (*readKey)(void* context);
    // Sleeps for up to `milliseconds`, less when a key arrives.
    void (*sleep)(void* context, int32_t milliseconds);
    // Whether the device has stopped for good (its sound server gone, its
    // file full): what it still takes is heard by no one.
    bool (*lost)(void* context);
};
