// From score text to frames: the compiler's arena, instruments and attack
// bytes as the renderer receives them in a run.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/Compiler.h"
#include "synth/Renderer.h"
#include "testkit/CaptureSink.h"
#include "tests/synth/ReferenceRender.h"

namespace {

struct RoadScore {
    CompiledScore score;
    SynthTables tables;
};

RoadScore compile(const std::string& text)
{
    ScoreText scoreText = makeScoreText(std::vector<uint8_t>(text.begin(), text.end()));
    RoadScore compiled{compileScore(scoreText), {}};
    buildTables(compiled.score.instruments, compiled.tables);
    return compiled;
}

TEST(ScoreRoad, ThreeQuarterNotesFillOneBufferAndPartOfTheNext)
{
    RoadScore compiled = compile("V1 Q1 2 3 M");
    Envelope referenceEnvelope = compiled.score.startEnvelope;
    const std::vector<uint8_t> expected = referenceRender(compiled.score.arena, compiled.tables, referenceEnvelope);

    CaptureSink sink;
    renderScore(compiled.score, compiled.tables, sink.exchange());
    EXPECT_EQ(sink.frameCounts(), (std::vector<int32_t>{0, 32768, 13600, -1}));
    EXPECT_FALSE(sink.misused);
    EXPECT_EQ(sink.frames(), expected);

    // Only channel 0 plays; the silent channels sit at sample 0 of instrument D, which is 0.
    for (std::size_t i = 1; i < expected.size(); i += 2) {
        ASSERT_EQ(expected[i], 128) << i;
    }
    EXPECT_NE(std::count(expected.begin(), expected.end(), 128), static_cast<long>(expected.size()));
}

TEST(ScoreRoad, LastInstrumentDefinitionSoundsThroughTheWholeScore)
{
    // The definition comes after the notes and replaces the built-in D.
    const RoadScore plain = compile("V1 Q1 2 3 M");
    const RoadScore redefined = compile("V1 Q1 2 3 M JDSF000000FF");
    ASSERT_EQ(redefined.score.instruments[3].values, (std::array<uint8_t, 8>{15, 0, 0, 0, 0, 0, 0, 15}));

    CaptureSink sink;
    renderScore(redefined.score, redefined.tables, sink.exchange());
    Envelope plainEnvelope = plain.score.startEnvelope;
    const std::vector<uint8_t> plainFrames = referenceRender(plain.score.arena, plain.tables, plainEnvelope);
    Envelope referenceEnvelope = redefined.score.startEnvelope;
    EXPECT_EQ(sink.frames(), referenceRender(plain.score.arena, redefined.tables, referenceEnvelope));
    EXPECT_NE(sink.frames(), plainFrames);
}

}  // namespace
