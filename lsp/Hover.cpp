/*
 * Builds the markdown shown for the score token under an editor position, and names the pitch at
 * which a note sounds. hover turns the position into a score offset, finds the token there and
 * joins two texts: a help line from the command tables, and sentences worked out for this very
 * token. Notes, bars and parts are explained with the help of the compiled score where there is
 * one; the other commands are evaluated by themselves with evaluateCommand. A helper that reads
 * analysis.compiled needs its presence checked first.
 */
#include "lsp/Hover.h"

#include <cstdio>
#include <string_view>

#include "compiler/CommandTable.h"
#include "compiler/Commands.h"
#include "compiler/VoiceMap.h"
#include "lsp/CommandEffect.h"
#include "score/ScoreView.h"
#include "score/Timing.h"
#include "synth/PitchTables.h"

using nlohmann::json;

namespace {

// Indexed by the same step number as the settings' keySignature, so the order of the letters must
// match that array.
constexpr std::string_view kStepNames = "CDEFGAB";

// The summary of the guide's command reference: the command's row, or a
// note's or rest's line.
std::string summary(const ScoreToken& token)
{
    switch (token.kind) {
    case TokenKind::note: return std::string(kNoteHelp);
    case TokenKind::rest: return std::string(kRestHelp);
    case TokenKind::comment:
    // An empty summary makes hover return null, so comments and stray characters show nothing at
    // all.
    case TokenKind::stray: return {};
    case TokenKind::define: {
        // A definition not yet written out is shown as the decay, the kind it may still become.
        const DefinitionKind* kind = token.text.size() > 2 ? definitionKind(static_cast<uint8_t>(token.text[2])) : nullptr;
        return std::string(kind != nullptr ? kind->help : definitionKind('T')->help);
    }
    default: break;
    }
    // For the remaining kinds the first character alone picks the row; a character without one
    // gives an empty summary.
    const CommandRow* row = commandRow(static_cast<uint8_t>(token.text[0]));
    return row != nullptr ? std::string(row->help) : std::string();
}

std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string voiceName(int voice)
{
    return "voice " + std::to_string(voice + 1);
}

std::string capitalized(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}

// The pitch index as a musician names it: D4, or fixed rate 9.
std::string plainPitchName(uint8_t pitch)
{
    // Fixed rates are shown as one hexadecimal digit counted from kFirstFixedRate, so the first of
    // them is 0 and the tenth 9.
    if (pitch >= kFirstFixedRate) {
        return "fixed rate " + std::string(1, "0123456789ABCDEF"[pitch - kFirstFixedRate]);
    }
    static constexpr const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Index 1 is C1. Pitch 39 gives semitone 38: 38 % 12 = 2 is D, and 1 + 38 / 12 = 4 is the
    // octave, hence D4. Pitch 0 stands for silence and must not come here, as it would index the
    // names with -1.
    const int semitone = pitch - 1;
    return std::string(kNames[semitone % 12]) + std::to_string(1 + semitone / 12);
}

// The same in bold, with what it plays at.
std::string pitchName(uint8_t pitch)
{
    PitchTable table{};
    buildPitchTable(table);
    // An entry counts 65536ths of a cycle per frame, so multiplying by the frames per second and
    // dividing by 65536 gives hertz.
    const double hertz = table[pitch] * static_cast<double>(kFramesPerSecond) / 65536.0;
    return "**" + plainPitchName(pitch) + "**" + format(pitch >= kFirstFixedRate ? " (%.0f Hz)" : " (%.1f Hz)", hertz);
}

// The pitch at which the note sounds, found by compiling the score once
// more with a rest of the same length in its place: the first event that
// differs holds the note on the channel that the rest leaves silent.
std::optional<uint8_t> soundingPitch(const Analysis& analysis, const ScoreToken& note)
{
    const ScoreText& score = analysis.map.score;
    std::vector<uint8_t> text(score.text.begin(), score.text.begin() + static_cast<std::ptrdiff_t>(score.end - 1));
    // Blanks over the note keep the length of the text, so everything else stays at its offset and
    // the two compiled scores can be compared step by step.
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(note.start), text.begin() + static_cast<std::ptrdiff_t>(note.end), ' ');
    text[note.start] = '$';
    const char last = note.text.back();
    // The articulation is the last character of a note, and a rest may carry one too, so it is
    // kept: C#' becomes $' and a blank. It is never the first character of a note, so note.start +
    // 1 still lies inside the note.
    if (std::string_view("'\",;").find(last) != std::string_view::npos) {
        text[note.start + 1] = static_cast<uint8_t>(last);
    }
    std::optional<CompileFailure> failure;
    std::string refusal;
    const std::optional<CompiledScore> without = compileText(makeScoreText(std::move(text)), failure, refusal);
    if (!without) {
        return std::nullopt;
    }
    const ScoreParts withParts = partsOf(analysis.compiled->arena);
    const ScoreParts withoutParts = partsOf(without->arena);
    // Both scores are walked in step, part by part and event by event, and the walk ends where the
    // shorter one does.
    for (auto pa = withParts.begin(), pb = withoutParts.begin(); pa != withParts.end() && pb != withoutParts.end();
         ++pa, ++pb) {
        const PartEvents a = (*pa).events();
        const PartEvents b = (*pb).events();
        for (auto ea = a.begin(), eb = b.begin(); ea != a.end() && eb != b.end(); ++ea, ++eb) {
            for (int channel = 0; channel < kChannels; ++channel) {
                const uint8_t with = (*ea).pitch(channel);
                // Pitch 0 is a silent channel. A channel that holds 39 in the real score and 0 in
                // the one with the rest gives 39; a channel that sounds in both is passed over,
                // even if its pitches differ.
                if (with != 0 && (*eb).pitch(channel) == 0) {
                    return with;
                }
            }
        }
    }
    return std::nullopt;
}

