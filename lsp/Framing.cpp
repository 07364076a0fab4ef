/*
 * Cuts an input stream into message bodies by their Content-Length headers, and writes bodies out
 * in the same form. readFrame takes header lines up to an empty one, remembers the length on the
 * way, then reads that many bytes. A header it cannot use gives a malformed frame and sets
 * reader.resynchronize, which makes the next call hunt for a length header before it parses
 * anything. One FrameReader must therefore stay with its stream from call to call.
 */
#include "lsp/Framing.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace {

constexpr std::size_t kMaxHeaderLine = 1024;
constexpr std::string_view kLengthName = "content-length";

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts keep bytes above 127 from reaching std::tolower as negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Skips to the next "Content-Length:" and leaves the stream after its colon.
// False at the end of the stream.
bool skipToLengthHeader(std::istream& in)
{
    const std::string_view wanted = "content-length:";
    std::size_t matched = 0;
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        const char lower = static_cast<char>(std::tolower(c));
        // In "ccontent-length:" the second c fails against 'o' but sets matched back to 1, so the
        // header is still found.
        if (lower == wanted[matched]) {
            if (++matched == wanted.size()) {
                return true;
            }
        } else {
            // No proper prefix of the name recurs inside it, so only its first
            // letter can start a new match here.
            matched = lower == wanted[0] ? 1 : 0;
        }
    }
    return false;
}

enum class LineResult { line, tooLong, end };

// One header line without its CR LF (a bare LF is taken as well).
LineResult readHeaderLine(std::istream& in, std::string& line)
{
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return LineResult::line;
        }
        // The limit counts a closing CR too, and a line feed is looked for first: 1023 characters
        // with CR LF pass, while a 1025th character that is no line feed is refused.
        if (line.size() == kMaxHeaderLine) {
            return LineResult::tooLong;
        }
        line.push_back(static_cast<char>(c));
    }
    return LineResult::end;
}

// The value of Content-Length: decimal digits only, and not above the limit.
std::optional<std::size_t> parseLength(std::string_view value, std::string& problem)
{
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        problem = "Content-Length is not a number: " + std::string(value);
        return std::nullopt;
    }
    std::size_t length = 0;
    for (const char digit : value) {
        // The limit is checked after each digit, so length cannot overflow however many digits
        // come. 16777217 is refused at its last digit, when 1677721 becomes 16777217.
        length = length * 10 + static_cast<std::size_t>(digit - '0');
        if (length > kMaxBodyLength) {
            problem = "Content-Length " + std::string(value) + " is above the limit of " +
                      std::to_string(kMaxBodyLength) + " bytes";
            return std::nullopt;
        }
    }
    return length;
}

Frame malformed(FrameReader& reader, std::string problem)
{
    reader.resynchronize = true;
    return {Frame::Kind::malformed, std::move(problem)};
}

}  // namespace

Frame readFrame(FrameReader& reader)
{
    std::istream& in = reader.in;
    std::optional<std::size_t> length;
    std::string line;
    if (reader.resynchronize) {
        if (!skipToLengthHeader(in)) {
            return {Frame::Kind::end, {}};
        }
        reader.resynchronize = false;
        // The name already skipped over is put back, so that readHeaderLine appends the value to
        // it and the loop parses the whole like any other header line.
        line = "Content-Length:";
    }
    for (;;) {
        switch (readHeaderLine(in, line)) {
        case LineResult::end:
            return {Frame::Kind::end, {}};
        case LineResult::tooLong:
            return malformed(reader, "header line longer than " + std::to_string(kMaxHeaderLine) + " bytes");
        case LineResult::line:
            break;
        }
        // This break stands outside the switch and ends the loop; the one above leaves only the
        // switch.
        if (line.empty()) {
            break;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            return malformed(reader, "header line without a colon: " + line);
        }
        // Other names are accepted and ignored. A second Content-Length replaces the value of the
        // first.
        if (equalsIgnoringCase(trimmed(std::string_view(line).substr(0, colon)), kLengthName)) {
            std::string problem;
            length = parseLength(trimmed(std::string_view(line).substr(colon + 1)), problem);
            if (!length) {
                return malformed(reader, problem);
            }
        }
        // readHeaderLine appends to what the string holds, so it has to be emptied between lines.
        line.clear();
    }
    if (!length) {
        return malformed(reader, "header without Content-Length");
    }
    std::string body(*length, '\0');
    in.read(body.data(), static_cast<std::streamsize>(body.size()));
    // A length of 0 gives a frame with an empty body. A stream that ends inside the body gives
    // end, and the part read is dropped.
    if (static_cast<std::size_t>(in.gcount()) != body.size()) {
        return {Frame::Kind::end, {}};
    }
    return {Frame::Kind::body, std::move(body)};
}

void writeFrame(std::ostream& out, const std::string& body)
{
    out << "Content-Length: " << body.size() << "\r\n\r\n" << body;
    out.flush();
}
