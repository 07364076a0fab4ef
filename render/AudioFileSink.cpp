/*
 * Writes the renderer's 8-bit stereo frames to an audio file through libsndfile, or as plain bytes
 * to a raw descriptor. openAudioFile comes first, then the renderer calls exchange through
 * fileExchange, and at the end closeAudioFile finishes and commits the file or discardAudioFile
 * abandons it. A write that fails during rendering is noted in the sink and answered with a null
 * buffer; closeAudioFile reports it. libsndfile reaches the file through callbacks that get the
 * sink as their context.
 */
#include "render/AudioFileSink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "failure/Failure.h"

namespace {

std::string reasonOf(const AudioFileSink& sink, SNDFILE* file)
{
    // libsndfile reports system failures in its own words; the system's are clearer.
    const int error = sink.writeError != 0 ? sink.writeError : errno;
    // The error kept by writeFile goes first, since later calls may have changed errno. With a
    // null `file`, as after a failed open, sf_strerror describes that open.
    return error != 0 ? std::strerror(error) : sf_strerror(file);
}

// The file's bytes go through these rather than through libsndfile's own
// calls on the descriptor, so that a write the system refuses is seen even
// where an encoder drops the failure (FLAC, Vorbis and MPEG on a full disk).
sf_count_t fileLength(void* context)
{
    struct stat info {};
    return ::fstat(static_cast<AudioFileSink*>(context)->output.fd, &info) == 0 ? info.st_size : -1;
}

sf_count_t seekFile(sf_count_t offset, int whence, void* context)
{
    return ::lseek(static_cast<AudioFileSink*>(context)->output.fd, offset, whence);
}

sf_count_t readFile(void* bytes, sf_count_t count, void* context)
{
    const ssize_t got = ::read(static_cast<AudioFileSink*>(context)->output.fd, bytes, static_cast<std::size_t>(count));
    // The callback's result is a byte count, so a failed read is given as zero bytes.
    return got < 0 ? 0 : got;
}

// Goes on after a partial write: if 1000 of 4096 bytes went out, the next call offers 3096 from
// offset 1000. A count below the one asked for therefore means a real failure.
sf_count_t writeFile(const void* bytes, sf_count_t count, void* context)
{
    AudioFileSink& sink = *static_cast<AudioFileSink*>(context);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t wrote = ::write(sink.output.fd, static_cast<const char*>(bytes) + done,
                                      static_cast<std::size_t>(count - done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            // Only the first failure is kept, as later ones may just follow from it. A write of
            // zero bytes sets no errno; EIO stands in, because a zero in writeError means no
            // failure.
            if (sink.writeError == 0) {
                sink.writeError = wrote < 0 ? errno : EIO;
            }
            break;
        }
        done += wrote;
    }
    return done;
}

sf_count_t tellFile(void* context)
{
    return ::lseek(static_cast<AudioFileSink*>(context)->output.fd, 0, SEEK_CUR);
}

// A format of zero marks the raw entry, which uses neither a libsndfile handle nor the output
// file.
bool isRaw(const AudioFileSink& sink)
{
    return sink.format->sndfileFormat == 0;
}

bool writeRaw(AudioFileSink& sink, const uint8_t* bytes, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t wrote = ::write(sink.rawFd, bytes + done, count - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            sink.failure = wrote < 0 ? std::strerror(errno) : "nothing could be written";
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// A frame is two bytes, one per channel, so 100 frames make 200 bytes and also 200 samples.
bool writeFrames(AudioFileSink& sink, const uint8_t* bytes, int32_t frames)
{
    const std::size_t count = static_cast<std::size_t>(frames) * 2;
    if (isRaw(sink)) {
        return writeRaw(sink, bytes, count);
    }
    // Cleared so that reasonOf cannot blame an error left by an earlier call.
    errno = 0;
    sf_count_t written = 0;
    sf_count_t expected = frames;
    if (sink.format->samples == SampleForm::bytes) {
        // The data chunk takes the frames byte for byte.
        written = sf_write_raw(sink.file, bytes, static_cast<sf_count_t>(count));
        // sf_write_raw counts bytes while the two writef calls count frames, so the expected
        // result differs.
        expected = static_cast<sf_count_t>(count);
    } else {
        sink.samples.resize(count);
        if (sink.shaping != nullptr) {
            shapeSamples(*sink.shaping, bytes, sink.samples.data(), frames);
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                // Unsigned bytes centre on 128: 128 becomes 0, 0 becomes -32768 and 255 becomes
                // 32512, all within a short.
                sink.samples[i] = static_cast<short>((bytes[i] - 128) * 256);
            }
        }
        if (sink.format->samples == SampleForm::shorts) {
            written = sf_writef_short(sink.file, sink.samples.data(), frames);
        } else {
            // Each 16-bit value exactly, as libsndfile scales a short.
            sink.floatSamples.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                sink.floatSamples[i] = static_cast<float>(sink.samples[i]) / 32768.0f;
            }
            written = sf_writef_float(sink.file, sink.floatSamples.data(), frames);
        }
    }
    // The count alone is not enough: an encoder may take all the frames and drop a refused write,
    // which then shows only in writeError.
    if (written != expected || sf_error(sink.file) != 0 || sink.writeError != 0) {
        sink.failure = reasonOf(sink, sink.file);
        return false;
    }
    return true;
}

// A negative count ends the rendering, zero asks for the buffer without writing, and a positive
// one writes that many frames first. Null tells the renderer to stop; endingSignal and failure
// keep the cause.
uint8_t* exchange(void* context, uint8_t*, int32_t frameCount)
{
    AudioFileSink& sink = *static_cast<AudioFileSink*>(context);
    if (frameCount < 0) {
        return nullptr;
    }
    if ((sink.endingSignal = pendingEndingSignal(sink.output)) != 0) {
        return nullptr;
    }
    // The renderer only ever holds the one buffer, so it always gets it back.
    if (frameCount > 0) {
        // Shaped in place before writing. Sixteen-bit formats are left alone here, because
        // writeFrames shapes them while widening and needs the original bytes.
        if (sink.shaping != nullptr && !sink.format->sixteenBit()) {
            shapeBytes(*sink.shaping, sink.buffer.data(), frameCount);
        }
        if (!writeFrames(sink, sink.buffer.data(), frameCount)) {
            return nullptr;
        }
        // Counted only after the write succeeded; closeAudioFile relies on zero meaning that no
        // frame was written.
        sink.framesWritten += frameCount;
        if (sink.progress != nullptr) {
            updateProgress(*sink.progress, sink.framesWritten, monotonicSeconds());
        }
    }
    return sink.buffer.data();
}

// Depends on totalFrames too, as a long score may go into the format's large variant.
int majorOf(const AudioFileSink& sink)
{
    return sndfileFormatFor(*sink.format, sink.totalFrames) & SF_FORMAT_TYPEMASK;
}

// The bytes 0, 0, 0, 46 give 46. The casts come before the shifts, so a high first byte does not
// overflow an int.
uint32_t bigEndian32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

void storeBigEndian32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

// An AIFF of no frames ends in a sound chunk of no bytes, which some readers
// take for a missing one: the chunk gets a four-byte offset before its (no)
// first frame, which every reader skips. Anything else is left as it is.
bool padEmptySoundChunk(int fd)
{
    constexpr std::size_t kEmptyAiffBytes = 54;  // FORM, COMM of 18 bytes, SSND of 8
    // 12 bytes of FORM header, then 8 of chunk header and 18 of content for COMM: 38.
    constexpr std::size_t kSound = 38;
    // Four bytes longer than the file looked for: a read of exactly 54 shows that it ends there,
    // and the zeros left at the end become the padding.
    uint8_t header[kEmptyAiffBytes + 4] = {};
    if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(kEmptyAiffBytes) ||
        std::memcmp(header, "FORM", 4) != 0 || bigEndian32(header + 4) != kEmptyAiffBytes - 8 ||
        std::memcmp(header + kSound, "SSND", 4) != 0 || bigEndian32(header + kSound + 4) != 8) {
        // Nothing to pad is no failure; false is kept for a write that did not go through.
        return true;
    }
    // The FORM size goes from 46 to 50 and the sound chunk's from 8 to 12, both by the four bytes
    // added; the offset field then says to skip them.
    storeBigEndian32(header + 4, kEmptyAiffBytes - 8 + 4);
    storeBigEndian32(header + kSound + 4, 12);
    storeBigEndian32(header + kSound + 8, 4);
    return ::pwrite(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
}

}  // namespace

