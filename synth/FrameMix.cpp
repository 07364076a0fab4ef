#include "synth/FrameMix.h"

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
// The portable kernel: the renderer's loop as it always was.

// Each side is mixed in its own pass so that its phases, increments and
// tables fit in registers.
void mixScalar(Channels& channels, uint8_t* out, uint32_t frames)
{
    const int8_t *w0 = channels.level[0], *w1 = channels.level[1];
    const uint32_t i0 = channels.increment[0], i1 = channels.increment[1];
    uint32_t p0 = channels.phase[0], p1 = channels.phase[1];
#pragma GCC unroll 4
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
#pragma GCC unroll 4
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

#if CADENZOR_X86

// ---------------------------------------------------------------------------
// What the vector kernels share.
//
// A vector kernel mixes whole blocks of 16 (SSE) or 32 (AVX2) frames and
// leaves the rest to mixScalar. Within a block each 16 frames form a lane. It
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
// its last, h being the increment's top half; the lane reads a window of the
// table that starts at its first index. A window of up to 128 entries is
// read by pshufb from 16-byte pieces of the table and a blend tree. The
// window may run past entry 255, so each call copies the tables with their
// first 128 entries repeated after the end.

constexpr uint32_t kTableBytes = 256;
constexpr uint32_t kExtendedBytes = kTableBytes + 128;
constexpr uint32_t kBlockFrames = 1024;   // frames mixed per pass over the channels
constexpr uint32_t kMinVectorFrames = 64;  // shorter calls are not worth the copies

struct ExtendedTables {
    alignas(64) uint8_t table[kChannels][kExtendedBytes];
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

void extendTables(const Channels& channels, ExtendedTables& tables)
{
    for (int k = 0; k < kChannels; ++k) {
        std::memcpy(tables.table[k], channels.level[k], kTableBytes);
        std::memcpy(tables.table[k] + kTableBytes, channels.level[k], kExtendedBytes - kTableBytes);
    }
}

// The most entries one lane of 16 frames can span at top-half step h.
constexpr uint32_t laneWindow(uint32_t h)
{
    return ((255 + 15 * h) >> 8) + 1;
}

// 16-byte pieces of window a lane needs: 1, 2, 4 or 8, or 0 when more than 8.
constexpr int windowPieces(uint32_t increment)
{
    const uint32_t window = laneWindow(increment >> 16);
    return window <= 16 ? 1 : window <= 32 ? 2 : window <= 64 ? 4 : window <= 128 ? 8 : 0;
}

// ---------------------------------------------------------------------------
// SSE4.1: one lane of 16 frames per step.

// Entry `offset` (0 .. 16 × Pieces - 1, in each byte) of the window at `window`.
template <int Pieces>
CADENZOR_SSE41_INLINE __m128i windowLookupSse(const uint8_t* window, __m128i offset)
{
    if constexpr (Pieces == 1) {
        return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window)), offset);
    } else {
        constexpr int kHalf = Pieces / 2;
        const __m128i low = windowLookupSse<kHalf>(window, offset);
        const __m128i high = windowLookupSse<kHalf>(window + 16 * kHalf, offset);
        // Bit log2(16 × kHalf) of each offset, moved to the byte's top bit.
        constexpr int kShift = kHalf == 1 ? 3 : kHalf == 2 ? 2 : 1;
        return _mm_blendv_epi8(low, high, _mm_slli_epi16(offset, kShift));
    }
}

template <int Pieces>
CADENZOR_SSE41 void windowChannelSse(const uint8_t* table, uint32_t phase, uint32_t increment, uint8_t* acc,
                                     uint32_t frames)
{
    const auto h = static_cast<int16_t>(increment >> 16);
    uint32_t first = phase + increment;  // the phase of the lane's first frame
    const __m128i ramp8 = _mm_mullo_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(h));
    __m128i a = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(first >> 16)), ramp8);  // frames 0..7
    __m128i b = _mm_add_epi16(a, _mm_set1_epi16(static_cast<int16_t>(8 * h)));           // frames 8..15
    const __m128i step = _mm_set1_epi16(static_cast<int16_t>(16 * h));
    const uint32_t laneStep = 16 * increment;
    const __m128i zero = _mm_setzero_si128();
    for (uint32_t f = 0; f < frames; f += 16) {
        const __m128i index = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
        const __m128i offset = _mm_sub_epi8(index, _mm_shuffle_epi8(index, zero));
        const __m128i value = windowLookupSse<Pieces>(table + (first >> 24), offset);
        __m128i* into = reinterpret_cast<__m128i*>(acc + f);
        _mm_store_si128(into, _mm_add_epi8(_mm_load_si128(into), value));
        first += laneStep;
        a = _mm_add_epi16(a, step);
        b = _mm_add_epi16(b, step);
    }
}

