#include "synth/FrameMix.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CADENZOR_X86 1
#define CADENZOR_SSE41 __attribute__((target("sse4.1")))
#define CADENZOR_AVX2 __attribute__((target("avx2")))
#define CADENZOR_SSE41_INLINE __attribute__((target("sse4.1"), always_inline)) inline
#define CADENZOR_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#else
#define CADENZOR_X86 0
#endif

namespace {

// ---------------------------------------------------------------------------
// The portable kernel.

// Short calls: each side is mixed in its own pass so that its phases,
// increments and tables fit in registers.
void mixDirect(Channels& channels, uint8_t* out, uint32_t frames)
{
    const int8_t *w0 = channels.level[0], *w1 = channels.level[1];
    const uint32_t i0 = channels.increment[0], i1 = channels.increment[1];
    uint32_t p0 = channels.phase[0], p1 = channels.phase[1];
    for (uint32_t f = 0; f < frames; ++f) {
        p0 += i0;
        p1 += i1;
        // The sum wraps at 8 bits; flipping the top bit adds the zero line of 128.
        out[2 * f] = static_cast<uint8_t>((w0[p0 >> 24] + w1[p1 >> 24]) ^ 0x80);
    }
    channels.phase[0] = p0;
    channels.phase[1] = p1;

    const int8_t *w2 = channels.level[2], *w3 = channels.level[3], *w4 = channels.level[4];
    const uint32_t i2 = channels.increment[2], i3 = channels.increment[3], i4 = channels.increment[4];
    uint32_t p2 = channels.phase[2], p3 = channels.phase[3], p4 = channels.phase[4];
    for (uint32_t f = 0; f < frames; ++f) {
        p2 += i2;
        p3 += i3;
        p4 += i4;
        out[2 * f + 1] = static_cast<uint8_t>((w2[p2 >> 24] + w3[p3 >> 24] + w4[p4 >> 24]) ^ 0x80);
    }
    channels.phase[2] = p2;
    channels.phase[3] = p3;
    channels.phase[4] = p4;
}

constexpr uint32_t kMinCopyFrames = 64;  // shorter calls are not worth copying the tables

// The five tables side by side in one block, so that one address (the
// stack's) reaches them all and the five phases and increments keep their
// registers. Channels 0 and 2 have the top bit of every entry flipped: adding
// 128 modulo 256 is that flip, so each side's sum comes out ready.
struct BiasedTables {
    alignas(64) uint8_t table[kChannels][256];
};

void mixScalar(Channels& channels, uint8_t* out, uint32_t frames)
{
    if (frames < kMinCopyFrames) {
        mixDirect(channels, out, frames);
        return;
    }
    BiasedTables tables;
    for (int k = 0; k < kChannels; ++k) {
        std::memcpy(tables.table[k], channels.level[k], 256);
    }
    for (int j = 0; j < 256; ++j) {
        tables.table[0][j] ^= 0x80;
        tables.table[2][j] ^= 0x80;
    }
    const uint32_t i0 = channels.increment[0], i1 = channels.increment[1], i2 = channels.increment[2],
                   i3 = channels.increment[3], i4 = channels.increment[4];
    uint32_t p0 = channels.phase[0], p1 = channels.phase[1], p2 = channels.phase[2], p3 = channels.phase[3],
             p4 = channels.phase[4];
#pragma GCC unroll 4
    for (const uint8_t* end = out + 2 * frames; out != end; out += 2) {
        p0 += i0;
        p1 += i1;
        p2 += i2;
        p3 += i3;
        p4 += i4;
        out[0] = static_cast<uint8_t>(tables.table[0][p0 >> 24] + tables.table[1][p1 >> 24]);
        out[1] = static_cast<uint8_t>(tables.table[2][p2 >> 24] + tables.table[3][p3 >> 24] +
                                      tables.table[4][p4 >> 24]);
    }
    channels.phase = {p0, p1, p2, p3, p4};
}

uint8_t overflowByte(int sum)
{
    if (sum > 127) {
        return static_cast<uint8_t>(std::min(sum - 127, 127));
    }
    if (sum < -128) {
        return static_cast<uint8_t>(128 + std::min(-128 - sum, 127));
    }
    return 0;
}

}  // namespace