// The path must be longer than the extension, so ".wav" alone does not count as having it. Case is
// ignored: "SONG.WAV" matches ".wav".
bool hasExtension(const std::string& path, const char* extension)
{
    const std::size_t length = std::strlen(extension);
    return path.size() > length && ::strcasecmp(path.c_str() + path.size() - length, extension) == 0;
}

// The raw entry matches only when the whole path equals its name; the others match by ending. The
// first match in the table wins, and null means an unknown format.
const AudioFormat* audioFormatFor(const std::string& path)
{
    for (const AudioFormat& format : kAudioFormats) {
        if (format.sndfileFormat == 0 ? path == format.extension
                                      : hasExtension(path, format.extension) ||
                                            (format.otherExtension != nullptr && hasExtension(path, format.otherExtension))) {
            return &format;
        }
    }
    return nullptr;
}

std::string audioExtensionList()
{
    std::string list;
    for (const AudioFormat& format : kAudioFormats) {
        if (format.sndfileFormat != 0) {
            list += (list.empty() ? "" : ", ") + std::string(format.extension);
        }
    }
    return list;
}

std::string audioFormatHelp()
{
    std::string help;
    for (const AudioFormat& format : kAudioFormats) {
        std::string names = format.extension;
        if (format.otherExtension != nullptr) {
            names += ", " + std::string(format.otherExtension);
        }
        // Pads the names to 12 columns so that the descriptions line up; longer names are kept
        // whole.
        names.resize(std::max<std::size_t>(names.size(), 12), ' ');
        help += "  " + names + format.description + "\n";
    }
    return help;
}

