/*
 * Renders small hand-built scores into a capturing sink and checks the hand-over of buffers, the
 * mixing of channels, the envelope and the phase. Scores pass through render(), which rescales the
 * wave tables, runs the renderer and gives the final envelope back through its argument. Expected
 * frames are either worked out by hand or taken from referenceRender. The last tests compare the
 * two renderers on larger and random scores, bytes and final envelope alike.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "synth/Renderer.h"
#include "testkit/CaptureSink.h"
#include "testkit/ScoreFixture.h"
#include "tests/synth/ReferenceRender.h"

namespace {

// Position 2 has factor 255, the loudest on the curve, so samples come through almost unchanged.
constexpr Envelope kInitialEnvelope{2, 2, 2, 2, 2};
// Serves as pitches and as attacks: pitch 0 stops the phase, and attack 0 leaves the envelope
// alone.
constexpr std::array<uint8_t, 5> kSilent{0, 0, 0, 0, 0};
constexpr std::array<uint8_t, 5> kDistinctInstruments{0, 1, 2, 3, 4};

SynthTables builtTables()
{
    SynthTables tables;
    buildTables(kBuiltinInstruments, tables);
    return tables;
}

// With the same value in every sample, the output does not depend on the phase. The value must fit
// a signed byte.
WaveTable constantWave(int value)
{
    WaveTable table;
    table.fill(static_cast<int8_t>(value));
    return table;
}

// Sample j is j as a signed byte, so a channel's output tells its phase.
WaveTable rampWave()
{
    WaveTable table;
    for (int j = 0; j < 256; ++j) {
        // Samples from 128 up turn negative: sample 164 holds -92.
        table[j] = static_cast<int8_t>(j);
    }
    return table;
}

// Uses `envelope` as the start positions and overwrites it with the final ones, so a test that
// compares two runs needs a fresh copy for each. A stopAtCall of 0 lets the run reach its
// finishing call; a positive number makes the sink refuse a buffer at that call.
CaptureSink render(const ScoreArena& arena, const SynthTables& tables, Envelope& envelope, int stopAtCall = 0)
{
    CaptureSink sink;
    sink.stopAtCall = stopAtCall;
    CompiledScore score;
    score.arena = arena;
    score.startEnvelope = envelope;
    // The tests set wave tables by hand: the scaled ones are made from them anew.
    SynthTables scaled = tables;
    // Has to come after a test's last change to waveTables; otherwise the renderer would play
    // scaled waves that no longer match them.
    scaleWaveTables(scaled);
    envelope = renderScore(score, scaled, sink.exchange());
    EXPECT_FALSE(sink.misused) << "a call after no buffer, or a buffer handed back that was not lent";
    return sink;
}

// The left byte of every frame.
std::vector<int> leftBytes(const std::vector<uint8_t>& frames)
{
    std::vector<int> left;
    for (std::size_t i = 0; i < frames.size(); i += 2) {
        left.push_back(frames[i]);
    }
    return left;
}

// "V1 Q1 2 3 M" as compiled: three 48-unit notes on channel 0 under the initial settings.
ScoreArena roadScore()
{
    FixturePart part;
    part.events = {{48, {37, 0, 0, 0, 0}, {2, 0, 0, 0, 0}},
                   {48, {39, 0, 0, 0, 0}, {2, 0, 0, 0, 0}},
                   {48, {41, 0, 0, 0, 0}, {2, 0, 0, 0, 0}}};
    return buildArena({part});
}

// One part playing `events`, each event one tick long at one frame a tick.
FixturePart framePerTickPart(std::vector<FixtureEvent> events, uint8_t decay = 0)
{
    FixturePart part;
    part.instrument = kDistinctInstruments;
    part.decay = decay;
    part.tickMultiplier = 1;
    part.tempo = 0;
    part.events = std::move(events);
    return part;
}

TEST(RendererHandOver, RoadOfOneScore)
{
    const SynthTables tables = builtTables();
    Envelope envelope = kInitialEnvelope;
    const CaptureSink sink = render(roadScore(), tables, envelope);

    // The opening call hands over nothing and asks for the first buffer. Each note lasts 48 × 2
    // ticks of 161 frames, or 15,456; three make 46,368, which is one full buffer of 32,768 and a
    // rest of 13,600. The -1 is the finishing call.
    EXPECT_EQ(sink.frameCounts(), (std::vector<int32_t>{0, 32768, 13600, -1}));
    EXPECT_EQ(sink.calls[0].buffer, nullptr);
    EXPECT_EQ(sink.frames().size(), 2u * 3 * 15456);
    // The reference gets an envelope of its own, since both renderers write to the one they are
    // given.
    Envelope referenceEnvelope = kInitialEnvelope;
    EXPECT_EQ(sink.frames(), referenceRender(roadScore(), tables, referenceEnvelope));
    EXPECT_EQ(envelope, kInitialEnvelope);  // decay 0: nothing moves
}

TEST(RendererHandOver, EmptyPartsProduceNoFrame)
{
    const SynthTables tables = builtTables();
    FixturePart empty;
    for (const ScoreArena& arena : {buildArena({}), buildArena({empty, empty})}) {
        Envelope envelope = kInitialEnvelope;
        const CaptureSink sink = render(arena, tables, envelope);
        // The second 0 is the final hand-over of a buffer with no frames in it; the finishing call
        // still follows.
        EXPECT_EQ(sink.frameCounts(), (std::vector<int32_t>{0, 0, -1}));
    }
}

TEST(RendererHandOver, ExactMultipleOfABufferEndsWithAnEmptyHandOver)
{
    const SynthTables tables = builtTables();
    // Tempo 10 gives 16 frames a tick: 128 units × 8 ticks × 16 = 16,384 frames an event.
    FixturePart part;
    part.tickMultiplier = 8;
    part.tempo = 10;
    part.events = {{128, {46, 0, 0, 0, 0}, {}}, {128, {47, 0, 0, 0, 0}, {}}};
    Envelope envelope = kInitialEnvelope;
    // Two events make exactly 32,768 frames. The full buffer goes out and the next is handed over
    // empty, so the last count before -1 is 0.
    EXPECT_EQ(render(buildArena({part}), tables, envelope).frameCounts(),
              (std::vector<int32_t>{0, 32768, 0, -1}));

    // Four events make 65,536 frames, so the same holds after a second full buffer.
    part.events.push_back({128, {48, 0, 0, 0, 0}, {}});
    part.events.push_back({128, {49, 0, 0, 0, 0}, {}});
    EXPECT_EQ(render(buildArena({part}), tables, envelope).frameCounts(),
              (std::vector<int32_t>{0, 32768, 32768, 0, -1}));
}

TEST(RendererHandOver, NoBufferEndsRenderingAtOnce)
{
    const SynthTables tables = builtTables();
    struct Case {
        // The number, from 1, of the call that gets no buffer back. The counts include that call
        // and nothing after it, not even the -1.
        int stopAtCall;
        std::vector<int32_t> counts;
    };
    const std::vector<Case> cases{
        {1, {0}},                // the device could not lend even the first buffer
        {2, {0, 32768}},         // in the middle of the second note
        {3, {0, 32768, 13600}},  // at the final hand-over: no finishing call
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopAtCall);
        Envelope envelope = kInitialEnvelope;
        const CaptureSink sink = render(roadScore(), tables, envelope, c.stopAtCall);
        EXPECT_EQ(sink.frameCounts(), c.counts);
    }
}

// Each case is a single frame at factor 255, so the expected pair can be worked by hand. For 127
// on all channels each product floors to 126: the left sum 252 gives 252 + 128 - 256 = 124, and
// the right sum 378 gives 506 - 256 = 250.
TEST(RendererMix, WorkedFramesAndWrappingSums)
{
    struct Case {
        std::array<int, 5> samples;  // constant wave of each channel
        int left, right;
    };
    const std::vector<Case> cases{
        {{40, 0, -40, 0, 0}, 167, 88},             // 10,200 >> 8 is 39; -10,200 >> 8 is -40
        {{101, 101, 0, 0, 0}, 72, 128},            // 100 + 100 wraps to -56
        {{127, 127, 127, 127, 127}, 124, 250},     // 252 and 378 wrap
        {{-128, -128, -128, -128, -128}, 128, 0},  // -256 and -384 wrap
        {{0, 0, 0, 0, 0}, 128, 128},
    };
    for (const Case& c : cases) {
        SynthTables tables = builtTables();
        for (int n = 0; n < 5; ++n) {
            // Channel n reads table n, because framePerTickPart gives the channels distinct
            // instruments.
            tables.waveTables[n] = constantWave(c.samples[n]);
        }
        Envelope envelope = kInitialEnvelope;
        const CaptureSink sink = render(buildArena({framePerTickPart({{1, kSilent, kSilent}})}), tables, envelope);
        EXPECT_EQ(sink.frames(), (std::vector<uint8_t>{static_cast<uint8_t>(c.left), static_cast<uint8_t>(c.right)}))
            << c.samples[0];
    }
}

TEST(RendererMix, FirstFrameReadsTheAdvancedPhase)
{
    SynthTables tables = builtTables();
    tables.waveTables[0] = rampWave();
    // Channels 1, 3 and 4 share this silent table, leaving channel 0 alone on the left and channel
    // 2 alone on the right.
    tables.waveTables[1] = constantWave(0);
    tables.waveTables[2] = rampWave();
    // Channel 0 at 1308 a frame reads samples 5, 10, 15; channel 2 at 41,991 wraps to 164, then 72.
    const FixtureEvent event{3, {46, 0, 88, 0, 0}, kSilent};
    FixturePart part = framePerTickPart({event});
    part.instrument = {0, 1, 2, 1, 1};
    Envelope envelope = kInitialEnvelope;
    const CaptureSink sink = render(buildArena({part}), tables, envelope);
    // The phase wraps at 65,536 and its high byte picks the sample: 83,982 becomes 18,446, which
    // is sample 72. The cast repeats the ramp's own sign change, so 164 is expected as -92.
    const std::vector<int> rightSamples{static_cast<int8_t>(41991 >> 8), static_cast<int8_t>(83982 % 65536 >> 8),
                                        static_cast<int8_t>(125973 % 65536 >> 8)};
    std::vector<uint8_t> expected;
    for (int f = 0; f < 3; ++f) {
        expected.push_back(static_cast<uint8_t>(128 + scaled(5 * (f + 1), 2)));
        expected.push_back(static_cast<uint8_t>(128 + scaled(rightSamples[f], 2)));
    }
    EXPECT_EQ(sink.frames(), expected);
}

// Pitch 0 stops the phase but does not mute the channel: the sample it stopped on keeps sounding
// and still follows the envelope. The attack sets position 6 for the first tick; the steps after
// it bring 8 for the second tick and 10 for the third.
TEST(RendererMix, PitchZeroHoldsTheLevelWhereThePhaseStopped)
{
    SynthTables tables = builtTables();
    tables.waveTables[0] = rampWave();
    // 16 frames a tick, an envelope step after every tick.
    FixturePart part;
    part.instrument = {0, 4, 4, 4, 4};
    part.decay = 1;
    part.tickMultiplier = 1;
    part.tempo = 10;
    part.events = {{1, {46, 0, 0, 0, 0}, {6, 0, 0, 0, 0}}, {2, kSilent, kSilent}};
    Envelope envelope = kInitialEnvelope;
    const std::vector<int> left = leftBytes(render(buildArena({part}), tables, envelope).frames());
    // Three ticks of 16 frames; the loops below index up to 47, so a shorter result must stop the
    // test here.
    ASSERT_EQ(left.size(), 48u);

    // 16 × 1308 = 20,928, and 20,928 / 256 rounds down to 81.
    const int stopped = 16 * 1308 / 256;  // the sample where the phase stands: 81
    for (int f = 16; f < 32; ++f) {
        EXPECT_EQ(left[f], 128 + scaled(stopped, 8)) << f;  // after one step
    }
    for (int f = 32; f < 48; ++f) {
        EXPECT_EQ(left[f], 128 + scaled(stopped, 10)) << f;  // after two
    }
    // Guards the two loops: if both positions gave the same level, they would pass even without a
    // step between them.
    EXPECT_NE(scaled(stopped, 8), scaled(stopped, 10));
}

// Channel 2 has no pitch from the start, so its phase stays at 0 while the others move. Sample 0
// is 50 and all others are -100, so a phase that strayed to another sample would turn the expected
// byte 177 into 28.
TEST(RendererMix, UnpitchedChannelKeepsSampleZero)
{
    SynthTables tables = builtTables();
    WaveTable wave = constantWave(-100);
    wave[0] = 50;
    tables.waveTables[2] = wave;
    std::vector<FixtureEvent> events;
    for (uint8_t pitch : {37, 50, 88}) {
        events.push_back({1, {pitch, pitch, 0, pitch, pitch}, {2, 2, 0, 2, 2}});
    }
    FixturePart part = framePerTickPart(events);
    part.instrument = {3, 3, 2, 4, 4};
    // Channels 3 and 4 share the right side with channel 2, so they play silence; channels 0 and 1
    // affect only the left byte.
    tables.waveTables[4] = constantWave(0);
    Envelope envelope = kInitialEnvelope;
    const std::vector<uint8_t> frames = render(buildArena({part}), tables, envelope).frames();
    ASSERT_EQ(frames.size(), 6u);
    for (std::size_t i = 1; i < frames.size(); i += 2) {
        EXPECT_EQ(frames[i], 128 + scaled(50, 2));
    }
}

// The first part has ten ticks, so one tick has already counted toward the next step when it ends.
// The second part drops that tick and counts three of its own, stepping after its third tick and
// not its second. The position itself carries over: the second part begins at 12.
TEST(RendererEnvelope, DecayCountsTicksAcrossEventsAndRestartsEachPart)
{
    SynthTables tables = builtTables();
    tables.waveTables[0] = constantWave(100);
    // Events of two ticks at one frame a tick; decay 3 steps after ticks 3, 6, 9.
    FixturePart first;
    first.instrument = {0, 4, 4, 4, 4};
    first.decay = 3;
    first.tickMultiplier = 2;
    first.tempo = 0;
    // Zero attacks keep the events from resetting the position, so only the decay moves it.
    first.events.assign(5, FixtureEvent{1, kSilent, kSilent});
    FixturePart second = first;
    second.events.assign(2, FixtureEvent{1, kSilent, kSilent});

    Envelope envelope{6, 6, 6, 6, 6};
    const std::vector<int> left = leftBytes(render(buildArena({first, second}), tables, envelope).frames());
    std::vector<int> expected;
    for (int position : {6, 6, 6, 8, 8, 8, 10, 10, 10, 12, /* second part */ 12, 12, 12, 14}) {
        expected.push_back(128 + scaled(100, position));
    }
    EXPECT_EQ(left, expected);
    EXPECT_EQ(envelope, (Envelope{14, 14, 14, 14, 14}));  // silent channels step too
}