void mixOverflow(Channels& channels, uint8_t* out, uint32_t frames)
{
    auto& p = channels.phase;
    const auto& i = channels.increment;
    const auto& w = channels.level;
    for (uint32_t f = 0; f < frames; ++f) {
        for (int k = 0; k < kChannels; ++k) {
            p[k] += i[k];
        }
        out[2 * f] = overflowByte(w[0][p[0] >> 24] + w[1][p[1] >> 24]);
        out[2 * f + 1] = overflowByte(w[2][p[2] >> 24] + w[3][p[3] >> 24] + w[4][p[4] >> 24]);
    }
}

namespace {

void mixAndMeasureScalar(Channels& channels, uint8_t* out, uint8_t* over, uint32_t frames)
{
    auto& p = channels.phase;
    const auto& i = channels.increment;
    const auto& w = channels.level;
    for (uint32_t f = 0; f < frames; ++f) {
        for (int k = 0; k < kChannels; ++k) {
            p[k] += i[k];
        }
        const int left = w[0][p[0] >> 24] + w[1][p[1] >> 24];
        const int right = w[2][p[2] >> 24] + w[3][p[3] >> 24] + w[4][p[4] >> 24];
        out[2 * f] = static_cast<uint8_t>(left ^ 0x80);
        out[2 * f + 1] = static_cast<uint8_t>(right ^ 0x80);
        over[2 * f] = overflowByte(left);
        over[2 * f + 1] = overflowByte(right);
    }
}

}  // namespace

namespace {

#if CADENZOR_X86

// ---------------------------------------------------------------------------
// What the vector kernels share.
//
// A vector kernel mixes steps of 16 (SSE) or 32 (AVX2) frames, the last of
// them only partly written out. Within a step each 16 frames form a lane. It
// works one channel at a time: the channel's bytes for a run of frames are
// added into that side's accumulator, which starts at 0x80 (the top-bit flip,
// since adding 128 modulo 256 is the same), and a last pass interleaves the
// two sides into the output.
//
// When every increment has a zero low half (the renderer's increments are
// pitch << 16), the top byte of phase + f × increment depends only on the
// phases' top halves and 16-bit arithmetic is exact. Otherwise the call goes
// to mixScalar whole.
//
// A lane's indices rise by at most (255 + 15h) / 256 from its first frame to
// its last, h being the increment's top half. pshufb reads 16 entries of the
// table at once, so a lane reads its entries from the window of the table
// that starts at its first index: as many 16-byte pieces as the window needs,
// joined by a blend tree on the offsets' bits 4 up. A window may run past
// entry 255, so each call copies the tables twice over, end to end. Windows
// wider than kMaxWindowPieces pieces read the whole table (16 pieces that
// need no per-lane loads) at the index itself.

constexpr uint32_t kTableBytes = 256;
constexpr uint32_t kBlockFrames = 1024;    // frames mixed per pass over the channels
constexpr uint32_t kMinVectorFrames = 48;  // shorter calls are not worth the copies
constexpr int kMaxWindowPieces = 12;

struct DoubledTables {
    alignas(64) uint8_t table[kChannels][2 * kTableBytes];
};

struct SideAccumulators {
    alignas(64) uint8_t left[kBlockFrames];
    alignas(64) uint8_t right[kBlockFrames];
};

bool lowHalvesZero(const Channels& channels)
{
    uint32_t low = 0;
    for (uint32_t increment : channels.increment) {
        low |= increment & 0xFFFF;
    }
    return low == 0;
}

void doubleTables(const Channels& channels, DoubledTables& tables)
{
    for (int k = 0; k < kChannels; ++k) {
        std::memcpy(tables.table[k], channels.level[k], kTableBytes);
        std::memcpy(tables.table[k] + kTableBytes, channels.level[k], kTableBytes);
    }
}

// 16-byte pieces of window that a lane of 16 frames can need, or 0 for the
// whole table.
constexpr int windowPieces(uint32_t increment)
{
    const uint32_t h = increment >> 16;
    const uint32_t window = ((255 + 15 * h) >> 8) + 1;
    return window <= 16 * kMaxWindowPieces ? static_cast<int>((window + 15) / 16) : 0;
}

// The largest power of two below n (n >= 2), and its log.
constexpr int lowerPowerOfTwo(int n)
{
    int p = 1;
    while (2 * p < n) {
        p *= 2;
    }
    return p;
}

constexpr int log2Of(int p)
{
    int bits = 0;
    while (p > 1) {
        p /= 2;
        ++bits;
    }
    return bits;
}

// ---------------------------------------------------------------------------
// SSE4.1: one lane of 16 frames per step.

// The piece loaders: `at(i)` is entries 16i .. 16i + 15 of the window.
struct WindowSse {
    const uint8_t* window;
    CADENZOR_SSE41_INLINE __m128i at(int i) const
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * i));
    }
};

