#pragma once
// Where cadenzor-render sends the renderer's frames: an audio file written
// through libsndfile, or the raw frames on standard output.

#include <cstdint>
#include <optional>
#include <sndfile.h>
#include <string>
#include <vector>

#include "synth/BufferExchange.h"
#include "tools/Progress.h"

enum class AudioFormat {
    raw,   // the frames as they are, for a pipe
    wav,   // 8-bit unsigned: exactly the bytes the player hands to its device
    flac,  // 16-bit: each byte b as (b - 128) << 8, which decodes back exactly
    ogg,   // Vorbis, from the same 16-bit samples; lossy
    aiff,  // 16-bit, as FLAC
};

// The format that `path` names: "-" is raw; otherwise its extension, in any case.
std::optional<AudioFormat> audioFormatFor(const std::string& path);

struct AudioFileSink {
    std::string path;
    AudioFormat format = AudioFormat::raw;
    SNDFILE* file = nullptr;
    int rawFd = 1;  // raw frames go to standard output
    bool attempted = false;  // openAudioFile was called
    bool opened = false;
    bool existedBefore = false;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferBytes);  // lent to the renderer
    std::vector<short> samples;                                         // the 16-bit formats' conversion
    int64_t framesWritten = 0;
    std::string failure;  // why the output could not be written; empty while all is well
    Progress* progress = nullptr;
};

// Creates the destination. False, with `failure` set, when it cannot.
bool openAudioFile(AudioFileSink& sink);

// The seam for the renderer. A buffer that cannot be written sets `failure`
// and answers as a stopped playback would, so that rendering ends there.
BufferExchange fileExchange(AudioFileSink& sink);

// Finishes the file (headers, encoder). False, with `failure` set, when that fails.
bool closeAudioFile(AudioFileSink& sink);

// Removes what a failed write left at `path`, if it is a regular file: a
// device or a pipe named as the output is never removed.
void removePartialFile(const std::string& path);

// Closes and removes what a failed render left behind; a file that was there
// before and could not even be opened is left alone.
void discardAudioFile(AudioFileSink& sink);
