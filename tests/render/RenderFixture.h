#pragma once
// What the tests of cadenzor-render compare against: the frames and the
// events dump of a score computed in-process through the compiler and the
// renderer, and a way to run the built tool.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/ScoreLoader.h"
#include "tests/support/ProgramRun.h"
#include "testkit/RenderedScore.h"

// Short scores that between them use several voices, the voice map, parts and
// replays, repeats, key signatures, articulations, decay, and both kinds of instrument.
inline const std::vector<std::string> kSampleScores{
    "V1 Q 1 2 3 4 M 5 5 $ 5'",
    "K1# JAT3 V1 YA I 1 3 5 8 V2 YB H -1 -3 M V1 Q. 5, 4' I 3# V2 W 1 M",
    "JER1234B400A =A0 V5 YE _ I (1 $ 3 $)1 * P01 V1 Q 1 2 3 4 P02 V3 I 5 6 7 8 R01 Z3 V4 L8 H 1 5 R02",
    "JAS12345678F JBTA NI V1 YA S (1 3 5 8 5 3)2 M V2 YA W: 1; M <2 V1 Q 1 2 >0 @ 3 4",
};

inline RenderedScore referenceRender(const std::string& scorePath, StartOption option = StartOption::none)
{
    return renderLoadedScore(loadScore(scorePath), option);
}

inline ProgramResult runRender(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), CADENZOR_RENDER_BINARY);
    ProgramRun run;
    run.arguments = arguments;
    run.withTerminal = false;
    return runProgram(run);
}

inline std::vector<uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline std::string directoryOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}