// Entry `offset` (0 .. 16 × Count - 1 in each byte, from piece First) of the
// pieces: `control` is the offset with its top bit clear, which pshufb needs.
template <int First, int Count, class Pieces>
CADENZOR_SSE41_INLINE __m128i lookupSse(const Pieces& pieces, __m128i control, __m128i offset)
{
    if constexpr (Count == 1) {
        return _mm_shuffle_epi8(pieces.at(First), control);
    } else {
        constexpr int kHalf = lowerPowerOfTwo(Count);
        const __m128i lower = lookupSse<First, kHalf>(pieces, control, offset);
        const __m128i upper = lookupSse<First + kHalf, Count - kHalf>(pieces, control, offset);
        // Bit 4 + log2(kHalf) of each offset, moved to the byte's top bit.
        constexpr int kShift = 3 - log2Of(kHalf);
        const __m128i steer = kShift == 0 ? offset : _mm_slli_epi16(offset, kShift);
        return _mm_blendv_epi8(lower, upper, steer);
    }
}

// The 16 phase top halves of a lane, 8 frames to a vector: frames 0..7 and 8..15.
struct LanePhasesSse {
    __m128i low, high, step;

    CADENZOR_SSE41_INLINE LanePhasesSse(uint32_t first, uint32_t increment)
    {
        const auto h = static_cast<int16_t>(increment >> 16);
        low = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(first >> 16)),
                            _mm_mullo_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(h)));
        high = _mm_add_epi16(low, _mm_set1_epi16(static_cast<int16_t>(8 * h)));
        step = _mm_set1_epi16(static_cast<int16_t>(16 * h));
    }
    CADENZOR_SSE41_INLINE __m128i indices() const
    {
        return _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8));
    }
    CADENZOR_SSE41_INLINE void advance()
    {
        low = _mm_add_epi16(low, step);
        high = _mm_add_epi16(high, step);
    }
};

// How a channel's 16 bytes for frames f.. join their side: added modulo 256
// for the mix, or widened and added to 16-bit sums for the measure.
struct WrappedSums {
    static CADENZOR_SSE41_INLINE void addSse(uint8_t* acc, uint32_t f, __m128i value)
    {
        __m128i* into = reinterpret_cast<__m128i*>(acc + f);
        _mm_store_si128(into, _mm_add_epi8(_mm_load_si128(into), value));
    }
    static CADENZOR_AVX2_INLINE void addAvx2(uint8_t* acc, uint32_t f, __m256i value)
    {
        __m256i* into = reinterpret_cast<__m256i*>(acc + f);
        _mm256_store_si256(into, _mm256_add_epi8(_mm256_load_si256(into), value));
    }
};

struct WideSums {
    static CADENZOR_SSE41_INLINE void addSse(uint8_t* acc, uint32_t f, __m128i value)
    {
        __m128i* into = reinterpret_cast<__m128i*>(acc + 2 * f);
        _mm_store_si128(into, _mm_add_epi16(_mm_load_si128(into), _mm_cvtepi8_epi16(value)));
        _mm_store_si128(into + 1, _mm_add_epi16(_mm_load_si128(into + 1), _mm_cvtepi8_epi16(_mm_srli_si128(value, 8))));
    }
    static CADENZOR_AVX2_INLINE void addAvx2(uint8_t* acc, uint32_t f, __m256i value)
    {
        __m256i* into = reinterpret_cast<__m256i*>(acc + 2 * f);
        const __m256i low = _mm256_cvtepi8_epi16(_mm256_castsi256_si128(value));
        const __m256i high = _mm256_cvtepi8_epi16(_mm256_extracti128_si256(value, 1));
        _mm256_store_si256(into, _mm256_add_epi16(_mm256_load_si256(into), low));
        _mm256_store_si256(into + 1, _mm256_add_epi16(_mm256_load_si256(into + 1), high));
    }
};

