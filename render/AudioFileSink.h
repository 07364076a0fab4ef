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

// How the frames reach the file.
enum class SampleForm : uint8_t {
    bytes,   // byte for byte, the player's 8-bit frames
    shorts,  // each byte b as (b - 128) << 8, which decodes back exactly (lossy encoders aside)
    // The same 16-bit values as floats, scaled to -1..1: for an encoder whose
    // 16-bit input path is broken (libsndfile's MPEG encoder turns it into noise).
    floats,
};

// One row per kind of file cadenzor-render writes: a new format is one more row.
struct AudioFormat {
    const char* extension;       // with its dot; "-" names the raw frames on standard output
    const char* otherExtension;  // another spelling of the same format, or nullptr
    int sndfileFormat;           // libsndfile's major and subtype; 0 for the raw frames
    SampleForm samples;
    bool seeksBack;              // finished by going back to its header, which a pipe cannot do
    const char* description;     // for --help
    // The header counts the sound in 32 bits: past `mostFrames` (0 for no
    // such limit) the file is written as `largeSndfileFormat`, or refused where that is 0.
    int64_t mostFrames = 0;
    int largeSndfileFormat = 0;

    bool sixteenBit() const { return samples != SampleForm::bytes; }
};

// A RIFF or FORM size counts every byte after it in 32 bits; the allowance
// covers the chunks that come before the sound.
inline constexpr int64_t kMostSoundBytes = 0xFFFFFFFFLL - 4096;

inline constexpr AudioFormat kAudioFormats[] = {
    {".wav", nullptr, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, SampleForm::bytes, true,
     "8-bit unsigned WAV: exactly the player's frames (RF64 past 4 GB)", kMostSoundBytes / 2,
     SF_FORMAT_RF64 | SF_FORMAT_PCM_U8},
    {".flac", nullptr, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SampleForm::shorts, true, "16-bit FLAC, lossless"},
    {".ogg", nullptr, SF_FORMAT_OGG | SF_FORMAT_VORBIS, SampleForm::shorts, false, "Ogg Vorbis, lossy"},
    {".aiff", ".aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, SampleForm::shorts, true, "16-bit AIFF, up to 4 GB",
     kMostSoundBytes / 4},
    {".mp3", nullptr, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, SampleForm::floats, true, "MPEG layer III, lossy"},
    {"-", nullptr, 0, SampleForm::bytes, false, "the raw frames (8-bit unsigned, left then right) on standard output"},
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
    std::vector<float> floatSamples;                                    // and theirs as floats
    int64_t framesWritten = 0;
    // Why a buffer could not be written, kept until the render has stopped:
    // the renderer's seam answers by stopping, and the failure is raised after.
    std::string failure;
    int writeError = 0;   // the first errno of the file's own writes, whatever the encoder made of it
    int endingSignal = 0; // a signal that stopped the render, to be acted on once the file is discarded
    Progress* progress = nullptr;
    FrameShaping* shaping = nullptr;  // set only when the user asked for the frames to change
};

// Creates the destination. When it cannot, the run ends with code 4 and the reason.
void openAudioFile(AudioFileSink& sink);

// The seam for the renderer. A buffer that cannot be written sets `failure`
// and answers as a stopped playback would, so that rendering ends there.
BufferExchange fileExchange(AudioFileSink& sink);

// Finishes the file (headers, encoder) and puts it in place of what the path
// named before. A write that failed on the way, or fails now, ends the run
// with code 4 and leaves the old file; a signal that stopped the render ends
// the process by its default action, also after the file is discarded.
void closeAudioFile(AudioFileSink& sink);

// Closes and removes what a failed render wrote; what the path named before
// stays as it was.
void discardAudioFile(AudioFileSink& sink);