// Windows too wide for a blend tree: one byte at a time.
void wideChannel(const uint8_t* table, uint32_t phase, uint32_t increment, uint8_t* acc, uint32_t frames)
{
    for (uint32_t f = 0; f < frames; ++f) {
        phase += increment;
        acc[f] = static_cast<uint8_t>(acc[f] + table[phase >> 24]);
    }
}

CADENZOR_SSE41 void channelSse(const uint8_t* table, uint32_t phase, uint32_t increment, uint8_t* acc,
                               uint32_t frames)
{
    switch (windowPieces(increment)) {
    case 1: windowChannelSse<1>(table, phase, increment, acc, frames); break;
    case 2: windowChannelSse<2>(table, phase, increment, acc, frames); break;
    case 4: windowChannelSse<4>(table, phase, increment, acc, frames); break;
    case 8: windowChannelSse<8>(table, phase, increment, acc, frames); break;
    default: wideChannel(table, phase, increment, acc, frames); break;
    }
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

template <int Pieces>
CADENZOR_AVX2_INLINE __m256i windowLookupAvx2(const uint8_t* low, const uint8_t* high, __m256i offset)
{
    if constexpr (Pieces == 1) {
        const __m256i window =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
        return _mm256_shuffle_epi8(window, offset);
    } else {
        constexpr int kHalf = Pieces / 2;
        const __m256i lower = windowLookupAvx2<kHalf>(low, high, offset);
        const __m256i upper = windowLookupAvx2<kHalf>(low + 16 * kHalf, high + 16 * kHalf, offset);
        constexpr int kShift = kHalf == 1 ? 3 : kHalf == 2 ? 2 : 1;
        return _mm256_blendv_epi8(lower, upper, _mm256_slli_epi16(offset, kShift));
    }
}

template <int Pieces>
CADENZOR_AVX2 void windowChannelAvx2(const uint8_t* table, uint32_t phase, uint32_t increment, uint8_t* acc,
                                     uint32_t frames)
{
    const auto h = static_cast<int16_t>(increment >> 16);
    uint32_t first = phase + increment;  // the phase of the first frame of the low lane
    // Frames 0..7 and 16..23 in a, 8..15 and 24..31 in b: packing a and b
    // lane by lane gives the 32 frames in order.
    const __m256i ramp = _mm256_mullo_epi16(
        _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23), _mm256_set1_epi16(h));
    __m256i a = _mm256_add_epi16(_mm256_set1_epi16(static_cast<int16_t>(first >> 16)), ramp);
    __m256i b = _mm256_add_epi16(a, _mm256_set1_epi16(static_cast<int16_t>(8 * h)));
    const __m256i step = _mm256_set1_epi16(static_cast<int16_t>(32 * h));
    const uint32_t laneStep = 16 * increment;
    const __m256i zero = _mm256_setzero_si256();
    for (uint32_t f = 0; f < frames; f += 32) {
        const __m256i index = _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
        const __m256i offset = _mm256_sub_epi8(index, _mm256_shuffle_epi8(index, zero));
        const __m256i value = windowLookupAvx2<Pieces>(table + (first >> 24), table + ((first + laneStep) >> 24), offset);
        __m256i* into = reinterpret_cast<__m256i*>(acc + f);
        _mm256_store_si256(into, _mm256_add_epi8(_mm256_load_si256(into), value));
        first += 2 * laneStep;
        a = _mm256_add_epi16(a, step);
        b = _mm256_add_epi16(b, step);
    }
}

