#pragma once
// The live player's playback on the output ports. The device asks for bytes
// and is given exactly as many, rendered then through renderScore with a
// FrameRange, so that playback can stop and start again at any frame with
// exactly the state that the whole render has there. A jump or a save drops
// what the device holds unheard and puts the new sound in its place.
// Everything here runs on the program's thread.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "live/LiveKeys.h"
#include "live/LiveOptions.h"
#include "output/OutputPorts.h"
#include "engine/PreparedScore.h"
#include "score/CompiledScore.h"
#include "score/Diagnostic.h"

// A compiled score ready to play: the prepared score, the range the options
// name, and the compiler's warnings as rows and as lines.
struct LoadedScore {
    PreparedScore prepared;
    FrameRange range;
    std::vector<ScoreWarning> warnings;
    std::vector<std::string> warningLines;  // each with its source line and caret
};

// A stretch handed to the device.
struct QueuedStretch {
    uint64_t deviceStart;  // in the device's count of bytes taken
    uint64_t deviceEnd;
    int64_t firstFrame;  // of the score
    std::array<uint8_t, 2> peak;
};

// Where stretches are rendered, kept from one to the next.
struct RenderScratch {
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> frames;
};

// Keys that take the next key too: s and a digit, g and a bar number.
struct PendingKey {
    LiveKey key = LiveKey::none;
    std::string digits;
};

struct LivePlayback {
    LiveOptions options;
    OutputPorts ports{};
    std::shared_ptr<const LoadedScore> original;  // the score as compiled; null until one compiled
    std::shared_ptr<const LoadedScore> loaded;    // as it sounds: the original at the practice tempo
    int tempoPercent = 100;
    FrameRange range;       // what plays: the options' range, narrowed by the loop points
    bool looping = false;   // --loop, or loop points set
    VoiceMask muted{};      // the voices left out (keys 1-5, s)
    int solo = 0;           // the voice soloed, or 0
    bool stay = false;      // a save elsewhere keeps the bar playing
    bool opened = false;
    bool paused = false;
    bool quit = false;
    std::string endReason = "quit";  // how the run ends: played, quit, stopped or error
    int64_t next = 0;       // the next frame to render
    uint64_t written = 0;   // device bytes handed over, in the count of `taken`
    std::deque<QueuedStretch> queued;
    int64_t heardFrame = 0;  // where the sound the device plays now stands
    std::array<uint8_t, 2> heardPeak{};
    double playedOutAt = -1;  // when the last of the range will have been heard; -1 while there is more
    uint64_t restarts = 0;    // saves that changed what plays
    std::string lastReport;   // to show above the status line; cleared once shown
    std::string notice;       // a standing word for the status line ("the score is empty")
    std::string warningReport;  // the current score's warnings in full, for the w key
    std::vector<ScoreWarning> mixWraps;  // where the mix of the original wraps, once measured
    PendingKey pending;
    std::vector<std::string> events;  // for the positions output, in order; taken by whoever writes them
    RenderScratch scratch;
};

// Opens the device through the ports and starts the range (when a score is loaded).
void startPlayback(LivePlayback& playback);

// Stops the device; may be called again.
void closePlayback(LivePlayback& playback);

// Moves the playback to `frame`: what the device holds unheard goes, and the
// next sound is the frame's.
void seekTo(LivePlayback& playback, int64_t frame);

// Hands the device what it asks for and notes what it plays.
void keepPlaying(LivePlayback& playback);

// Whether the device would take bytes that the playback has to give.
bool hasSoundToGive(const LivePlayback& playback);

// The range has played out (and is not looped) and the last of it has been heard.
bool playedOut(const LivePlayback& playback);

void applyKey(LivePlayback& playback, KeyPress key);

// A save compiled: `fresh` replaces what plays, from `from` (a frame of
// `fresh` as compiled, or -1 where the sound is the same).
void takeNewScore(LivePlayback& playback, std::shared_ptr<const LoadedScore> fresh, int64_t from);

// Plays on at `percent` of the score's tempo (clamped to the range there is), where the sound is.
void setTempo(LivePlayback& playback, int percent);

// Pauses or resumes.
void setPaused(LivePlayback& playback, bool paused);

// Mutes or unmutes voice 1-5, or solos it (0 ends a solo); the sound changes at once.
void setVoiceMuted(LivePlayback& playback, int voice, bool muted);
void setSolo(LivePlayback& playback, int voice);

// Plays `bar` (1-based) to the end of the range, or to the end of bar `to` (looped when `loop`).
// False when the score has no such bar.
bool playBars(LivePlayback& playback, int32_t bar, int32_t to = 0, bool loop = false);

// The frame of the sound heard, within the score.
int64_t positionFrame(const LivePlayback& playback);
