#pragma once
// The queue's ports on the real platform: a stream on the user's sound server
// or else the SDL2 audio device, and the controlling terminal.

#include <functional>

#include "output/AudioDevice.h"
#include "output/OutputPorts.h"
#include "output/ServerStream.h"
#include "output/Terminal.h"

struct SystemOutput {
    // The sound server's stream when one was open at the start; the SDL2 device
    // otherwise, or when SDL_AUDIODRIVER names the way to the sound.
    ServerStream server;
    bool onServer = false;
    AudioDevice device;
    Terminal terminal;
    // The server's stream holds this much; the SDL2 device is kept as full
    // and asks (wanted) once a request's worth has gone.
    ServerBuffering buffering = kPlayerBuffering;
    bool paused = false;
    bool keys = true;  // takes the terminal's keyboard; false: plays without key mode
    // Runs before a signal ends the program, while the terminal is still in key mode.
    std::function<void()> beforeEndingSignal;
};

// Ports that act on `system`, which must outlive them. A device that does not
// open or refuses a buffer ends the run with exit code 4 and the audio layer's
// reason, the terminal restored; so does one that the audio layer gives up
// while it plays (the queue asks). A signal that ends the
// player, noticed while keys are tested or waited for, stops and closes the
// device, restores the terminal and ends the process by that signal.
OutputPorts systemPorts(SystemOutput& system);