template <int Pieces, class Sums>
CADENZOR_SSE41 void windowChannelSse(const uint8_t* table, uint32_t phase, uint32_t increment, uint8_t* acc,
                                     uint32_t frames)
{
    uint32_t first = phase + increment;  // the phase of the lane's first frame
    LanePhasesSse phases(first, increment);
    const uint32_t laneStep = 16 * increment;
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowBits = _mm_set1_epi8(0x7F);
    for (uint32_t f = 0; f < frames; f += 16) {
        const __m128i index = phases.indices();
        const __m128i offset = _mm_sub_epi8(index, _mm_shuffle_epi8(index, zero));
        const __m128i control = Pieces > 8 ? _mm_and_si128(offset, lowBits) : offset;
        Sums::addSse(acc, f, lookupSse<0, Pieces>(WindowSse{table + (first >> 24)}, control, offset));
        first += laneStep;
        phases.advance();
    }
}

template <class Sums>
CADENZOR_SSE41 void wholeTableChannelSse(const uint8_t* table, uint32_t phase, uint32_t increment, uint8_t* acc,
                                         uint32_t frames)
{
    LanePhasesSse phases(phase + increment, increment);
    const __m128i lowBits = _mm_set1_epi8(0x7F);
    for (uint32_t f = 0; f < frames; f += 16) {
        const __m128i index = phases.indices();
        Sums::addSse(acc, f, lookupSse<0, 16>(WindowSse{table}, _mm_and_si128(index, lowBits), index));
        phases.advance();
    }
}

template <int Pieces, class Sums>
CADENZOR_SSE41 void channelSseFrom(int pieces, const uint8_t* table, uint32_t phase, uint32_t increment,
                                   uint8_t* acc, uint32_t frames)
{
    if constexpr (Pieces > kMaxWindowPieces) {
        wholeTableChannelSse<Sums>(table, phase, increment, acc, frames);
    } else if (pieces == Pieces) {
        windowChannelSse<Pieces, Sums>(table, phase, increment, acc, frames);
    } else {
        channelSseFrom<Pieces + 1, Sums>(pieces, table, phase, increment, acc, frames);
    }
}

template <class Sums>
CADENZOR_SSE41 void channelSse(const uint8_t* table, uint32_t phase, uint32_t increment, uint8_t* acc,
                               uint32_t frames)
{
    const int pieces = windowPieces(increment);
    channelSseFrom<1, Sums>(pieces == 0 ? kMaxWindowPieces + 1 : pieces, table, phase, increment, acc, frames);
}

CADENZOR_SSE41 void interleaveSse(const uint8_t* left, const uint8_t* right, uint8_t* out, uint32_t frames)
{
    for (uint32_t f = 0; f < frames; f += 16) {
        const __m128i l = _mm_load_si128(reinterpret_cast<const __m128i*>(left + f));
        const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(right + f));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * f), _mm_unpacklo_epi8(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * f + 16), _mm_unpackhi_epi8(l, r));
    }
}

// ---------------------------------------------------------------------------
// AVX2: two lanes, 32 frames, per step.

// Each lane's window piece i: the lanes' windows start at different entries.
struct LaneWindowsAvx2 {
    const uint8_t* low;
    const uint8_t* high;
    CADENZOR_AVX2_INLINE __m256i at(int i) const
    {
        const __m128i lower = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low + 16 * i));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(lower),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(high + 16 * i)), 1);
    }
};

// Piece i of the whole table in both lanes.
struct WholeTableAvx2 {
    const uint8_t* table;
    CADENZOR_AVX2_INLINE __m256i at(int i) const
    {
        return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table + 16 * i)));
    }
};

