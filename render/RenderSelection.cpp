/*
 * Works out what a render covers: which voices are heard, which files the stems go into, and the
 * level and fade of each output. The options are bound before the parse, their text is read after
 * it, and selectionConflict then has to come back empty, because stemsFormat relies on that check.
 * mutedVoices folds --solo and --mute into one mask, from which the mix, the choice of stems and
 * the exports all start. stemOutputs only names the files and their voices; shapeOutputs fills in
 * range, gain, fade and length before a render may use them.
 */
#include "render/RenderSelection.h"

#include <algorithm>
#include <filesystem>

#include "cli/CommandLine.h"
#include "engine/ScoreSelection.h"

namespace {

// Voices count from 1 and bits from 0: {1, 3} sets bits 0 and 2, a mask of 5. A voice named twice
// sets the same bit again. The numbers must be at least 1, or the shift count would be negative;
// readSelectionText asks for that range.
VoiceMask voicesOf(const std::vector<int>& voices)
{
    VoiceMask mask;
    for (const int v : voices) {
        mask.bits = static_cast<uint8_t>(mask.bits | 1u << (v - 1));
    }
    return mask;
}

const AudioFormat* formatNamed(const std::string& extension)
{
    const AudioFormat* format = audioFormatFor(extension.starts_with(".") ? "x" + extension : "x." + extension);
    return format != nullptr && format->sndfileFormat != 0 ? format : nullptr;
}

}  // namespace

// Both `options` and `text` must outlive the parse, since CLI11 keeps references to the bound
// variables and writes to them only then.
void addSelectionOptions(CLI::App& app, SelectionOptions& options, SelectionText& text)
{
    app.add_option("--from", options.from, "start at bar N (1 is the first) or at part Pnn")->option_text("BAR");
    app.add_option("--to", options.to, "stop after bar N or part Pnn")->option_text("BAR");
    addRepeatedOption(app, "--solo", text.solo, "hear only voice V (1 to 5, or a list as 1,3); may be repeated")
        ->option_text("V");
    addRepeatedOption(app, "--mute", text.mute, "leave voice V (1 to 5, or a list as 4,5) out; may be repeated")
        ->option_text("V");
    app.add_option("--stems", options.stemsDirectory, "write each voice heard alone into DIR as NAME-vN.EXT, NAME the score's")
        ->option_text("DIR");
    app.add_option("--stems-format", options.stemsFormat, "the stems' format by extension (default: that of -o, else wav)")
        ->option_text("EXT");
    app.add_option("--gain", text.gainDecibels, "change the level by DB decibels (-96 to 96), clipping what goes beyond full scale")
        ->option_text("DB");
    app.add_flag("--normalize", options.normalize, "raise the level until the loudest sample reaches full scale (before --gain)");
    app.add_option("--fade", text.fadeMilliseconds, "fade out to silence over the last MS milliseconds")
        ->option_text("MS");
}

// Options that were not given leave their text empty and so keep the defaults in `options`.
// Repeated options and comma lists end up in one list: --solo 1 --solo 3 equals --solo 1,3.
void readSelectionText(const CLI::App& app, const SelectionText& text, SelectionOptions& options)
{
    const auto readVoices = [&](const std::string& option, const std::vector<std::string>& values, std::vector<int>& voices) {
        for (const std::string& value : values) {
            std::size_t start = 0;
            while (true) {
                const std::size_t comma = value.find(',', start);
                // For "1,3" the first piece is "1" from position 0 and the second "3" from
                // position 2. A trailing comma gives a last piece that is empty, and it goes to
                // wholeNumberOption too.
                const std::string voice = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                voices.push_back(static_cast<int>(wholeNumberOption(app, option, voice, 1, kVoiceCount, "a voice")));
                if (comma == std::string::npos) {
                    break;
                }
                start = comma + 1;
            }
        }
    };
    readVoices("--solo", text.solo, options.solo);
    readVoices("--mute", text.mute, options.mute);
    if (!text.gainDecibels.empty()) {
        options.gainDecibels = decimalOption(app, "--gain", text.gainDecibels, -96.0, 96.0, "decibels");
    }
    if (!text.fadeMilliseconds.empty()) {
        // The upper limit is one day, 86,400,000 milliseconds.
        options.fadeMilliseconds =
            wholeNumberOption(app, "--fade", text.fadeMilliseconds, 0, int64_t{24} * 3600 * 1000, "milliseconds");
    }
}

