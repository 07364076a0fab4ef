#pragma once
// The live player's state and its turns. The sound is rendered one device
// period at a time, each stretch through renderScore with a FrameRange, so
// that playback can stop and start again at any frame with exactly the state
// that the whole render has there. A small number of periods is queued ahead;
// a jump or a save drops the queue, so the new sound starts at the device's
// next period. Everything runs on the program's thread.

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "compiler/ScoreText.h"
#include "live/LiveDisplay.h"
#include "live/LiveKeys.h"
#include "live/LiveOptions.h"
#include "live/ScoreWatch.h"
#include "output/AudioDevice.h"
#include "output/Terminal.h"
#include "score/CompiledScore.h"
#include "synth/Renderer.h"
#include "synth/SynthTables.h"

// A compiled score ready to play: its tables and the range the options name.
struct LoadedScore {
    CompiledScore score;
    SynthTables tables;
    FrameRange range;
};

// A stretch handed to the device.
struct QueuedStretch {
    uint64_t deviceStart;  // in the device's count of bytes written
    uint64_t deviceEnd;
    int64_t firstFrame;    // of the score
    std::array<uint8_t, 2> peak;
};

struct LivePlayback {
    LiveOptions options;
    LoadedScore loaded;
    AudioDevice device;
    Terminal terminal;
    ScoreWatch watch;
    LiveDisplay display;
    int64_t next = 0;  // the next frame to render
    bool paused = false;
    bool quit = false;
    std::deque<QueuedStretch> queued;
    int64_t heardFrame = 0;  // where the sound the device takes now stands
    std::array<uint8_t, 2> heardPeak{};
    double playedOutSince = -1;  // when the device took the range's last byte
    uint64_t restarts = 0;       // saves that changed what plays
    std::string lastReport;

    LivePlayback() = default;
    LivePlayback(const LivePlayback&) = delete;
    LivePlayback& operator=(const LivePlayback&) = delete;
    // Whatever ends the run: the device stops, the terminal is as it was found.
    ~LivePlayback();
};

// Stops the device, leaves the status line and restores the terminal; may be called again.
void closePlayback(LivePlayback& playback);

// Loads and compiles the score and resolves the range. A score error is
// thrown as the CompileFailure with the text kept in `text`.
LoadedScore loadLive(const LiveOptions& options, ScoreText& text);

// Opens the device (exit code 4 with the reason when it does not open) and
// queues the start of the range. The terminal is the caller's to set.
void startPlayback(LivePlayback& playback);

// Moves the playback to `frame`: what is queued goes, and the device's next
// period starts there. Queues one period; keepPlaying queues the rest, so
// that keys pressed together cost a period each.
void seekTo(LivePlayback& playback, int64_t frame);

void applyKey(LivePlayback& playback, LiveKey key);

// The score was saved: compiles it again and, if it compiled, plays from the
// first bar that changed; otherwise keeps playing and reports the error.
void reloadScore(LivePlayback& playback);

// Queues what the device needs next and notes what it is playing.
void keepPlaying(LivePlayback& playback);

// The range has played out (and is not looped): the device has heard it all.
bool playedOut(const LivePlayback& playback, double nowSeconds);

StatusView statusOf(const LivePlayback& playback);