template <int First, int Count, class Pieces>
CADENZOR_AVX2_INLINE __m256i lookupAvx2(const Pieces& pieces, __m256i control, __m256i offset)
{
    if constexpr (Count == 1) {
        return _mm256_shuffle_epi8(pieces.at(First), control);
    } else {
        constexpr int kHalf = lowerPowerOfTwo(Count);
        const __m256i lower = lookupAvx2<First, kHalf>(pieces, control, offset);
        const __m256i upper = lookupAvx2<First + kHalf, Count - kHalf>(pieces, control, offset);
        constexpr int kShift = 3 - log2Of(kHalf);
        const __m256i steer = kShift == 0 ? offset : _mm256_slli_epi16(offset, kShift);
        return _mm256_blendv_epi8(lower, upper, steer);
    }
}

// The 32 phase top halves of two lanes, 16 to a vector: frames 0..7 and
// 16..23 in `low`, 8..15 and 24..31 in `high`, so that packing the two lane
// by lane gives the 32 frames in order.
struct LanePhasesAvx2 {
    __m256i low, high, step;

    CADENZOR_AVX2_INLINE LanePhasesAvx2(uint32_t first, uint32_t increment)
    {
        const auto h = static_cast<int16_t>(increment >> 16);
        const __m256i ramp = _mm256_mullo_epi16(
            _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23), _mm256_set1_epi16(h));
        low = _mm256_add_epi16(_mm256_set1_epi16(static_cast<int16_t>(first >> 16)), ramp);
        high = _mm256_add_epi16(low, _mm256_set1_epi16(static_cast<int16_t>(8 * h)));
        step = _mm256_set1_epi16(static_cast<int16_t>(32 * h));
    }
    CADENZOR_AVX2_INLINE __m256i indices() const
    {
        return _mm256_packus_epi16(_mm256_srli_epi16(low, 8), _mm256_srli_epi16(high, 8));
    }
    CADENZOR_AVX2_INLINE void advance()
    {
        low = _mm256_add_epi16(low, step);
        high = _mm256_add_epi16(high, step);
    }
};

template <int Pieces, class Sums>
CADENZOR_AVX2 void windowChannelAvx2(const uint8_t* table, uint32_t phase, uint32_t increment, uint8_t* acc,
                                     uint32_t frames)
{
    uint32_t first = phase + increment;  // the phase of the first frame of the low lane
    LanePhasesAvx2 phases(first, increment);
    const uint32_t laneStep = 16 * increment;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lowBits = _mm256_set1_epi8(0x7F);
    for (uint32_t f = 0; f < frames; f += 32) {
        const __m256i index = phases.indices();
        const __m256i offset = _mm256_sub_epi8(index, _mm256_shuffle_epi8(index, zero));
        const __m256i control = Pieces > 8 ? _mm256_and_si256(offset, lowBits) : offset;
        const LaneWindowsAvx2 windows{table + (first >> 24), table + ((first + laneStep) >> 24)};
        Sums::addAvx2(acc, f, lookupAvx2<0, Pieces>(windows, control, offset));
        first += 2 * laneStep;
        phases.advance();
    }
}

template <class Sums>
CADENZOR_AVX2 void wholeTableChannelAvx2(const uint8_t* table, uint32_t phase, uint32_t increment, uint8_t* acc,
                                         uint32_t frames)
{
    LanePhasesAvx2 phases(phase + increment, increment);
    const __m256i lowBits = _mm256_set1_epi8(0x7F);
    for (uint32_t f = 0; f < frames; f += 32) {
        const __m256i index = phases.indices();
        Sums::addAvx2(acc, f, lookupAvx2<0, 16>(WholeTableAvx2{table}, _mm256_and_si256(index, lowBits), index));
        phases.advance();
    }
}

template <int Pieces, class Sums>
CADENZOR_AVX2 void channelAvx2From(int pieces, const uint8_t* table, uint32_t phase, uint32_t increment,
                                   uint8_t* acc, uint32_t frames)
{
    if constexpr (Pieces > kMaxWindowPieces) {
        wholeTableChannelAvx2<Sums>(table, phase, increment, acc, frames);
    } else if (pieces == Pieces) {
        windowChannelAvx2<Pieces, Sums>(table, phase, increment, acc, frames);
    } else {
        channelAvx2From<Pieces + 1, Sums>(pieces, table, phase, increment, acc, frames);
    }
}