TEST(RendererEnvelope, PositionStaysAt254UntilTheNextAttack)
{
    SynthTables tables = builtTables();
    tables.waveTables[0] = constantWave(-100);
    // With decay 1 the six frames sound at 250, 252, 254, 254, 254 and, after the attack, 2.
    // Adding 2 once more at 254 would wrap the byte to 0, which is full loudness again.
    std::vector<FixtureEvent> events(6, FixtureEvent{1, kSilent, kSilent});
    events.back().attack = {2, 0, 0, 0, 0};
    Envelope envelope{250, 250, 250, 250, 250};
    const CaptureSink sink = render(buildArena({framePerTickPart(events, 1)}), tables, envelope);
    // -100 at factor 1 floors to -1: the channel is audible until 254.
    EXPECT_EQ(leftBytes(sink.frames()), (std::vector<int>{127, 127, 128, 128, 128, 28}));
    // Channel 0 ends at 4, not 2, because the step after the last tick is still taken.
    EXPECT_EQ(envelope, (Envelope{4, 254, 254, 254, 254}));
}

// Splitting a chord into two notes or two parts must not change a byte. Channel 0 at 778 a frame
// has phase 24,528 after 200 frames, so a phase reset at the split would be heard. The attacks
// repeat position 2 and there is no decay, so the envelope hides nothing.
TEST(RendererPhase, ContinuesAcrossNotesAndParts)
{
    const SynthTables tables = builtTables();
    const std::array<uint8_t, 5> chord{37, 44, 52, 80, 88};
    FixturePart whole;
    whole.instrument = kDistinctInstruments;
    whole.tempo = 3;
    whole.events = {{40, chord, {2, 2, 2, 2, 2}}};
    FixturePart half = whole;
    half.events = {{20, chord, {2, 2, 2, 2, 2}}};
    FixturePart twoNotes = whole;
    twoNotes.events = {half.events[0], half.events[0]};

    Envelope envelope = kInitialEnvelope;
    const std::vector<uint8_t> expected = render(buildArena({whole}), tables, envelope).frames();
    // 40 units × 2 ticks × 5 frames at tempo 3, two bytes each.
    ASSERT_EQ(expected.size(), 2u * 40 * 2 * 5);
    EXPECT_EQ(render(buildArena({twoNotes}), tables, envelope).frames(), expected);
    EXPECT_EQ(render(buildArena({half, half}), tables, envelope).frames(), expected);
}