// Windows too wide for a blend tree: eight dword gathers from the extended
// table (each reads the entry and the three after it), low bytes kept.
CADENZOR_AVX2 void gatherChannelAvx2(const uint8_t* table, uint32_t phase, uint32_t increment, uint8_t* acc,
                                     uint32_t frames)
{
    const auto inc = static_cast<int32_t>(increment);
    // Frame order so that the two packs give 32 frames in order: pa holds
    // frames 0..3 and 16..19, pb 4..7 and 20..23, pc 8..11 and 24..27, pd the rest.
    __m256i pa = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(phase + increment)),
                                  _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19), _mm256_set1_epi32(inc)));
    __m256i pb = _mm256_add_epi32(pa, _mm256_set1_epi32(static_cast<int32_t>(4 * increment)));
    __m256i pc = _mm256_add_epi32(pa, _mm256_set1_epi32(static_cast<int32_t>(8 * increment)));
    __m256i pd = _mm256_add_epi32(pa, _mm256_set1_epi32(static_cast<int32_t>(12 * increment)));
    const __m256i step = _mm256_set1_epi32(static_cast<int32_t>(32 * increment));
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    const auto* base = reinterpret_cast<const int*>(table);
    for (uint32_t f = 0; f < frames; f += 32) {
        const __m256i ga = _mm256_and_si256(_mm256_i32gather_epi32(base, _mm256_srli_epi32(pa, 24), 1), lowByte);
        const __m256i gb = _mm256_and_si256(_mm256_i32gather_epi32(base, _mm256_srli_epi32(pb, 24), 1), lowByte);
        const __m256i gc = _mm256_and_si256(_mm256_i32gather_epi32(base, _mm256_srli_epi32(pc, 24), 1), lowByte);
        const __m256i gd = _mm256_and_si256(_mm256_i32gather_epi32(base, _mm256_srli_epi32(pd, 24), 1), lowByte);
        const __m256i value = _mm256_packus_epi16(_mm256_packus_epi32(ga, gb), _mm256_packus_epi32(gc, gd));
        __m256i* into = reinterpret_cast<__m256i*>(acc + f);
        _mm256_store_si256(into, _mm256_add_epi8(_mm256_load_si256(into), value));
        pa = _mm256_add_epi32(pa, step);
        pb = _mm256_add_epi32(pb, step);
        pc = _mm256_add_epi32(pc, step);
        pd = _mm256_add_epi32(pd, step);
    }
}

CADENZOR_AVX2 void channelAvx2(const uint8_t* table, uint32_t phase, uint32_t increment, uint8_t* acc,
                               uint32_t frames)
{
    switch (windowPieces(increment)) {
    case 1: windowChannelAvx2<1>(table, phase, increment, acc, frames); break;
    case 2: windowChannelAvx2<2>(table, phase, increment, acc, frames); break;
    case 4: windowChannelAvx2<4>(table, phase, increment, acc, frames); break;
    case 8: windowChannelAvx2<8>(table, phase, increment, acc, frames); break;
    default: gatherChannelAvx2(table, phase, increment, acc, frames); break;
    }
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
    const uint32_t vectorFrames = frames / kStep * kStep;
    if (vectorFrames < kMinVectorFrames || !lowHalvesZero(channels)) {
        mixScalar(channels, out, frames);
        return;
    }
    ExtendedTables tables;
    extendTables(channels, tables);
    SideAccumulators sides;
    for (uint32_t done = 0; done < vectorFrames; done += kBlockFrames) {
        const uint32_t run = vectorFrames - done < kBlockFrames ? vectorFrames - done : kBlockFrames;
        std::memset(sides.left, 0x80, run);
        std::memset(sides.right, 0x80, run);
        for (int k = 0; k < kChannels; ++k) {
            channel(tables.table[k], channels.phase[k], channels.increment[k], k < 2 ? sides.left : sides.right, run);
            channels.phase[k] += run * channels.increment[k];
        }
        interleave(sides.left, sides.right, out + 2 * done, run);
    }
    mixScalar(channels, out + 2 * vectorFrames, frames - vectorFrames);
}

CADENZOR_SSE41 void mixSse41(Channels& channels, uint8_t* out, uint32_t frames)
{
    mixVector<16, channelSse, interleaveSse>(channels, out, frames);
}

CADENZOR_AVX2 void mixAvx2(Channels& channels, uint8_t* out, uint32_t frames)
{
    mixVector<32, channelAvx2, interleaveAvx2>(channels, out, frames);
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

MixPath fastestMixPath()
{
    for (auto path : {MixPath::Avx2, MixPath::Sse41}) {
        if (mixPathAvailable(path)) {
            return path;
        }
    }
    return MixPath::Scalar;
}