template <class Sums>
CADENZOR_AVX2 void channelAvx2(const uint8_t* table, uint32_t phase, uint32_t increment, uint8_t* acc,
                               uint32_t frames)
{
    const int pieces = windowPieces(increment);
    channelAvx2From<1, Sums>(pieces == 0 ? kMaxWindowPieces + 1 : pieces, table, phase, increment, acc, frames);
}

CADENZOR_AVX2 void interleaveAvx2(const uint8_t* left, const uint8_t* right, uint8_t* out, uint32_t frames)
{
    for (uint32_t f = 0; f < frames; f += 32) {
        const __m256i l = _mm256_load_si256(reinterpret_cast<const __m256i*>(left + f));
        const __m256i r = _mm256_load_si256(reinterpret_cast<const __m256i*>(right + f));
        const __m256i low = _mm256_unpacklo_epi8(l, r);   // frames 0..7 and 16..23
        const __m256i high = _mm256_unpackhi_epi8(l, r);  // frames 8..15 and 24..31
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * f), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * f + 32), _mm256_permute2x128_si256(low, high, 0x31));
    }
}

// ---------------------------------------------------------------------------
// The vector kernels' common frame: blocks of `kStep` frames, then the rest.

using ChannelFn = void (*)(const uint8_t*, uint32_t, uint32_t, uint8_t*, uint32_t);
using InterleaveFn = void (*)(const uint8_t*, const uint8_t*, uint8_t*, uint32_t);

template <uint32_t kStep, ChannelFn channel, InterleaveFn interleave>
inline void mixVector(Channels& channels, uint8_t* out, uint32_t frames)
{
    if (frames < kMinVectorFrames || !lowHalvesZero(channels)) {
        mixScalar(channels, out, frames);
        return;
    }
    DoubledTables tables;
    doubleTables(channels, tables);
    SideAccumulators sides;
    // The last step is mixed whole; only its first frames are written.
    const uint32_t steps = (frames + kStep - 1) / kStep * kStep;
    for (uint32_t done = 0; done < steps; done += kBlockFrames) {
        const uint32_t run = steps - done < kBlockFrames ? steps - done : kBlockFrames;
        const uint32_t written = frames - done < run ? frames - done : run;
        std::memset(sides.left, 0x80, run);
        std::memset(sides.right, 0x80, run);
        for (int k = 0; k < kChannels; ++k) {
            channel(tables.table[k], channels.phase[k], channels.increment[k], k < 2 ? sides.left : sides.right, run);
            channels.phase[k] += written * channels.increment[k];
        }
        const uint32_t whole = written / kStep * kStep;
        interleave(sides.left, sides.right, out + 2 * done, whole);
        if (whole < written) {
            alignas(64) uint8_t last[2 * kStep];
            interleave(sides.left + whole, sides.right + whole, last, kStep);
            std::memcpy(out + 2 * (done + whole), last, 2 * (written - whole));
        }
    }
}

CADENZOR_SSE41 void mixSse41(Channels& channels, uint8_t* out, uint32_t frames)
{
    mixVector<16, channelSse<WrappedSums>, interleaveSse>(channels, out, frames);
}

CADENZOR_AVX2 void mixAvx2(Channels& channels, uint8_t* out, uint32_t frames)
{
    mixVector<32, channelAvx2<WrappedSums>, interleaveAvx2>(channels, out, frames);
}

// ---------------------------------------------------------------------------
// The measuring kernels: the same lookups into 16-bit sums, then each sum's
// distance outside -128..127 as mixOverflow writes it.

struct WideAccumulators {
    alignas(64) int16_t left[kBlockFrames];
    alignas(64) int16_t right[kBlockFrames];
};

using OverflowFn = void (*)(const int16_t*, uint8_t*, uint32_t);

CADENZOR_SSE41_INLINE __m128i overflowOfSse(__m128i sums)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i most = _mm_set1_epi16(127);
    const __m128i above = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(sums, most), zero), most);
    const __m128i below =
        _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(_mm_set1_epi16(-128), sums), zero), most);
    const __m128i belowMark = _mm_and_si128(_mm_cmpgt_epi16(below, zero), _mm_set1_epi16(128));
    return _mm_or_si128(above, _mm_or_si128(below, belowMark));
}