TEST(RendererReference, MatchesOnAScoreOfPartsAndReplays)
{
    InstrumentDefs instruments = kBuiltinInstruments;
    // A loud sample of 45 becomes 44 at factor 255, so three of them together give 132, past the
    // signed byte's 127.
    instruments[1] = {0, {0, 0, 0, 1, 11, 4, 0, 0}, 15};  // noise at 45: the right sum wraps
    instruments[2] = {0, {8, 0, 0, 1, 0, 0, 0, 2}, 15};
    instruments[3] = {1, {15, 0, 0, 0, 0, 0, 0, 15}, 15};
    SynthTables tables;
    buildTables(instruments, tables);

    FixturePart first;
    first.instrument = {0, 3, 1, 2, 1};
    first.decay = 2;
    first.tempo = 48;
    first.events = {{24, {37, 41, 73, 88, 60}, {2, 10, 2, 2, 2}},
                    {12, {0, 41, 74, 0, 61}, {0, 0, 20, 0, 92}},
                    {36, {40, 0, 0, 87, 62}, {40, 0, 0, 6, 0}},
                    {255, {1, 72, 80, 81, 82}, {2, 2, 2, 2, 2}}};
    // Plays the first part's events again under other instruments, tempo, multiplier and decay, so
    // nothing worked out for the first pass may be reused blindly.
    FixturePart replay = first;
    replay.replayOf = 0;
    replay.instrument = {4, 4, 0, 1, 3};
    replay.decay = 0;
    replay.tickMultiplier = 1;
    replay.tempo = 127;
    FixturePart slow;
    slow.decay = 1;
    slow.tickMultiplier = 3;
    slow.tempo = 2;
    slow.instrument = {1, 1, 1, 1, 1};
    slow.events = {{200, {50, 51, 52, 53, 54}, {2, 2, 2, 2, 2}}, {100, kSilent, kSilent}};

    const ScoreArena arena = buildArena({first, replay, slow});
    Envelope envelope = kInitialEnvelope;
    Envelope referenceEnvelope = kInitialEnvelope;
    const CaptureSink sink = render(arena, tables, envelope);
    const std::vector<uint8_t> expected = referenceRender(arena, tables, referenceEnvelope);
    // Makes sure the comparison crosses several buffer ends. The parts give 52,320, 69,651 and
    // 2,700 frames, 124,671 in all, against 98,304 for three buffers.
    ASSERT_GT(expected.size(), 2u * 3 * 32768);
    EXPECT_EQ(sink.frames(), expected);
    EXPECT_EQ(envelope, referenceEnvelope);
}