// The header of the part in which the token stands: the part that the last
// P or R before it opened, or the implicit first part.
std::optional<std::size_t> partHeader(const Analysis& analysis, const ScoreToken& token)
{
    if (!analysis.compiled || analysis.compiled->places.empty()) {
        return std::nullopt;
    }
    const ScoreToken* opener = nullptr;
    for (const ScoreToken& t : analysis.tokens) {
        // Tokens are in text order, so the search can stop at the first one that does not start
        // before this token. A P or R is thus not taken as its own opener.
        if (t.start >= token.start) {
            break;
        }
        if (t.kind == TokenKind::part || t.kind == TokenKind::replay) {
            opener = &t;
        }
    }
    if (opener == nullptr) {
        return analysis.compiled->places.front().header;
    }
    const ScorePlace* place = placeOf(analysis, *opener);
    return place ? std::optional(place->header) : std::nullopt;
}

// Goes from what is known without a compiled score to what needs one: a rest is described from its
// token alone, and soundingPitch may be called only after the test of analysis.compiled. The last
// two answers are reached when no pitch was found.
std::string noteMeaning(const Analysis& analysis, const ScoreToken& token)
{
    const std::string length = std::to_string(token.duration) + (token.duration == 1 ? " unit" : " units");
    if (token.kind == TokenKind::rest) {
        return "Silence in " + voiceName(token.voice) + " for " + length + ".";
    }
    if (!analysis.compiled) {
        return "In " + voiceName(token.voice) + ", for " + length + ".";
    }
    if (const std::optional<uint8_t> pitch = soundingPitch(analysis, token)) {
        return "Sounds " + pitchName(*pitch) + " in " + voiceName(token.voice) + ", for " + length + ".";
    }
    if (token.noteMode == kModeFixedRate && token.text[0] != '+' && token.text[0] != '-') {
        return "Silent: in fixed-rate mode `%`, `##` and `&&` make a rest of the note.";
    }
    return "Never heard: notes after an R and before the next P or R are not played.";
}

std::string keyMeaning(const CompilerSettings& state)
{
    std::string sharps;
    std::string flats;
    for (std::size_t step = 0; step < kStepNames.size(); ++step) {
        // A step with 0 binds to flats as well, but nothing is added for it.
        std::string& list = state.keySignature[step] > 0 ? sharps : flats;
        if (state.keySignature[step] != 0) {
            list += (list.empty() ? "" : ", ") + std::string(1, kStepNames[step]);
        }
    }
    // Flats are named only when there are no sharps. With just the fourth step raised the text
    // reads "sharp: F".
    const std::string changed = !sharps.empty() ? "sharp: " + sharps : !flats.empty() ? "flat: " + flats : "no sharps or flats";
    return "Key signature with " + changed + ", from the next bar line on.";
}

