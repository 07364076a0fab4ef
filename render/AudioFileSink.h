#pragma once
// Where cadenzor-render sends the renderer's frames: an audio file written
// through libsndfile, or the raw frames on standard output.

#include <cstdint>
#include <optional>
#include <sndfile.h>
#include <string>
#include <vector>

#include "synth/BufferExchange.h"
#include "render/Loudness.h"
#include "render/Progress.h"

// One row per kind of file cadenzor-render writes: a new format is one more row.
struct AudioFormat {
    const char* extension;       // with its dot; "-" names the raw frames on standard output
    const char* otherExtension;  // another spelling of the same format, or nullptr
    int sndfileFormat;           // libsndfile's major and subtype; 0 for the raw frames
    bool sixteenBit;             // each byte b as (b - 128) << 8, which decodes back exactly (lossy encoders aside)
    const char* description;     // for --help
};

inline constexpr AudioFormat kAudioFormats[] = {
    {".wav", nullptr, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, false, "8-bit unsigned WAV: exactly the player's frames"},
    {".flac", nullptr, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true, "16-bit FLAC, lossless"},
    {".ogg", nullptr, SF_FORMAT_OGG | SF_FORMAT_VORBIS, true, "Ogg Vorbis, lossy"},
    {".aiff", ".aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true, "16-bit AIFF"},
    {".mp3", nullptr, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true, "MPEG layer III, lossy"},
    {"-", nullptr, 0, false, "the raw frames (8-bit unsigned, left then right) on standard output"},
};

// The row that `path` names: "-" is raw; otherwise its extension, in any case.
const AudioFormat* audioFormatFor(const std::string& path);

// The file extensions of the table, as a list for messages: ".wav, .flac, ...".
std::string audioExtensionList();

// The table as --help shows it, one line per format.
std::string audioFormatHelp();

struct AudioFileSink {
    std::string path;
    const AudioFormat* format = nullptr;  // a row of kAudioFormats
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
    FrameShaping* shaping = nullptr;  // set only when the user asked for the frames to change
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