// Returns the reason as text, or an empty string when the options agree; the caller decides how to
// end the run.
std::string selectionConflict(const SelectionOptions& options)
{
    if (!options.stemsFormat.empty() && options.stemsDirectory.empty()) {
        return "--stems-format needs --stems DIR";
    }
    if (!options.stemsFormat.empty() && formatNamed(options.stemsFormat) == nullptr) {
        return "--stems-format " + options.stemsFormat + " is not a format: use " + audioExtensionList();
    }
    // Compared after both options are combined, so --solo 2 --mute 2 is caught as well as muting
    // every voice.
    if (mutedVoices(options) == kAllVoices) {
        return "--solo and --mute leave no voice to hear";
    }
    return {};
}

// Looks at values rather than at which options were given: --gain 0 and --fade 0 count as no
// change, while --from 1 counts as one although it starts at the first bar.
bool changesSound(const SelectionOptions& options)
{
    return !options.from.empty() || !options.to.empty() || !options.solo.empty() || !options.mute.empty() ||
           options.gainDecibels != 0.0 || options.normalize || options.fadeMilliseconds != 0;
}

// Without --solo every voice starts out heard, and --mute wins over --solo. With --solo 1,2 --mute
// 2 the heard bits are 3, so voices 3 to 5 are muted, and --mute adds voice 2: only voice 1
// remains.
VoiceMask mutedVoices(const SelectionOptions& options)
{
    const VoiceMask heard = options.solo.empty() ? kAllVoices : voicesOf(options.solo);
    return {static_cast<uint8_t>((kAllVoices.bits & ~heard.bits) | voicesOf(options.mute).bits)};
}

// --stems-format comes first, then the format of -o, then wav. The first dereference holds only
// once selectionConflict has accepted the name.
const AudioFormat& stemsFormat(const SelectionOptions& options, const std::string& outputPath)
{
    if (!options.stemsFormat.empty()) {
        return *formatNamed(options.stemsFormat);
    }
    const AudioFormat* output = outputPath.empty() ? nullptr : audioFormatFor(outputPath);
    return output != nullptr && output->sndfileFormat != 0 ? *output : *formatNamed("wav");
}

std::vector<SelectedOutput> stemOutputs(const SelectionOptions& options, const std::string& scorePath,
                                        const std::string& outputPath)
{
    std::vector<SelectedOutput> stems;
    if (options.stemsDirectory.empty()) {
        return stems;
    }
    const AudioFormat& format = stemsFormat(options, outputPath);
    const std::string name = scorePath == "-" ? "stdin" : std::filesystem::path(scorePath).stem().string();
    const VoiceMask muted = mutedVoices(options);
    // The combined mask decides which stems exist, while each stem mutes all voices but its own.
    // --solo 1,3 thus gives two files, v1 and v3, with one voice in each.
    for (int v = 0; v < kVoiceCount; ++v) {
        if (!muted.has(v)) {
            const std::filesystem::path file = std::filesystem::path(options.stemsDirectory) /
                                               (name + "-v" + std::to_string(v + 1) + format.extension);
            stems.push_back({file.string(), &format, {}, allVoicesBut(v), {}});
        }
    }
    return stems;
}

void shapeOutputs(const SelectionOptions& options, const PreparedScore& score, FrameRange range,
                  std::vector<SelectedOutput>& outputs)
{
    // One peak is shared by all the outputs passed in, so normalized stems get the same gain and
    // keep their balance; a quiet voice is not raised to the level of a loud one. Each output
    // costs a measuring pass of its own.
    Peak peak;
    if (options.normalize) {
        for (const SelectedOutput& output : outputs) {
            const Peak own = measurePeak(score, range, output.muted);
            peak = {std::max(peak.above, own.above), std::max(peak.below, own.below)};
        }
    }
    const int64_t frames = framesIn(score.score, range);
    for (SelectedOutput& output : outputs) {
        output.range = range;
        output.shaping.gain = gainOfDecibels(options.gainDecibels);
        if (options.normalize) {
            // Multiplies the --gain factor, so a positive --gain pushes the loudest sample past
            // full scale, where it clips.
            output.shaping.gain *= normalizingGain(peak, output.format->sixteenBit());
        }
        // Adding 500 before dividing rounds to the nearest frame: a product of 44,600 gives 45
        // frames and 44,400 gives 44.
        output.shaping.fadeFrames = (options.fadeMilliseconds * kFramesPerSecond + 500) / 1000;
        output.shaping.totalFrames = frames;
    }
}
