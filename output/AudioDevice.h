#pragma once
// The audio device on SDL2, in queue mode: bytes are queued from the program's
// thread and SDL's own audio thread takes them from SDL's queue. That thread
// never calls into us and touches nothing of ours; whether a buffer has been
// played is worked out here from SDL's count of what is still queued.

#include <cstdint>

struct AudioDevice {
    uint32_t id = 0;                   // SDL's device id; 0 while closed
    uint64_t written = 0;              // bytes queued since opening
    int32_t soundingMilliseconds = 0;  // how long bytes already taken still take to be heard
    int32_t periodFrames = 0;          // frames the device takes from the queue at a time
};

// Opens the default device for 22,050 Hz, 8-bit unsigned, 2 channels, and
// starts it. A device that does not open ends the run with exit code 4 and
// one line with the audio layer's reason (the libraries' own chatter is kept
// off standard error).
void openAudioDevice(AudioDevice& device);

// Queues `length` bytes behind those already queued; a refusal ends the run
// with exit code 4 and the reason.
void queueAudio(AudioDevice& device, const uint8_t* bytes, uint32_t length);

// How many of the bytes written since opening the device has taken.
uint64_t takenBytes(const AudioDevice& device);

// Whether the audio layer has given the device up (it stops a device whose
// server went away or whose writes fail, and then drains the queue into nothing).
bool audioDeviceLost(const AudioDevice& device);

// Stops the sound at once and drops whatever is still queued.
void resetAudio(AudioDevice& device);

// Drops what is queued and not yet taken and queues `length` bytes (none
// for silence) in its place while the device goes on, in one step, so that
// its next period starts with them. A refusal ends the run as queueAudio's does.
// Gives the count of bytes taken at which they start.
uint64_t replaceQueuedAudio(AudioDevice& device, const uint8_t* bytes, uint32_t length);

// Bytes queued and not yet taken.
uint64_t queuedBytes(const AudioDevice& device);

// Holds the device (it plays silence, and the queue waits) or lets it go on.
void pauseAudio(AudioDevice& device, bool paused);

// Releases the device and the audio subsystem; nothing is reported.
void closeAudioDevice(AudioDevice& device);