std::string tempoMeaning(const Analysis& analysis, const ScoreToken& token, const CompilerSettings& state)
{
    const int frames = kTickTable[state.tempo];
    std::string meaning = "Tempo " + std::to_string(state.tempo) + ": " + std::to_string(frames) + " frames per tick.";
    // A starting value from the command evaluated by itself. It stands only when no part header is
    // found; otherwise the part's own multiplier replaces it.
    int multiplier = state.tickMultiplier;
    const std::optional<std::size_t> header = partHeader(analysis, token);
    if (header) {
        const PartView part = partAt(analysis.compiled->arena, *header);
        multiplier = part.tickMultiplier();
        // A part has a single tempo. When it differs from this command's, the beats per minute are
        // left out, since this tempo is not the one that plays.
        if (part.tempo() != state.tempo) {
            meaning += " A later `=` in the same part wins: the part plays at tempo " + std::to_string(part.tempo()) + ".";
            return meaning;
        }
    }
    // A whole note is 192 units, so a quarter is 48; each unit lasts multiplier ticks, and each
    // tick the given number of frames. With multiplier 2 a quarter is 96 ticks, and at 3 frames
    // per tick 288 frames, which gives 60 * kFramesPerSecond / 288 beats per minute.
    const double beats = 60.0 * kFramesPerSecond / (48.0 * multiplier * frames);
    meaning += " With the part's tick multiplier " + std::to_string(multiplier) + " a quarter note lasts " +
               std::to_string(48 * multiplier) + " ticks: " + format("%.1f", beats) + " beats per minute.";
    return meaning;
}

// The text is the command character, the instrument letter, the kind, then the digits. It must be
// a definition that evaluateCommand accepted: the characters are indexed without a test, and
// substr throws when its offset lies past the end.
std::string defineMeaning(const ScoreToken& token, const CompilerSettings& state)
{
    const std::string instrument = "instrument " + std::string(1, token.text[1]);
    if (token.text[2] == 'T') {
        return state.decay == 0 ? "No decay: notes keep their level, for the whole part."
                                : "Decay " + std::to_string(state.decay) + ": the loudness drops 0.375 dB every " +
                                      std::to_string(state.decay) + " ticks, for the whole part.";
    }
    const std::string digits = token.text.substr(3);
    // For S the first eight digits are one group; otherwise they are split into four for the seed
    // and four for the mask. The ninth digit is the level in both cases.
    const std::string kind = token.text[2] == 'S' ? "harmonics " + digits.substr(0, 8)
                                                  : "seed " + digits.substr(0, 4) + ", mask " + digits.substr(4, 4);
    return "Defines " + instrument + ": " + kind + ", level " + digits.substr(8, 1) +
           ". The last definition of a letter counts for the whole score.";
}

std::string placeMeaning(const Analysis& analysis, const ScoreToken& token)
{
    const ScorePlace* place = placeOf(analysis, token);
    // Stays empty when placeOf finds nothing, and the sentences below then go without bar and
    // time.
    const std::string when = place ? "Bar " + std::to_string(place->bar) + " starts here, at " +
                                         formatAudioTime(place->firstFrame) + "."
                                   : "";
    if (token.kind == TokenKind::bar) {
        const std::string word = token.text.size() > 1 ? " The word `" + token.text.substr(1) + "` is ignored." : "";
        return "Ends the measure; the accidentals return to the key signature. " + when + word;
    }
    if (token.kind == TokenKind::replay) {
        return "Plays part " + token.text.substr(1) + " again under the tempo, tick multiplier, decay and instruments "
               "in force when this replay ends. " + when;
    }
    const std::string id = token.text.substr(1);
    // A part without an id and one with id 00 are shown alike.
    return (id.empty() || id == "00" ? "Opens an anonymous part. " : "Opens part " + id + ". ") + when;
}