CADENZOR_SSE41 void overflowSse(const int16_t* sums, uint8_t* out, uint32_t frames)
{
    for (uint32_t f = 0; f < frames; f += 16) {
        const __m128i low = overflowOfSse(_mm_load_si128(reinterpret_cast<const __m128i*>(sums + f)));
        const __m128i high = overflowOfSse(_mm_load_si128(reinterpret_cast<const __m128i*>(sums + f + 8)));
        _mm_store_si128(reinterpret_cast<__m128i*>(out + f), _mm_packus_epi16(low, high));
    }
}

CADENZOR_AVX2_INLINE __m256i overflowOfAvx2(__m256i sums)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i most = _mm256_set1_epi16(127);
    const __m256i above = _mm256_min_epi16(_mm256_max_epi16(_mm256_sub_epi16(sums, most), zero), most);
    const __m256i below =
        _mm256_min_epi16(_mm256_max_epi16(_mm256_sub_epi16(_mm256_set1_epi16(-128), sums), zero), most);
    const __m256i belowMark = _mm256_and_si256(_mm256_cmpgt_epi16(below, zero), _mm256_set1_epi16(128));
    return _mm256_or_si256(above, _mm256_or_si256(below, belowMark));
}

CADENZOR_AVX2 void overflowAvx2(const int16_t* sums, uint8_t* out, uint32_t frames)
{
    for (uint32_t f = 0; f < frames; f += 32) {
        const __m256i low = overflowOfAvx2(_mm256_load_si256(reinterpret_cast<const __m256i*>(sums + f)));
        const __m256i high = overflowOfAvx2(_mm256_load_si256(reinterpret_cast<const __m256i*>(sums + f + 16)));
        // packus works within each 128-bit half: put the four quarters back in order.
        _mm256_store_si256(reinterpret_cast<__m256i*>(out + f),
                           _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8));
    }
}

// Each 16-bit sum's low byte with the top bit flipped: the mix's own byte.
CADENZOR_SSE41 void wrappedSse(const int16_t* sums, uint8_t* out, uint32_t frames)
{
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    for (uint32_t f = 0; f < frames; f += 16) {
        const __m128i low = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(sums + f)), lowByte);
        const __m128i high = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(sums + f + 8)), lowByte);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + f), _mm_xor_si128(_mm_packus_epi16(low, high), flip));
    }
}

CADENZOR_AVX2 void wrappedAvx2(const int16_t* sums, uint8_t* out, uint32_t frames)
{
    const __m256i lowByte = _mm256_set1_epi16(0xFF);
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    for (uint32_t f = 0; f < frames; f += 32) {
        const __m256i low = _mm256_and_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(sums + f)), lowByte);
        const __m256i high =
            _mm256_and_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(sums + f + 16)), lowByte);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out + f), _mm256_xor_si256(packed, flip));
    }
}

// The sums of each block once, then from them the measure into `over` and,
// when `out` is given, the mix's bytes.
template <uint32_t kStep, ChannelFn channel, OverflowFn overflow, OverflowFn wrapped, InterleaveFn interleave>
inline void measureVector(Channels& channels, uint8_t* out, uint8_t* over, uint32_t frames)
{
    if (frames < kMinVectorFrames || !lowHalvesZero(channels)) {
        if (out != nullptr) {
            mixAndMeasureScalar(channels, out, over, frames);
        } else {
            mixOverflow(channels, over, frames);
        }
        return;
    }
    DoubledTables tables;
    doubleTables(channels, tables);
    WideAccumulators sums;
    SideAccumulators sides;
    const uint32_t steps = (frames + kStep - 1) / kStep * kStep;
    for (uint32_t done = 0; done < steps; done += kBlockFrames) {
        const uint32_t run = steps - done < kBlockFrames ? steps - done : kBlockFrames;
        const uint32_t written = frames - done < run ? frames - done : run;
        std::memset(sums.left, 0, 2 * run);
        std::memset(sums.right, 0, 2 * run);
        for (int k = 0; k < kChannels; ++k) {
            channel(tables.table[k], channels.phase[k], channels.increment[k],
                    reinterpret_cast<uint8_t*>(k < 2 ? sums.left : sums.right), run);
            channels.phase[k] += written * channels.increment[k];
        }
        const uint32_t whole = written / kStep * kStep;
        const auto emit = [&](OverflowFn bytesOf, uint8_t* to) {
            bytesOf(sums.left, sides.left, run);
            bytesOf(sums.right, sides.right, run);
            interleave(sides.left, sides.right, to + 2 * done, whole);
            if (whole < written) {
                alignas(64) uint8_t last[2 * kStep];
                interleave(sides.left + whole, sides.right + whole, last, kStep);
                std::memcpy(to + 2 * (done + whole), last, 2 * (written - whole));
            }
        };
        if (out != nullptr) {
            emit(wrapped, out);
        }
        emit(overflow, over);
    }
}