// A mostFrames of zero means no limit. Past the limit the large variant is given, and if that is
// zero, extensionsHolding leaves the format out.
int sndfileFormatFor(const AudioFormat& format, int64_t totalFrames)
{
    if (format.mostFrames == 0 || totalFrames <= format.mostFrames) {
        return format.sndfileFormat;
    }
    return format.largeSndfileFormat;
}

std::string extensionsHolding(int64_t totalFrames)
{
    std::string list;
    for (const AudioFormat& format : kAudioFormats) {
        if (format.sndfileFormat != 0 && sndfileFormatFor(format, totalFrames) != 0) {
            list += (list.empty() ? "" : ", ") + std::string(format.extension);
        }
    }
    return list;
}

// The sink's path, format and totalFrames must be set before this call, as they choose the file
// and its header.
void openAudioFile(AudioFileSink& sink)
{
    if (isRaw(sink)) {
        return;
    }
    SF_INFO info{};
    info.samplerate = kFramesPerSecond;
    info.channels = 2;
    info.format = sndfileFormatFor(*sink.format, sink.totalFrames);
    sink.output.path = sink.path;
    openOutputFile(sink.output);
    // Asking for the position fails on a pipe, so such a target is refused before anything is
    // rendered.
    if (sink.format->seeksBack && ::lseek(sink.output.fd, 0, SEEK_CUR) < 0) {
        std::string streamed;
        for (const AudioFormat& format : kAudioFormats) {
            if (format.sndfileFormat != 0 && !format.seeksBack) {
                streamed += std::string(format.extension) + ", ";
            }
        }
        failOutputFile(sink.output, std::string("a ") + sink.format->extension +
                                        " file is finished by going back to its start, which a pipe cannot do; "
                                        "into a pipe write " + streamed + "or the raw frames of -o -");
    }
    errno = 0;
    SF_VIRTUAL_IO calls{fileLength, seekFile, readFile, writeFile, tellFile};  // copied by libsndfile
    // libsndfile keeps the sink's address for its callbacks, so the sink must not move until
    // sf_close.
    sink.file = sf_open_virtual(&calls, SFM_WRITE, &info, &sink);
    if (sink.file == nullptr) {
        failOutputFile(sink.output, reasonOf(sink, nullptr));
    }
}

// The result points to the sink, which must outlive it.
BufferExchange fileExchange(AudioFileSink& sink)
{
    return {&sink, exchange};
}

void closeAudioFile(AudioFileSink& sink)
{
    if (isRaw(sink)) {
        if (!sink.failure.empty()) {
            exitWith(4, "cannot write standard output: " + sink.failure);
        }
        return;
    }
    // Cleanup runs in a fixed order: the encoder is closed while the descriptor is still open,
    // since sf_close may write its last data through the callbacks, and the commit comes last,
    // once no failure or signal is left.
    const int major = majorOf(sink);
    errno = 0;
    if (sink.framesWritten == 0 && (major == SF_FORMAT_FLAC || major == SF_FORMAT_MPEG)) {
        // These encoders start at the first frame: without one they would write nothing at all.
        sf_command(sink.file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    }
    const int result = sf_close(sink.file);
    sink.file = nullptr;
    // A failure noted during rendering is kept, as it came first. Otherwise the text comes from
    // writeError, then errno, then libsndfile's result.
    if (sink.failure.empty() && (result != 0 || sink.writeError != 0)) {
        sink.failure = sink.writeError != 0 ? std::strerror(sink.writeError)
                       : errno != 0         ? std::strerror(errno)
                                            : sf_error_number(result);
    }
    // Done after sf_close, when libsndfile no longer writes the header that is patched here.
    if (sink.failure.empty() && sink.framesWritten == 0 && major == SF_FORMAT_AIFF &&
        !padEmptySoundChunk(sink.output.fd)) {
        sink.failure = std::strerror(errno);
    }
    if (!sink.failure.empty()) {
        failOutputFile(sink.output, sink.failure);
    }
    if ((sink.endingSignal = pendingEndingSignal(sink.output)) != 0) {
        failOutputFile(sink.output, "stopped by a signal");  // whose default action ends the process first
    }
    commitOutputFile(sink.output);
}

void discardAudioFile(AudioFileSink& sink)
{
    // Closed before the output is abandoned, because sf_close may still write through its
    // descriptor. A null handle means it was never opened or is already closed.
    if (sink.file != nullptr) {
        sf_close(sink.file);
        sink.file = nullptr;
    }
    abandonOutputFile(sink.output);
}
