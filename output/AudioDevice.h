#pragma once
// The audio device on SDL2, in queue mode: bytes are queued from the program's
// thread and SDL's own audio thread takes them from SDL's queue. That thread
// never calls into us and touches nothing of ours; whether a buffer has been
// played is worked out here from SDL's count of what is still queued.

#include <cstdint>
#include <string>

struct AudioDevice {
    uint32_t id = 0;                   // SDL's device id; 0 while closed
    uint64_t written = 0;              // bytes queued since opening
    int32_t soundingMilliseconds = 0;  // how long bytes already taken still take to be heard
    int32_t periodFrames = 0;          // frames the device takes from the queue at a time
};

// Opens the default device for 22,050 Hz, 8-bit unsigned, 2 channels, and
// starts it. On failure gives one line with the audio layer's reason (the
// libraries' own chatter is kept off standard error); empty on success.
std::string openAudioDevice(AudioDevice& device);

// Queues `length` bytes behind those already queued. On failure gives the
// reason; empty on success.
std::string queueAudio(AudioDevice& device, const uint8_t* bytes, uint32_t length);

// How many of the bytes written since opening the device has taken.
uint64_t takenBytes(const AudioDevice& device);

// Whether the audio layer has given the device up (it stops a device whose
// server went away or whose writes fail, and then drains the queue into nothing).
bool audioDeviceLost(const AudioDevice& device);

// Stops the sound at once and drops whatever is still queued.
void resetAudio(AudioDevice& device);

// Drops what is queued and not yet taken and queues `length` bytes (none
// for silence) in its place while the device goes on, in one step, so that
// its next period starts with them. On failure gives the reason.
std::string replaceQueuedAudio(AudioDevice& device, const uint8_t* bytes, uint32_t length);

// Holds the device (it plays silence, and the queue waits) or lets it go on.
void pauseAudio(AudioDevice& device, bool paused);

// Releases the device and the audio subsystem; nothing is reported.
void closeAudioDevice(AudioDevice& device);
