// Compiles arbitrary bytes as a score file. A score error or a refused run is
// a normal outcome; any other exception, a crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "failure/Failure.h"
#include "score/ScoreDump.h"

namespace {

constexpr std::size_t kMostDumpBytes = 1 << 20;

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
        const CompiledScore compiled = compileScore(score, option);
        // Walks the links and events the compiler wrote, up to a cap: replays
        // of replays make dumps that grow far faster than the input.
        std::size_t length = 0;
        dumpScore(compiled.arena, [&length](const std::string& piece) {
            length += piece.size();
            return length < kMostDumpBytes;
        });
    } catch (const CompileFailure& failure) {
        if (failure.column < 0 || failure.lineNumber < 1 || failure.cursor > score.end) {
            __builtin_trap();
        }
    } catch (const ExitRequest&) {
    }
    return 0;
}
