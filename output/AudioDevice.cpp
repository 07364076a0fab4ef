/*
 * Plays unsigned 8-bit stereo through SDL's audio queue and works out progress by subtraction:
 * `written` counts what was queued, SDL reports what is left, and the difference is what the
 * device took. Opening zeroes the count and starts the device; queueing raises it once SDL has
 * accepted the bytes. Replacing takes the dropped bytes out of the count again, whereas a reset
 * leaves it alone. SDL failures in opening and queueing leave through audioFailure, which does not
 * return.
 */
#include "output/AudioDevice.h"

#include <SDL.h>
#include <algorithm>
#include <string>

#include "failure/Failure.h"
#include "output/QuietStandardError.h"
#include "score/ScoreShape.h"

namespace {

constexpr Uint16 kDeviceFrames = 1024;
// Beyond SDL's own two mixing buffers a sound server holds about this much.
constexpr int32_t kServerMilliseconds = 100;

[[noreturn]] void audioFailure(const char* what)
{
    std::string reason = SDL_GetError();
    for (char& c : reason) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    if (reason.empty()) {
        reason = "no reason given";
    }
    exitWith(4, std::string(what) + ": " + reason);
}

}  // namespace

void openAudioDevice(AudioDevice& device)
{
    // SIGINT and SIGTERM belong to the player's terminal handling, not to SDL's quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_AudioSpec wanted{};
    wanted.freq = kFramesPerSecond;
    wanted.format = AUDIO_U8;
    wanted.channels = 2;
    wanted.samples = kDeviceFrames;
    wanted.callback = nullptr;  // queue mode: SDL's thread never calls us
    SDL_AudioSpec obtained{};
    SDL_AudioDeviceID id = 0;
    bool initialised = false;
    {
        QuietStandardError quiet;
        initialised = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (initialised) {
            // No format change is allowed, so SDL converts where the hardware differs and two
            // bytes remain one frame here.
            id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
            if (id == 0) {
                // Copied because quitting the subsystem may replace SDL's error text, which
                // audioFailure reads further down.
                const std::string reason = SDL_GetError();
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                SDL_SetError("%s", reason.c_str());
            }
        }
    }
    if (!initialised) {
        audioFailure("the audio layer does not start");
    }
    if (id == 0) {
        audioFailure("the sound device does not open");
    }
    device.id = id;
    device.written = 0;
    // Two buffers of 1024 frames at 22,050 Hz give 2048000 / 22050 = 92 ms, and the server's share
    // makes it 192.
    device.soundingMilliseconds =
        static_cast<int32_t>(2 * 1000 * int64_t{obtained.samples} / obtained.freq) + kServerMilliseconds;
    device.periodFrames = obtained.samples;
    SDL_PauseAudioDevice(id, 0);
}

void queueAudio(AudioDevice& device, const uint8_t* bytes, uint32_t length)
{
    if (SDL_QueueAudio(device.id, bytes, length) != 0) {
        audioFailure("the sound device refuses a buffer");
    }
    device.written += length;
}

uint64_t queuedBytes(const AudioDevice& device)
{
    return device.written - takenBytes(device);
}

uint64_t takenBytes(const AudioDevice& device)
{
    const uint64_t queued = SDL_GetQueuedAudioSize(device.id);
    // The comparison keeps the unsigned difference from wrapping: 5000 written and 2000 queued
    // give 3000 taken.
    return queued >= device.written ? 0 : device.written - queued;
}

bool audioDeviceLost(const AudioDevice& device)
{
    // SDL reports an unknown id as stopped too, hence the test for a closed device.
    return device.id != 0 && SDL_GetAudioDeviceStatus(device.id) == SDL_AUDIO_STOPPED;
}

void resetAudio(AudioDevice& device)
{
    if (device.id != 0) {
        SDL_PauseAudioDevice(device.id, 1);
        SDL_ClearQueuedAudio(device.id);
    }
}

uint64_t replaceQueuedAudio(AudioDevice& device, const uint8_t* bytes, uint32_t length)
{
    // Locked, so that the device takes nothing between the count and the drop,
    // and finds the new bytes at its next period rather than an empty queue.
    SDL_LockAudioDevice(device.id);
    const uint64_t dropped = SDL_GetQueuedAudioSize(device.id);
    SDL_ClearQueuedAudio(device.id);
    // With 10000 written and 3000 dropped the new bytes start at 7000; 4000 of them bring
    // `written` to 11000.
    device.written -= std::min(dropped, device.written);
    const uint64_t start = device.written;
    const bool queued = length == 0 || SDL_QueueAudio(device.id, bytes, length) == 0;
    // Unlocked before a refusal is raised, since audioFailure does not come back to do it.
    SDL_UnlockAudioDevice(device.id);
    if (!queued) {
        audioFailure("the sound device refuses a buffer");
    }
    device.written += length;
    return start;
}

void pauseAudio(AudioDevice& device, bool paused)
{
    if (device.id != 0) {
        SDL_PauseAudioDevice(device.id, paused ? 1 : 0);
    }
}

void closeAudioDevice(AudioDevice& device)
{
    if (device.id == 0) {
        return;
    }
    QuietStandardError quiet;
    SDL_CloseAudioDevice(device.id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device.id = 0;
}
