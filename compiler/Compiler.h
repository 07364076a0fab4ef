#pragma once
// The score compiler's entry: the whole score text into a compiled score, or
// the failure that stopped it, handed back as one value with the warnings,
// the tokens read and the settings in force where the compiler stopped.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "compiler/ScoreText.h"
#include "compiler/StartOption.h"
#include "compiler/TokenTrace.h"
#include "failure/Failure.h"
#include "score/CompiledScore.h"
#include "score/Diagnostic.h"

// The settings a tool shows of a command (what a duration, a key or a tempo
// sets), as the compiler left them where it stopped. Per-voice arrays are
// indexed by score voice, V1..V5 = 0..4.
struct CompilerSettings {
    uint8_t voice = 0;
    uint8_t duration = 1;
    uint8_t noteMode = 0;
    std::array<uint8_t, kVoiceCount> attack{};
    std::array<int8_t, kVoiceCount> voiceShift{};
    int8_t semitoneShift = 0;
    std::array<int8_t, 7> keySignature{};  // by scale step C..B: +1 sharp, -1 flat
    uint8_t options = 0;
    uint8_t voiceMapRow = 0;
    std::array<uint8_t, kVoiceCount> instrument{};
    uint8_t decay = 0;
    uint8_t tickMultiplier = 2;
    uint8_t tempo = 0;
};

struct CompileResult {
    std::optional<CompiledScore> score;     // when the text compiled
    std::optional<CompileFailure> failure;  // when it did not
    // In the order found (a failure's notes read them so); on a failure, those
    // found before it. A compiled score holds them sorted by place as well.
    std::vector<ScoreWarning> warnings;
    TokenTrace tokens;  // with Trace::tokens only: a long score's trace is larger than its text
    CompilerSettings settings;
};

enum class Trace : uint8_t { none, tokens };

// Compiles `score` from its cursor to the end marker with fresh settings and
// `option` applied, and maps its places. A score error is the result's
// failure, with `score` left where it was met (its offsets point into it); an
// arena beyond 4 GiB still ends the run through exitWith(2).
CompileResult compile(ScoreText& score, StartOption option = StartOption::none, Trace trace = Trace::none);

// The same for a front end that ends the run on a score error: the compiled
// score, or the CompileFailure thrown.
CompiledScore compileScore(ScoreText& score, StartOption option = StartOption::none);