TEST(RendererReference, MatchesOnRandomScoresAndTables)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Gives 0 to limit - 1; the limit must be above 0. The generator's sequence is fixed by
        // the standard and the plain remainder adds no library-dependent distribution, so a seed
        // names the same score everywhere. Adding or moving a draw changes all that follow it.
        auto below = [&](int limit) { return static_cast<int>(random() % static_cast<unsigned>(limit)); };
        SynthTables tables = builtTables();
        for (WaveTable& wave : tables.waveTables) {
            for (int8_t& sample : wave) {
                sample = static_cast<int8_t>(below(256) - 128);
            }
        }
        std::vector<FixturePart> parts(static_cast<std::size_t>(1 + below(4)));
        for (std::size_t n = 0; n < parts.size(); ++n) {
            FixturePart& part = parts[n];
            for (uint8_t& instrument : part.instrument) {
                instrument = static_cast<uint8_t>(below(5));
            }
            part.decay = static_cast<uint8_t>(below(3) == 0 ? 0 : below(6));
            // May be 0, which gives the part no frames although its events still set pitches and
            // attacks.
            part.tickMultiplier = static_cast<uint8_t>(below(4));
            part.tempo = static_cast<uint8_t>(below(128));
            // Only an earlier part can be replayed; the test on n also keeps below() from dividing
            // by zero.
            if (n > 0 && below(4) == 0) {
                part.replayOf = below(static_cast<int>(n));
                continue;
            }
            part.events.resize(static_cast<std::size_t>(below(8)));
            for (FixtureEvent& event : part.events) {
                event.duration = static_cast<uint8_t>(1 + below(24));
                for (int k = 0; k < 5; ++k) {
                    // Half the draws force pitch 0; the others range over 0 to 88, the whole pitch
                    // table.
                    event.pitch[k] = static_cast<uint8_t>(below(2) == 0 ? 0 : below(89));
                    // Attacks are 0 for none, or even positions from 2 to 254. An odd position
                    // would step past 254 without stopping there.
                    event.attack[k] = static_cast<uint8_t>(below(2) == 0 ? 0 : 2 * (1 + below(127)));
                }
            }
        }
        const ScoreArena arena = buildArena(parts);
        Envelope envelope = kInitialEnvelope;
        Envelope referenceEnvelope = kInitialEnvelope;
        const CaptureSink sink = render(arena, tables, envelope);
        EXPECT_EQ(sink.frames(), referenceRender(arena, tables, referenceEnvelope));
        EXPECT_EQ(envelope, referenceEnvelope);
        EXPECT_EQ(sink.calls.back().frameCount, -1);
    }
}

}  // namespace
