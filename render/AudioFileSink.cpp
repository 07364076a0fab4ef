#include "render/AudioFileSink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {

std::string reasonOf(SNDFILE* file)
{
    // libsndfile reports system failures in its own words; the system's are clearer.
    return errno != 0 ? std::strerror(errno) : sf_strerror(file);
}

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

bool writeFrames(AudioFileSink& sink, const uint8_t* bytes, int32_t frames)
{
    const std::size_t count = static_cast<std::size_t>(frames) * 2;
    if (isRaw(sink)) {
        return writeRaw(sink, bytes, count);
    }
    errno = 0;
    if (!sink.format->sixteenBit) {
        // The data chunk takes the frames byte for byte.
        if (sf_write_raw(sink.file, bytes, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count)) {
            sink.failure = reasonOf(sink.file);
            return false;
        }
        return true;
    }
    sink.samples.resize(count);
    if (sink.shaping != nullptr) {
        shapeSamples(*sink.shaping, bytes, sink.samples.data(), frames);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            sink.samples[i] = static_cast<short>((bytes[i] - 128) * 256);
        }
    }
    if (sf_writef_short(sink.file, sink.samples.data(), frames) != frames || sf_error(sink.file) != 0) {
        sink.failure = reasonOf(sink.file);
        return false;
    }
    return true;
}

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
        if (sink.shaping != nullptr && !sink.format->sixteenBit) {
            shapeBytes(*sink.shaping, sink.buffer.data(), frameCount);
        }
        if (!writeFrames(sink, sink.buffer.data(), frameCount)) {
            return nullptr;
        }
        sink.framesWritten += frameCount;
        if (sink.progress != nullptr) {
            updateProgress(*sink.progress, sink.framesWritten, monotonicSeconds());
        }
    }
    return sink.buffer.data();
}

int majorOf(const AudioFileSink& sink)
{
    return sndfileFormatFor(*sink.format, sink.totalFrames) & SF_FORMAT_TYPEMASK;
}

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
    constexpr std::size_t kSound = 38;
    uint8_t header[kEmptyAiffBytes + 4] = {};
    if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(kEmptyAiffBytes) ||
        std::memcmp(header, "FORM", 4) != 0 || bigEndian32(header + 4) != kEmptyAiffBytes - 8 ||
        std::memcmp(header + kSound, "SSND", 4) != 0 || bigEndian32(header + kSound + 4) != 8) {
        return true;
    }
    storeBigEndian32(header + 4, kEmptyAiffBytes - 8 + 4);
    storeBigEndian32(header + kSound + 4, 12);
    storeBigEndian32(header + kSound + 8, 4);
    return ::pwrite(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
}

}  // namespace

bool hasExtension(const std::string& path, const char* extension)
{
    const std::size_t length = std::strlen(extension);
    return path.size() > length && ::strcasecmp(path.c_str() + path.size() - length, extension) == 0;
}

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
        names.resize(std::max<std::size_t>(names.size(), 12), ' ');
        help += "  " + names + format.description + "\n";
    }
    return help;
}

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

bool openAudioFile(AudioFileSink& sink)
{
    if (isRaw(sink)) {
        return true;
    }
    SF_INFO info{};
    info.samplerate = kFramesPerSecond;
    info.channels = 2;
    info.format = sndfileFormatFor(*sink.format, sink.totalFrames);
    sink.output.path = sink.path;
    if (!openOutputFile(sink.output, sink.failure)) {
        return false;
    }
    errno = 0;
    sink.file = sf_open_fd(sink.output.fd, SFM_WRITE, &info, SF_FALSE);
    if (sink.file == nullptr) {
        sink.failure = reasonOf(nullptr);
        return false;
    }
    return true;
}

BufferExchange fileExchange(AudioFileSink& sink)
{
    return {&sink, exchange};
}

bool closeAudioFile(AudioFileSink& sink)
{
    if (isRaw(sink)) {
        return sink.failure.empty();
    }
    const int major = majorOf(sink);
    errno = 0;
    if (sink.framesWritten == 0 && (major == SF_FORMAT_FLAC || major == SF_FORMAT_MPEG)) {
        // These encoders start at the first frame: without one they would write nothing at all.
        sf_command(sink.file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    }
    const int result = sf_close(sink.file);
    sink.file = nullptr;
    if (result != 0 && sink.failure.empty()) {
        sink.failure = errno != 0 ? std::strerror(errno) : sf_error_number(result);
    }
    if (sink.failure.empty() && sink.framesWritten == 0 && major == SF_FORMAT_AIFF &&
        !padEmptySoundChunk(sink.output.fd)) {
        sink.failure = std::strerror(errno);
    }
    if (!sink.failure.empty() || (sink.endingSignal = pendingEndingSignal(sink.output)) != 0) {
        return false;
    }
    return commitOutputFile(sink.output, sink.failure);
}

void discardAudioFile(AudioFileSink& sink)
{
    if (sink.file != nullptr) {
        sf_close(sink.file);
        sink.file = nullptr;
    }
    abandonOutputFile(sink.output);
}
