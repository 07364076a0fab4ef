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
#include "render/OutputFile.h"
#include "render/Progress.h"

// One row per kind of file cadenzor-render writes: a new format is one more row.
struct AudioFormat {
    const char* extension;       // with its dot; "-" names the raw frames on standard output
    const char* otherExtension;  // another spelling of the same format, or nullptr
    int sndfileFormat;           // libsndfile's major and subtype; 0 for the raw frames
    bool sixteenBit;             // each byte b as (b - 128) << 8, which decodes back exactly (lossy encoders aside)
    const char* description;     // for --help
    // The header counts the sound in 32 bits: past `mostFrames` (0 for no
    // such limit) the file is written as `largeSndfileFormat`, or refused where that is 0.
    int64_t mostFrames = 0;
    int largeSndfileFormat = 0;
};

// A RIFF or FORM size counts every byte after it in 32 bits; the allowance
// covers the chunks that come before the sound.
inline constexpr int64_t kMostSoundBytes = 0xFFFFFFFFLL - 4096;

inline constexpr AudioFormat kAudioFormats[] = {
    {".wav", nullptr, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, false,
     "8-bit unsigned WAV: exactly the player's frames (RF64 past 4 GB)", kMostSoundBytes / 2,
     SF_FORMAT_RF64 | SF_FORMAT_PCM_U8},
    {".flac", nullptr, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true, "16-bit FLAC, lossless"},
    {".ogg", nullptr, SF_FORMAT_OGG | SF_FORMAT_VORBIS, true, "Ogg Vorbis, lossy"},
    {".aiff", ".aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true, "16-bit AIFF, up to 4 GB", kMostSoundBytes / 4},
    {".mp3", nullptr, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true, "MPEG layer III, lossy"},
    {"-", nullptr, 0, false, "the raw frames (8-bit unsigned, left then right) on standard output"},
};

// Whether `path` ends in `extension` (with its dot), in any case, after a name.
bool hasExtension(const std::string& path, const char* extension);

// The row that `path` names: "-" is raw; otherwise its extension, in any case.
const AudioFormat* audioFormatFor(const std::string& path);

// The file extensions of the table, as a list for messages: ".wav, .flac, ...".
std::string audioExtensionList();

// The table as --help shows it, one line per format.
std::string audioFormatHelp();

// The libsndfile format in which a file of `format` holds `totalFrames`: its
// own, its large one past its limit, or 0 when no file of its kind holds them.
int sndfileFormatFor(const AudioFormat& format, int64_t totalFrames);

// The file extensions whose files hold `totalFrames`, as a list for messages.
std::string extensionsHolding(int64_t totalFrames);

struct AudioFileSink {
    std::string path;
    const AudioFormat* format = nullptr;  // a row of kAudioFormats
    int64_t totalFrames = 0;              // of the whole render, which picks the file's format
    OutputFile output;
    SNDFILE* file = nullptr;
    int rawFd = 1;  // raw frames go to standard output
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferBytes);  // lent to the renderer
    std::vector<short> samples;                                         // the 16-bit formats' conversion
    int64_t framesWritten = 0;
    std::string failure;  // why the output could not be written; empty while all is well
    int endingSignal = 0; // a signal that stopped the render, to be acted on once the file is discarded
    Progress* progress = nullptr;
    FrameShaping* shaping = nullptr;  // set only when the user asked for the frames to change
};

// Creates the destination. False, with `failure` set, when it cannot.
bool openAudioFile(AudioFileSink& sink);

// The seam for the renderer. A buffer that cannot be written sets `failure`
// and answers as a stopped playback would, so that rendering ends there.
BufferExchange fileExchange(AudioFileSink& sink);

// Finishes the file (headers, encoder) and puts it in place of what the
// path named before. False, with `failure` or `endingSignal` set, when that fails.
bool closeAudioFile(AudioFileSink& sink);

// Closes and removes what a failed render wrote; what the path named before
// stays as it was.
void discardAudioFile(AudioFileSink& sink);
