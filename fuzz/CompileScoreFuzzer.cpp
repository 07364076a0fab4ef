// Compiles arbitrary bytes as a score file. A score error or a refused run is
// a normal outcome; any other exception, a crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compiler/Compiler.h"
#include "compiler/ScoreDump.h"
#include "driver/Diagnostics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // The first byte picks what the command-line option would have set.
    CompilerState state;
    if (size > 0) {
        state.decay = (data[0] & 1) ? 6 : 0;
        state.levelLock = (data[0] & 2) ? 1 : 0;
    }
    ScoreText score = makeScoreText(std::vector<uint8_t>(data, data + size));
    ScoreArena arena;
    InstrumentDefs instruments = kBuiltinInstruments;
    try {
        compileScore(score, state, arena, instruments);
        // Walks every link and event the compiler wrote.
        volatile std::size_t length = dumpScore(arena).size();
        (void)length;
    } catch (const CompileFailure& failure) {
        if (failure.column < 0 || failure.lineNumber < 1 || failure.cursor > score.end) {
            __builtin_trap();
        }
    } catch (const ExitRequest&) {
    }
    return 0;
}