CADENZOR_SSE41 void overflowSse41(Channels& channels, uint8_t* out, uint32_t frames)
{
    measureVector<16, channelSse<WideSums>, overflowSse, wrappedSse, interleaveSse>(channels, nullptr, out, frames);
}

CADENZOR_AVX2 void overflowAvx2Kernel(Channels& channels, uint8_t* out, uint32_t frames)
{
    measureVector<32, channelAvx2<WideSums>, overflowAvx2, wrappedAvx2, interleaveAvx2>(channels, nullptr, out,
                                                                                        frames);
}

CADENZOR_SSE41 void mixAndMeasureSse41(Channels& channels, uint8_t* out, uint8_t* over, uint32_t frames)
{
    measureVector<16, channelSse<WideSums>, overflowSse, wrappedSse, interleaveSse>(channels, out, over, frames);
}

CADENZOR_AVX2 void mixAndMeasureAvx2(Channels& channels, uint8_t* out, uint8_t* over, uint32_t frames)
{
    measureVector<32, channelAvx2<WideSums>, overflowAvx2, wrappedAvx2, interleaveAvx2>(channels, out, over, frames);
}

#endif  // CADENZOR_X86

}  // namespace

const char* mixPathName(MixPath path)
{
    switch (path) {
    case MixPath::Scalar: return "scalar";
    case MixPath::Sse41: return "sse4.1";
    case MixPath::Avx2: return "avx2";
    }
    return "?";
}

bool mixPathAvailable(MixPath path)
{
    switch (path) {
    case MixPath::Scalar: return true;
#if CADENZOR_X86
    case MixPath::Sse41: return __builtin_cpu_supports("sse4.1");
    case MixPath::Avx2: return __builtin_cpu_supports("avx2");
#else
    case MixPath::Sse41:
    case MixPath::Avx2: return false;
#endif
    }
    return false;
}

MixKernel mixKernel(MixPath path)
{
    switch (path) {
    case MixPath::Scalar: return mixScalar;
#if CADENZOR_X86
    case MixPath::Sse41: return mixSse41;
    case MixPath::Avx2: return mixAvx2;
#else
    case MixPath::Sse41:
    case MixPath::Avx2: break;
#endif
    }
    return mixScalar;
}

MixKernel overflowKernel(MixPath path)
{
    switch (path) {
    case MixPath::Scalar: return mixOverflow;
#if CADENZOR_X86
    case MixPath::Sse41: return overflowSse41;
    case MixPath::Avx2: return overflowAvx2Kernel;
#else
    case MixPath::Sse41:
    case MixPath::Avx2: break;
#endif
    }
    return mixOverflow;
}

MixMeasureKernel mixMeasureKernel(MixPath path)
{
    switch (path) {
    case MixPath::Scalar: return mixAndMeasureScalar;
#if CADENZOR_X86
    case MixPath::Sse41: return mixAndMeasureSse41;
    case MixPath::Avx2: return mixAndMeasureAvx2;
#else
    case MixPath::Sse41:
    case MixPath::Avx2: break;
#endif
    }
    return mixAndMeasureScalar;
}

MixPath fastestMixPath()
{
    for (auto path : {MixPath::Avx2, MixPath::Sse41}) {
        if (mixPathAvailable(path)) {
            return path;
        }
    }
    return MixPath::Scalar;
}
