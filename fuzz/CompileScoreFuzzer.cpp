// Compiles arbitrary bytes as a score file. A score error or a refused run is
// a normal outcome; any other exception, a crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Engine.h"
#include "failure/Failure.h"
#include "score/ScoreDump.h"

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
        // Walks every link and event the compiler wrote.
        volatile std::size_t length = dumpScore(compiled.arena).size();
        (void)length;
    } catch (const CompileFailure& failure) {
        if (failure.column < 0 || failure.lineNumber < 1 || failure.cursor > score.end) {
            __builtin_trap();
        }
    } catch (const ExitRequest&) {
    }
    return 0;
}