// What the token means where it stands, or nothing beyond its summary.
std::string meaning(const Analysis& analysis, const ScoreToken& token)
{
    // These kinds are answered first because their meaning depends on where they stand in the
    // score. The commands after them go through evaluateCommand, which is given nothing but the
    // token's text.
    if (token.kind == TokenKind::note || token.kind == TokenKind::rest) {
        return noteMeaning(analysis, token);
    }
    if (token.kind == TokenKind::bar || token.kind == TokenKind::part || token.kind == TokenKind::replay) {
        return placeMeaning(analysis, token);
    }
    const CommandEffect effect = evaluateCommand(token.text);
    if (effect.failure) {
        return {};  // the diagnostic says what is wrong
    }
    const CompilerSettings& state = effect.settings;
    const std::string voice = voiceName(token.voice);
    switch (token.kind) {
    case TokenKind::duration:
        return "The following notes and rests last " + std::to_string(state.duration) + " units (a whole note is 192).";
    case TokenKind::voice:
        return "The following notes go to voice " + token.text.substr(1) + ", until the next bar line.";
    case TokenKind::key: return keyMeaning(state);
    case TokenKind::shift: {
        // The command was evaluated by itself, so its effect is read from entry 0, while the voice
        // named in the sentence comes from token.voice. The attack of a level command is read the
        // same way.
        const int steps = state.voiceShift[0];
        return "Shifts " + voice + " by " + std::to_string(steps < 0 ? -steps : steps) + " scale steps " +
               (steps < 0 ? "down" : "up") + ", for the whole measure in which it stands and later ones.";
    }
    case TokenKind::transpose: {
        const int semitones = state.semitoneShift;
        return "Shifts all voices by " + std::to_string(semitones < 0 ? -semitones : semitones) + " semitones " +
               (semitones < 0 ? "down" : "up") + ", for the whole measure in which it stands and later ones.";
    }
    case TokenKind::level:
        return "The next notes of " + voice + " start at envelope position " + std::to_string(state.attack[0]) +
               " (2 is the loudest).";
    case TokenKind::instrument:
        return capitalized(voice) + " plays instrument " + token.text.substr(1) + " for the whole part.";
    case TokenKind::voiceMap: {
        std::string left;
        for (int v = 0; v < kVoiceCount; ++v) {
            // Channels 0 and 1 count as left. A row that puts the first two voices there gives
            // "Voices 1 and 2 sound on the left".
            if (kVoiceMap[state.voiceMapRow][v] < 2) {
                left += (left.empty() ? "voices " : " and ") + std::to_string(v + 1);
            }
        }
        return capitalized(left) + " sound on the left, the others on the right.";
    }
    case TokenKind::define: return defineMeaning(token, state);
    case TokenKind::multiplier:
        return "Each duration unit lasts " + std::to_string(state.tickMultiplier) + " ticks, for the whole part.";
    case TokenKind::tempo: return tempoMeaning(analysis, token, state);
    case TokenKind::options: {
        if (state.options == 0) {
            return "All options off.";
        }
        // Only bits 1 and 2 have a text. A value such as 4 sets neither, leaves the list empty and
        // ends at "No option that has an effect."
        std::string on;
        if (state.options & 1) {
            on += "per-voice accidentals";
        }
        if (state.options & 2) {
            on += std::string(on.empty() ? "" : "; ") + "the next bar line keeps the accidentals";
        }
        return on.empty() ? "No option that has an effect." : "On: " + on + ".";
    }
    case TokenKind::repeatEnd:
        // The argument is hexadecimal and counts the passes after the first: 3 gives 4 times in
        // all, F gives 16. std::stoi throws on text that is no number, so this relies on the early
        // return for a failed command.
        return "The stretch since `(` is read " + std::to_string(std::stoi(token.text.substr(1), nullptr, 16) + 1) +
               " times in all.";
    default: return {};
    }
}

}  // namespace

std::optional<std::string> soundingPitchName(const Analysis& analysis, const ScoreToken& note)
{
    // soundingPitch reads analysis.compiled without a test and overwrites whatever token it is
    // given, so both conditions are checked here.
    if (note.kind != TokenKind::note || !analysis.compiled) {
        return std::nullopt;
    }
    const std::optional<uint8_t> pitch = soundingPitch(analysis, note);
    return pitch ? std::optional(plainPitchName(*pitch)) : std::nullopt;
}

json hover(const Analysis& analysis, EditorPosition position)
{
    // Two mappings in a row: line and character to an offset in the document, then to one in the
    // score text, which is what token offsets count in.
    const std::size_t offset = scoreOffsetAt(analysis.map, documentOffsetAt(analysis.map, position));
    const ScoreToken* found = tokenAt(analysis.tokens, offset);
    if (found == nullptr) {
        return nullptr;
    }
    ScoreToken shown = *found;  // a bar word's control characters are shown as spaces
    shown.text = withoutControls(shown.text);
    const ScoreToken* token = &shown;
    const std::string line = summary(*token);
    if (line.empty()) {
        return nullptr;
    }
    std::string text = "**`" + token->text + "`** " + line;
    const std::string there = meaning(analysis, *token);
    if (!there.empty()) {
        text += "\n\n" + there;
    }
    // The range comes from the token's offsets and not from the length of its text, because line
    // feeds inside a command are left out of the text but lie within the range.
    return {{"contents", {{"kind", "markdown"}, {"value", text}}},
            {"range", scoreRange(analysis.map, token->start, token->end)}};
}
