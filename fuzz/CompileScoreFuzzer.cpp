// Compiles arbitrary bytes as a score file. A score error or a refused run is
// a normal outcome; any other exception, a crash, a sanitizer report or a
// token trace that does not lie on the text in order, or a sounding note
// that is not a note of the text, is a finding.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "failure/Failure.h"
#include "score/ScoreDump.h"
#include "score/SoundingNotes.h"

namespace {

constexpr std::size_t kMostDumpBytes = 1 << 20;
constexpr std::size_t kMostPlacesAsked = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // The first byte picks what the command-line option would have set.
    StartOption option = StartOption::none;
    if (size > 0) {
        option = (data[0] & 1) ? StartOption::piano : (data[0] & 2) ? StartOption::organ : StartOption::none;
    }
    ScoreText score = makeScoreText(std::vector<uint8_t>(data, data + size));
    try {
        const CompileResult result = compile(score, option, Trace::tokens);
        std::size_t after = 0;
        for (const TracedToken& token : result.tokens) {
            // Each token once, in text order, within the text, on a line and column.
            if (token.start < after || token.end <= token.start || token.end > score.end || token.column < 1 ||
                token.line < 1) {
                __builtin_trap();
            }
            after = token.end;
        }
        if (result.failure) {
            const CompileFailure& failure = *result.failure;
            if (failure.column < 0 || failure.lineNumber < 1 || failure.cursor > score.end) {
                __builtin_trap();
            }
            return 0;
        }
        // Where each bar starts and just before the end, every voice that
        // sounds names a note token of the text.
        std::set<std::pair<int64_t, int64_t>> notes;
        for (const TracedToken& token : result.tokens) {
            if (token.kind == TokenKind::note) {
                notes.insert({token.line, token.column});
            }
        }
        const CompiledScore& compiled = *result.score;
        std::vector<int64_t> frames{compiled.totalFrames - 1};
        for (std::size_t i = 0; i < compiled.places.size() && i < kMostPlacesAsked; ++i) {
            frames.push_back(compiled.places[i].firstFrame);
        }
        for (const int64_t frame : frames) {
            for (const SoundingNote& note : soundingNotesAt(compiled, frame)) {
                if (note.voice >= kVoiceCount || !notes.contains({note.line, note.column})) {
                    __builtin_trap();
                }
            }
        }
        // Walks the links and events the compiler wrote, up to a cap: replays
        // of replays make dumps that grow far faster than the input.
        std::size_t length = 0;
        dumpScore(result.score->arena, [&length](const std::string& piece) {
            length += piece.size();
            return length < kMostDumpBytes;
        });
    } catch (const ExitRequest&) {
    }
    return 0;
}
