// The mixer's inner loops: a piece of one voice interpolated into float frames, frame by frame (the
// arithmetic every version keeps), then four, eight or sixteen frames a pass.
#include "player/mixer_lanes.h"

#include <cstring>

#include "player/song.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// The versions must round alike, value for value: a multiply and an add are never fused into one,
// whatever the target functions below enable.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

// ---------------------------------------------------------------------------------------------
// Frame by frame

namespace {

// Weight of the fraction's top 31 bits.
constexpr float FractionScale = 1.0f / 2147483648.0f;

// The value at a 32.32 position: the sample at its whole part, a fraction of the way to the next.
inline float Interpolate(const int16_t* data, uint64_t position) {
  const uint32_t i = (uint32_t)(position >> 32);
  const float w = (float)(int32_t)((uint32_t)position >> 1) * FractionScale;
  const int32_t a = data[i];
  const int32_t b = data[i + 1];
  return (float)a + w * (float)(b - a);
}

}  // namespace

void MixRampFrames(float* out, int32_t frames, const int16_t* data, uint64_t& position, uint64_t delta,
                   float& factorLeft, float& factorRight, float slopeLeft, float slopeRight) {
  uint64_t p = position;
  float fl = factorLeft;
  float fr = factorRight;
  for (int32_t k = 0; k < frames; ++k) {
    const float s = Interpolate(data, p);
    out[0] += s * fl;
    out[1] += s * fr;
    out += 2;
    fl += slopeLeft;
    fr += slopeRight;
    p += delta;
  }
  position = p;
  factorLeft = fl;
  factorRight = fr;
}

namespace {

// Plain frames one at a time, where a lane loop leaves fewer frames than a pass: a ramp that stays
// where it is (adding 0 leaves a factor exactly as it was).
inline void MixPlainFrames(float* out, int32_t frames, const int16_t* data, uint64_t& p, uint64_t delta,
                           float gainLeft, float gainRight) {
  MixRampFrames(out, frames, data, p, delta, gainLeft, gainRight, 0.0f, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Four frames a pass, in the compiler's generic vectors (SSE2 where it targets it); the same
// templates give the AVX2 loops' eight-frame passes where no shorter fetch applies.

typedef float Float2 __attribute__((vector_size(8)));
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));
typedef uint32_t UInt4 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));
typedef int32_t Int8 __attribute__((vector_size(32)));
typedef uint32_t UInt8 __attribute__((vector_size(32)));

template <int L>
struct Lanes;
template <>
struct Lanes<4> {
  typedef Float4 F;
  typedef Int4 I;
  typedef UInt4 U;
};
template <>
struct Lanes<8> {
  typedef Float8 F;
  typedef Int8 I;
  typedef UInt8 U;
};

// The sample pair data[i], data[i + 1] in one 32-bit load (little-endian: data[i] in the low half).
inline int32_t SamplePair(const int16_t* data, uint64_t position) {
  int32_t pair;
  std::memcpy(&pair, data + (uint32_t)(position >> 32), 4);
  return pair;
}

// L frames' samples from position p on (the arithmetic of Interpolate, lane by lane). frac holds
// the fractions' low 32 bits of those frames: they advance on their own in a vector, since carries
// out of them only reach the integer parts.
template <int L>
[[gnu::always_inline]] inline void InterpolateLanes(const int16_t* data, uint64_t p, uint64_t delta,
                                                    const typename Lanes<L>::U& frac, typename Lanes<L>::F& s) {
  typedef typename Lanes<L>::F F;
  typedef typename Lanes<L>::I I;
  I a, d;
  if constexpr (L == 4) {
    const I x = {SamplePair(data, p), SamplePair(data, p + delta), SamplePair(data, p + 2 * delta),
                 SamplePair(data, p + 3 * delta)};
#if defined(__SSE2__)
    // Each pair's first value and its difference by multiply-add of the 16-bit halves.
    a = (I)_mm_madd_epi16((__m128i)x, _mm_set1_epi32(1));
    d = (I)_mm_madd_epi16((__m128i)x, _mm_set1_epi32(0x0001FFFF));
#else
    a = (x << 16) >> 16;
    d = (x >> 16) - a;
#endif
  } else {
    const I x = {SamplePair(data, p),             SamplePair(data, p + delta),
                 SamplePair(data, p + 2 * delta), SamplePair(data, p + 3 * delta),
                 SamplePair(data, p + 4 * delta), SamplePair(data, p + 5 * delta),
                 SamplePair(data, p + 6 * delta), SamplePair(data, p + 7 * delta)};
    a = (x << 16) >> 16;
    d = (x >> 16) - a;
  }
  const F w = __builtin_convertvector((I)(frac >> 1), F) * FractionScale;
  s = __builtin_convertvector(a, F) + w * __builtin_convertvector(d, F);
}

// The fractions of L frames from position p on, for InterpolateLanes.
template <int L>
[[gnu::always_inline]] inline void FirstFractions(uint64_t p, uint64_t delta, typename Lanes<L>::U& frac) {
  for (int j = 0; j < L; ++j) frac[j] = (uint32_t)p + (uint32_t)j * (uint32_t)delta;
}

// Constant gains, L frames a pass, then frame by frame.
template <int L>
[[gnu::always_inline]] inline void MixPlainLanes(float* out, int32_t frames, const int16_t* data, uint64_t& position,
                                               uint64_t delta, float gainLeft, float gainRight) {
  typedef typename Lanes<L>::F F;
  typedef typename Lanes<L>::U U;
  uint64_t p = position;
  int32_t k = 0;
  U frac;
  FirstFractions<L>(p, delta, frac);
  F gains;
  for (int j = 0; j < L; ++j) gains[j] = (j & 1) ? gainRight : gainLeft;
  const uint64_t deltaL = (uint64_t)L * delta;
  const uint32_t dfL = (uint32_t)L * (uint32_t)delta;
  for (; k + L - 1 < frames; k += L) {
    F s;
    InterpolateLanes<L>(data, p, delta, frac, s);
    F o0, o1;
    std::memcpy(&o0, out, sizeof(F));
    std::memcpy(&o1, out + L, sizeof(F));
    if constexpr (L == 4) {
      o0 += __builtin_shufflevector(s, s, 0, 0, 1, 1) * gains;
      o1 += __builtin_shufflevector(s, s, 2, 2, 3, 3) * gains;
    } else {
      o0 += __builtin_shufflevector(s, s, 0, 0, 1, 1, 2, 2, 3, 3) * gains;
      o1 += __builtin_shufflevector(s, s, 4, 4, 5, 5, 6, 6, 7, 7) * gains;
    }
    std::memcpy(out, &o0, sizeof(F));
    std::memcpy(out + L, &o1, sizeof(F));
    out += 2 * L;
    p += deltaL;
    frac += dfL;
  }
  MixPlainFrames(out, frames - k, data, p, delta, gainLeft, gainRight);
  position = p;
}

// A ramp's frames from k on, samples interpolated L frames at a time where float arithmetic is SSE
// (the same values), then frame by frame. The two factors travel side by side in one register:
// lane by lane the same additions as two scalars, but never stored and reloaded through out.
template <int L>
[[gnu::always_inline]] inline void MixRampLanes(float* out, int32_t frames, const int16_t* data, uint64_t& position,
                                                uint64_t delta, float& factorLeft, float& factorRight, float slopeLeft,
                                                float slopeRight, int32_t k = 0) {
  uint64_t p = position;
  Float2 f = {factorLeft, factorRight};
  const Float2 slope = {slopeLeft, slopeRight};
  out += 2 * k;
#if defined(__SSE2_MATH__)
  typename Lanes<L>::U frac;
  FirstFractions<L>(p, delta, frac);
  const uint64_t deltaL = (uint64_t)L * delta;
  const uint32_t dfL = (uint32_t)L * (uint32_t)delta;
  for (; k + L - 1 < frames; k += L) {
    typename Lanes<L>::F s;
    InterpolateLanes<L>(data, p, delta, frac, s);
    for (int j = 0; j < L; ++j) {
      Float2 o;
      std::memcpy(&o, out, sizeof o);
      o += s[j] * f;
      std::memcpy(out, &o, sizeof o);
      out += 2;
      f += slope;
    }
    p += deltaL;
    frac += dfL;
  }
#endif
  for (; k < frames; ++k) {
    const float s = Interpolate(data, p);
    Float2 o;
    std::memcpy(&o, out, sizeof o);
    o += s * f;
    std::memcpy(out, &o, sizeof o);
    out += 2;
    f += slope;
    p += delta;
  }
  position = p;
  factorLeft = f[0];
  factorRight = f[1];
}

void MixPlain4(float* out, int32_t frames, const int16_t* data, uint64_t& position, uint64_t delta, float gainLeft,
               float gainRight) {
  MixPlainLanes<4>(out, frames, data, position, delta, gainLeft, gainRight);
}

void MixRamp4(float* out, int32_t frames, const int16_t* data, uint64_t& position, uint64_t delta, float& factorLeft,
              float& factorRight, float slopeLeft, float slopeRight) {
#if defined(__SSE2_MATH__)
  MixRampLanes<4>(out, frames, data, position, delta, factorLeft, factorRight, slopeLeft, slopeRight);
#else
  // x87 arithmetic: frame by frame, each value rounded where the compiler stores it.
  MixRampFrames(out, frames, data, position, delta, factorLeft, factorRight, slopeLeft, slopeRight);
#endif
}

#if defined(__SSE2__)
// ---------------------------------------------------------------------------------------------
// How the wider passes fetch their frames' sample pairs: by how far the pairs spread from the
// lowest frame's sample, which the step and the frames a pass decide.
//   near: within 17 values, so two contiguous 16-value loads (from that sample and the next) and
//         permutes fetch every pair (the scalar loads and inserts they replace all compete for one
//         shuffle port on some processors);
//   wide: within 33 values, two masked 32-value loads; far: within 65 values, four.
// The steps, in samples a frame, below which each holds:
enum : uint32_t {
  NearBelow8 = 2,   // eight frames a pass
  NearBelow16 = 1,  // sixteen frames a pass
  WideBelow16 = 2,
  FarBelow16 = 4,
};

// The near fetches read up to 16 values past the lowest frame's sample; the sample's room holds them
// when that frame is the sample's last.
constexpr uint32_t NearReach = 16;
static_assert(NearReach <= SampleRoom, "a near fetch reads past the room after a sample");

// Moving forward, not standing still, below that many samples a frame. Such a piece's frames all
// lie before the loop end, so the loads from any of them stay inside the sample's room; a voice
// standing still (step 0, either direction) may stand past the end and is left out.
inline bool ForwardBelow(uint64_t delta, uint32_t samples) { return delta - 1 < ((uint64_t)samples << 32) - 1; }
// The same moving backward: only a ping-pong loop's reflection at its end turns a voice back, so
// its frames lie between the loop start and the loop end, and so do the loads from its lowest.
inline bool BackwardBelow(uint64_t delta, uint32_t samples) { return ForwardBelow(0 - delta, samples); }

// ---------------------------------------------------------------------------------------------
// Eight frames a pass: AVX2. Near steps fetch from the lowest frame; the others take MixPlainLanes
// and MixRampLanes with eight lanes.

// Per lane, j x step from the lowest frame, j counted from the lowest frame: set up once per piece.
struct LaneSteps8 {
  __m256i offsetBase;  // whole samples of j x step
  __m256i fracBase;    // fraction of j x step, sign bit flipped for the signed compare
};

// Each lane's j: the frames in order moving forward; backward, the last frame is the lowest.
[[gnu::target("avx2")]] inline __m256i LaneOrder8(bool backward) {
  return backward ? _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0) : _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
}

// step: the step's size, whichever the direction.
[[gnu::target("avx2")]] inline LaneSteps8 LaneSteps8Of(uint64_t step, __m256i j) {
  // j x step = j x whole part, plus j x fraction in 64 bits: the even and the odd lanes' products
  // apart, their high halves then side by side.
  const uint64_t delta = step;
  const __m256i fraction = _mm256_set1_epi32((int32_t)(uint32_t)delta);
  const __m256i even = _mm256_mul_epu32(j, fraction);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(j, 32), fraction);
  const __m256i carried = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
  const __m256i whole = _mm256_mullo_epi32(j, _mm256_set1_epi32((int32_t)(uint32_t)(delta >> 32)));
  return {_mm256_add_epi32(whole, carried),
          _mm256_xor_si256(_mm256_mullo_epi32(j, fraction), _mm256_set1_epi32((int32_t)0x80000000u))};
}

// The near fetch: the pairs data[i], data[i + 1] of eight frames from the lowest frame's position p;
// frac as in InterpolateLanes.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline __m256i NearPairs8(const LaneSteps8& n, const int16_t* data,
                                                                          uint64_t p, __m256i frac) {
  const int16_t* first = data + (uint32_t)(p >> 32);
  const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first));
  const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + 1));
  // A lane's fraction below j x step's fraction means its sum carried into the whole samples.
  const __m256i carry =
      _mm256_cmpgt_epi32(n.fracBase, _mm256_xor_si256(frac, _mm256_set1_epi32((int32_t)0x80000000u)));
  const __m256i offset = _mm256_sub_epi32(n.offsetBase, carry);
  const __m256i pair = _mm256_srli_epi32(offset, 1);
  return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(even, pair)),
                                              _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(odd, pair)),
                                              _mm256_castsi256_ps(_mm256_slli_epi32(offset, 31))));
}

// The fractions of eight frames from the lowest frame's position p on, as FirstFractions<8> gives them.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline UInt8 FirstFractions8(const LaneSteps8& n, uint64_t p) {
  return (UInt8)_mm256_add_epi32(_mm256_set1_epi32((int32_t)(uint32_t)p),
                                 _mm256_xor_si256(n.fracBase, _mm256_set1_epi32((int32_t)0x80000000u)));
}

// Eight frames' samples from the lowest frame's position p on, as InterpolateLanes<8> gives them.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline Float8 NearSamples8(const LaneSteps8& n, const int16_t* data,
                                                                           uint64_t p, const UInt8& frac) {
  // Each pair's first value and its difference by multiply-add of the 16-bit halves.
  const __m256i x = NearPairs8(n, data, p, (__m256i)frac);
  const Int8 a = (Int8)_mm256_madd_epi16(x, _mm256_set1_epi32(1));
  const Int8 d = (Int8)_mm256_madd_epi16(x, _mm256_set1_epi32(0x0001FFFF));
  const Float8 w = __builtin_convertvector((Int8)(frac >> 1), Float8) * FractionScale;
  return __builtin_convertvector(a, Float8) + w * __builtin_convertvector(d, Float8);
}

// MixPlainLanes<8> at near steps, value for value the same. The last frames of a piece go through
// the same lanes with the output masked (pieces are short where loops are): moving forward, the
// lanes past them; moving backward, whose lanes past them would lie below the loop, the lanes of
// the eight frames before the end, those already mixed masked.
[[gnu::target("avx2")]] void MixPlainNear8(float* out, int32_t frames, const int16_t* data, uint64_t& position,
                                           uint64_t delta, float gainLeft, float gainRight) {
  const bool backward = !ForwardBelow(delta, NearBelow8);
  const LaneSteps8 n = LaneSteps8Of(backward ? 0 - delta : delta, LaneOrder8(backward));
  const uint64_t lowest = backward ? 7 * delta : 0;  // from the first frame to the lowest
  uint64_t p = position;
  int32_t k = 0;
  UInt8 frac = FirstFractions8(n, p + lowest);
  Float8 gains;
  for (int j = 0; j < 8; ++j) gains[j] = (j & 1) ? gainRight : gainLeft;
  const uint64_t delta8 = 8 * delta;
  const uint32_t df8 = 8 * (uint32_t)delta;
  for (; k + 7 < frames; k += 8) {
    const Float8 s = NearSamples8(n, data, p + lowest, frac);
    Float8 o0, o1;
    std::memcpy(&o0, out, sizeof o0);
    std::memcpy(&o1, out + 8, sizeof o1);
    o0 += __builtin_shufflevector(s, s, 0, 0, 1, 1, 2, 2, 3, 3) * gains;
    o1 += __builtin_shufflevector(s, s, 4, 4, 5, 5, 6, 6, 7, 7) * gains;
    std::memcpy(out, &o0, sizeof o0);
    std::memcpy(out + 8, &o1, sizeof o1);
    out += 16;
    p += delta8;
    frac += df8;
  }
  if (backward && k < frames && frames < 8) {
    MixPlainFrames(out, frames - k, data, p, delta, gainLeft, gainRight);
  } else if (backward && k < frames) {
    // The last eight frames of the piece through the lanes, those already mixed masked: the
    // lanes past the piece's end would lie below the loop start.
    const int32_t rest = frames - k;  // 1..7 frames
    const int32_t drop = 2 * (8 - rest);  // values of frames already mixed
    const uint64_t first = p - (uint64_t)(8 - rest) * delta;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i keep0 = _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(drop - 1));
    const __m256i keep1 = _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(drop - 9));
    const Float8 s = NearSamples8(n, data, first + lowest, FirstFractions8(n, first + lowest));
    float* const at = out - drop;
    const Float8 o0 = (Float8)_mm256_maskload_ps(at, keep0) + __builtin_shufflevector(s, s, 0, 0, 1, 1, 2, 2, 3, 3) * gains;
    const Float8 o1 = (Float8)_mm256_maskload_ps(at + 8, keep1) + __builtin_shufflevector(s, s, 4, 4, 5, 5, 6, 6, 7, 7) * gains;
    _mm256_maskstore_ps(at, keep0, (__m256)o0);
    _mm256_maskstore_ps(at + 8, keep1, (__m256)o1);
    p += (uint64_t)rest * delta;
  } else if (k < frames) {
    const int32_t rest = frames - k;  // 1..7 frames, 2..14 values
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i keep0 = _mm256_cmpgt_epi32(_mm256_set1_epi32(2 * rest), lane);
    const __m256i keep1 = _mm256_cmpgt_epi32(_mm256_set1_epi32(2 * rest - 8), lane);
    const Float8 s = NearSamples8(n, data, p, frac);
    const Float8 o0 = (Float8)_mm256_maskload_ps(out, keep0) + __builtin_shufflevector(s, s, 0, 0, 1, 1, 2, 2, 3, 3) * gains;
    const Float8 o1 = (Float8)_mm256_maskload_ps(out + 8, keep1) + __builtin_shufflevector(s, s, 4, 4, 5, 5, 6, 6, 7, 7) * gains;
    _mm256_maskstore_ps(out, keep0, (__m256)o0);
    _mm256_maskstore_ps(out + 8, keep1, (__m256)o1);
    p += (uint64_t)rest * delta;
  }
  position = p;
}

// Eight frames' factors, left and right interleaved, from the pair f on: f, f + slope, ... each sum
// rounded in turn as the frame-by-frame loop rounds it. f comes back as the ninth frame's pair.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline void RampFactors8(__m128& f, __m128 slope, __m256& lo,
                                                                         __m256& hi) {
  __m128 q[4];
  for (int j = 0; j < 4; ++j) {
    const __m128 next = _mm_add_ps(f, slope);
    q[j] = _mm_movelh_ps(f, next);
    f = _mm_add_ps(next, slope);
  }
  lo = _mm256_set_m128(q[1], q[0]);
  hi = _mm256_set_m128(q[3], q[2]);
}

// The eight-lane ramp at near steps, either direction: returns the frames it mixed (a multiple
// of eight).
[[gnu::target("avx2")]] int32_t MixRampNear8(float* out, int32_t frames, const int16_t* data, uint64_t& position,
                                             uint64_t delta, float& factorLeft, float& factorRight, float slopeLeft,
                                             float slopeRight) {
  const bool backward = !ForwardBelow(delta, NearBelow8);
  const LaneSteps8 n = LaneSteps8Of(backward ? 0 - delta : delta, LaneOrder8(backward));
  const uint64_t lowest = backward ? 7 * delta : 0;
  uint64_t p = position;
  int32_t k = 0;
  UInt8 frac = FirstFractions8(n, p + lowest);
  __m128 f = _mm_setr_ps(factorLeft, factorRight, 0.0f, 0.0f);
  const __m128 slope = _mm_setr_ps(slopeLeft, slopeRight, 0.0f, 0.0f);
  const uint64_t delta8 = 8 * delta;
  const uint32_t df8 = 8 * (uint32_t)delta;
  for (; k + 7 < frames; k += 8) {
    const Float8 s = NearSamples8(n, data, p + lowest, frac);
    __m256 f0, f1;
    RampFactors8(f, slope, f0, f1);
    Float8 o0, o1;
    std::memcpy(&o0, out, sizeof o0);
    std::memcpy(&o1, out + 8, sizeof o1);
    o0 += __builtin_shufflevector(s, s, 0, 0, 1, 1, 2, 2, 3, 3) * (Float8)f0;
    o1 += __builtin_shufflevector(s, s, 4, 4, 5, 5, 6, 6, 7, 7) * (Float8)f1;
    std::memcpy(out, &o0, sizeof o0);
    std::memcpy(out + 8, &o1, sizeof o1);
    out += 16;
    p += delta8;
    frac += df8;
  }
  position = p;
  factorLeft = _mm_cvtss_f32(f);
  factorRight = _mm_cvtss_f32(_mm_shuffle_ps(f, f, 1));
  return k;
}

[[gnu::target("avx2")]] void MixPlain8(float* out, int32_t frames, const int16_t* data, uint64_t& position,
                                       uint64_t delta, float gainLeft, float gainRight) {
  if (ForwardBelow(delta, NearBelow8) || BackwardBelow(delta, NearBelow8))
    return MixPlainNear8(out, frames, data, position, delta, gainLeft, gainRight);
  MixPlainLanes<8>(out, frames, data, position, delta, gainLeft, gainRight);
}

[[gnu::target("avx2")]] void MixRamp8(float* out, int32_t frames, const int16_t* data, uint64_t& position,
                                      uint64_t delta, float& factorLeft, float& factorRight, float slopeLeft,
                                      float slopeRight) {
  int32_t k = 0;
  if (ForwardBelow(delta, NearBelow8) || BackwardBelow(delta, NearBelow8))
    k = MixRampNear8(out, frames, data, position, delta, factorLeft, factorRight, slopeLeft, slopeRight);
  MixRampLanes<8>(out, frames, data, position, delta, factorLeft, factorRight, slopeLeft, slopeRight, k);
}

// ---------------------------------------------------------------------------------------------
// Sixteen frames a pass: AVX-512 with the byte and word instructions, at near, wide and far steps;
// the eight-frame loops for the rest.
// GCC 12's AVX-512 headers fill their "undefined" operands from themselves, which its flow
// analysis reports as maybe uninitialized in every function using them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define QV_AVX512 gnu::target("avx512f,avx512bw,avx512vl,avx2")

// LaneSteps8 for sixteen lanes: per lane, whole samples of j x step and its fraction.
struct LaneSteps16 {
  __m512i offsetBase;
  __m512i fracBase;
};

// step: the step's size; backward: lane j is the (15 - j)th frame from the lowest, else the jth.
[[QV_AVX512]] inline LaneSteps16 LaneSteps16Of(uint64_t step, bool backward) {
  const __m512i j = backward ? _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
                             : _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const uint64_t delta = step;
  const __m512i fraction = _mm512_set1_epi32((int32_t)(uint32_t)delta);
  const __m512i even = _mm512_mul_epu32(j, fraction);
  const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(j, 32), fraction);
  const __m512i carried = _mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64(even, 32), odd);
  const __m512i whole = _mm512_mullo_epi32(j, _mm512_set1_epi32((int32_t)(uint32_t)(delta >> 32)));
  return {_mm512_add_epi32(whole, carried), _mm512_mullo_epi32(j, fraction)};
}

// Each lane's whole samples from the lowest frame's sample; frac holds the lanes' fractions' low 32 bits.
[[QV_AVX512]] [[gnu::always_inline]] inline __m512i LaneOffsets16(const LaneSteps16& n, __m512i frac) {
  // A lane's fraction below j x step's fraction means its sum carried into the whole samples.
  return _mm512_mask_add_epi32(n.offsetBase, _mm512_cmpgt_epu32_mask(n.fracBase, frac), n.offsetBase,
                               _mm512_set1_epi32(1));
}

// Sixteen frames' samples from their pairs x (a value in the low half, the next in the high half).
[[QV_AVX512]] [[gnu::always_inline]] inline __m512 Interpolated16(__m512i x, __m512i frac) {
  const __m512 a = _mm512_cvtepi32_ps(_mm512_madd_epi16(x, _mm512_set1_epi32(1)));
  const __m512 d = _mm512_cvtepi32_ps(_mm512_madd_epi16(x, _mm512_set1_epi32(0x0001FFFF)));
  const __m512 w = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(frac, 1)), _mm512_set1_ps(FractionScale));
  return _mm512_add_ps(a, _mm512_mul_ps(w, d));
}

// Sixteen frames' samples from the pairs of the lowest frame's sample on (even: from it, odd: from
// the value after it, dword i holding values 2i and 2i + 1).
[[QV_AVX512]] [[gnu::always_inline]] inline __m512 SamplesFromPairs16(const LaneSteps16& n, __m512i even,
                                                                        __m512i odd, __m512i frac) {
  const __m512i offset = LaneOffsets16(n, frac);
  const __m512i pair = _mm512_srli_epi32(offset, 1);
  const __m512i x = _mm512_mask_blend_epi32(_mm512_test_epi32_mask(offset, _mm512_set1_epi32(1)),
                                            _mm512_permutexvar_epi32(pair, even), _mm512_permutexvar_epi32(pair, odd));
  return Interpolated16(x, frac);
}

// The near fetch: sixteen frames' samples from the lowest frame's position p.
[[QV_AVX512]] [[gnu::always_inline]] inline __m512 NearSamples16(const LaneSteps16& n, const int16_t* data,
                                                                   uint64_t p, __m512i frac) {
  const int16_t* first = data + (uint32_t)(p >> 32);
  const __m512i even = _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first)));
  const __m512i odd = _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + 1)));
  return SamplesFromPairs16(n, even, odd, frac);
}

// The wide fetch: the loads read only the dwords the lanes can reach (loads), so never more than 3
// values past the highest frame's sample.
[[QV_AVX512]] [[gnu::always_inline]] inline __m512 WideSamples16(const LaneSteps16& n, const int16_t* data,
                                                                   uint64_t p, __m512i frac, __mmask16 loads) {
  const int16_t* first = data + (uint32_t)(p >> 32);
  return SamplesFromPairs16(n, _mm512_maskz_loadu_epi32(loads, first), _mm512_maskz_loadu_epi32(loads, first + 1),
                            frac);
}

// The far fetch: two vectors each of the even and the odd pairs, loaded as far as the lanes reach
// (loads, then loadsHigh).
[[QV_AVX512]] [[gnu::always_inline]] inline __m512 FarSamples16(const LaneSteps16& n, const int16_t* data, uint64_t p,
                                                                  __m512i frac, __mmask16 loads, __mmask16 loadsHigh) {
  const int16_t* first = data + (uint32_t)(p >> 32);
  const __m512i offset = LaneOffsets16(n, frac);
  const __m512i pair = _mm512_srli_epi32(offset, 1);
  const __m512i even = _mm512_permutex2var_epi32(_mm512_maskz_loadu_epi32(loads, first), pair,
                                                 _mm512_maskz_loadu_epi32(loadsHigh, first + 32));
  const __m512i odd = _mm512_permutex2var_epi32(_mm512_maskz_loadu_epi32(loads, first + 1), pair,
                                                _mm512_maskz_loadu_epi32(loadsHigh, first + 33));
  return Interpolated16(_mm512_mask_blend_epi32(_mm512_test_epi32_mask(offset, _mm512_set1_epi32(1)), even, odd), frac);
}

// Sixteen frames' samples from position from, by the fetch for steps below Below samples a frame.
template <uint32_t Below>
[[QV_AVX512]] [[gnu::always_inline]] inline __m512 Samples16(const LaneSteps16& n, const int16_t* data, uint64_t from,
                                                               __m512i frac, __mmask16 loads, __mmask16 loadsHigh) {
  (void)loads;
  (void)loadsHigh;
  if constexpr (Below == FarBelow16) return FarSamples16(n, data, from, frac, loads, loadsHigh);
  else if constexpr (Below == WideBelow16) return WideSamples16(n, data, from, frac, loads);
  else return NearSamples16(n, data, from, frac);
}

// The frames' samples doubled into left/right pairs: frames 0..7, then 8..15.
[[QV_AVX512]] [[gnu::always_inline]] inline void Doubled16(__m512 s, __m512& lo, __m512& hi) {
  lo = _mm512_permutexvar_ps(_mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7), s);
  hi = _mm512_permutexvar_ps(_mm512_setr_epi32(8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15), s);
}

// Two halves as one vector, lo first.
[[QV_AVX512]] [[gnu::always_inline]] inline __m512 Joined(__m256 lo, __m256 hi) {
  return _mm512_castpd_ps(
      _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(lo)), _mm256_castps_pd(hi), 1));
}

// Sixteen frames a pass at steps below Below samples a frame: near steps, or wide and far ones for
// pieces of sixteen frames or more. The last frames of a piece go through the lanes with the output
// masked: moving forward at near steps, the lanes past them (their reads stay within the room after
// the next frame's sample, as the eight-lane near loop's); otherwise the lanes of the last sixteen
// frames, those already mixed masked, since lanes past the piece's end would lie below the loop
// start or past the room.
template <uint32_t Below>
[[QV_AVX512]] [[gnu::always_inline]] inline void MixPlainLanes16(float* out, int32_t frames, const int16_t* data,
                                                                 uint64_t& position, uint64_t delta, float gainLeft,
                                                                 float gainRight) {
  constexpr bool nearFetch = Below == NearBelow16;
  const bool backward = !ForwardBelow(delta, Below);
  const uint64_t size = backward ? 0 - delta : delta;
  const LaneSteps16 n = LaneSteps16Of(size, backward);
  const uint64_t lowest = backward ? 15 * delta : 0;  // from the first frame to the lowest
  // The dwords the lanes reach: up to the last lane's whole samples of 15 x step, plus a carry.
  const uint32_t reach = ((uint32_t)((15 * size) >> 32) + 1) / 2 + 1;  // 31 at most
  const __mmask16 loads = reach >= 16 ? (__mmask16)0xFFFF : (__mmask16)((1u << reach) - 1);
  const __mmask16 loadsHigh = reach > 16 ? (__mmask16)((1u << (reach - 16)) - 1) : (__mmask16)0;
  uint64_t p = position;
  __m512i frac = _mm512_add_epi32(_mm512_set1_epi32((int32_t)(uint32_t)(p + lowest)), n.fracBase);
  const __m512 g = _mm512_setr_ps(gainLeft, gainRight, gainLeft, gainRight, gainLeft, gainRight, gainLeft, gainRight,
                            gainLeft, gainRight, gainLeft, gainRight, gainLeft, gainRight, gainLeft, gainRight);
  const __m512i df16 = _mm512_set1_epi32((int32_t)(16 * (uint32_t)delta));
  int32_t k = 0;
  for (; k + 15 < frames; k += 16) {
    __m512 lo, hi;
    Doubled16(Samples16<Below>(n, data, p + lowest, frac, loads, loadsHigh), lo, hi);
    _mm512_storeu_ps(out, _mm512_add_ps(_mm512_loadu_ps(out), _mm512_mul_ps(lo, g)));
    _mm512_storeu_ps(out + 16, _mm512_add_ps(_mm512_loadu_ps(out + 16), _mm512_mul_ps(hi, g)));
    out += 32;
    p += 16 * delta;
    frac = _mm512_add_epi32(frac, df16);
  }
  if (k < frames) {
    const int32_t rest = frames - k;  // 1..15 frames
    const bool lastSixteen = backward || !nearFetch;
    const int32_t drop = lastSixteen ? 2 * (16 - rest) : 0;  // values of frames already mixed, 2..30
    const uint32_t keep = lastSixteen ? 0xFFFFFFFFu << drop : (1u << (2 * rest)) - 1;  // the values to add
    const __mmask16 keep0 = (__mmask16)keep, keep1 = (__mmask16)(keep >> 16);
    const uint64_t first = p - (uint64_t)(drop / 2) * delta;
    const __m512i firstFrac = _mm512_add_epi32(_mm512_set1_epi32((int32_t)(uint32_t)(first + lowest)), n.fracBase);
    __m512 lo, hi;
    Doubled16(Samples16<Below>(n, data, first + lowest, firstFrac, loads, loadsHigh), lo, hi);
    float* const at = out - drop;
    const __m512 zero = _mm512_setzero_ps();
    _mm512_mask_storeu_ps(at, keep0, _mm512_add_ps(_mm512_mask_loadu_ps(zero, keep0, at), _mm512_mul_ps(lo, g)));
    _mm512_mask_storeu_ps(at + 16, keep1,
                          _mm512_add_ps(_mm512_mask_loadu_ps(zero, keep1, at + 16), _mm512_mul_ps(hi, g)));
    p += (uint64_t)rest * delta;
  }
  position = p;
}

[[QV_AVX512]] void MixPlain16(float* out, int32_t frames, const int16_t* data, uint64_t& position, uint64_t delta,
                              float gainLeft, float gainRight) {
  if (ForwardBelow(delta, NearBelow16) || (BackwardBelow(delta, NearBelow16) && frames >= 16))
    return MixPlainLanes16<NearBelow16>(out, frames, data, position, delta, gainLeft, gainRight);
  if (frames < 16) return MixPlain8(out, frames, data, position, delta, gainLeft, gainRight);
  if (ForwardBelow(delta, WideBelow16) || BackwardBelow(delta, WideBelow16))
    return MixPlainLanes16<WideBelow16>(out, frames, data, position, delta, gainLeft, gainRight);
  if (ForwardBelow(delta, FarBelow16) || BackwardBelow(delta, FarBelow16))
    return MixPlainLanes16<FarBelow16>(out, frames, data, position, delta, gainLeft, gainRight);
  MixPlain8(out, frames, data, position, delta, gainLeft, gainRight);
}

// Ramps take sixteen lanes at near steps only; the rest go to the eight-lane ramp.
[[QV_AVX512]] void MixRamp16(float* out, int32_t frames, const int16_t* data, uint64_t& position, uint64_t delta,
                             float& factorLeft, float& factorRight, float slopeLeft, float slopeRight) {
  const bool backward = BackwardBelow(delta, NearBelow16);
  if ((!ForwardBelow(delta, NearBelow16) && !backward) || frames < 16)
    return MixRamp8(out, frames, data, position, delta, factorLeft, factorRight, slopeLeft, slopeRight);
  const LaneSteps16 n = LaneSteps16Of(backward ? 0 - delta : delta, backward);
  const uint64_t lowest = backward ? 15 * delta : 0;
  uint64_t p = position;
  __m512i frac = _mm512_add_epi32(_mm512_set1_epi32((int32_t)(uint32_t)(p + lowest)), n.fracBase);
  __m128 f = _mm_setr_ps(factorLeft, factorRight, 0.0f, 0.0f);
  const __m128 slope = _mm_setr_ps(slopeLeft, slopeRight, 0.0f, 0.0f);
  const __m512i df16 = _mm512_set1_epi32((int32_t)(16 * (uint32_t)delta));
  int32_t k = 0;
  for (; k + 15 < frames; k += 16) {
    __m512 lo, hi;
    Doubled16(NearSamples16(n, data, p + lowest, frac), lo, hi);
    __m256 f0, f1, f2, f3;
    RampFactors8(f, slope, f0, f1);
    RampFactors8(f, slope, f2, f3);
    const __m512 factorsLo = Joined(f0, f1);
    const __m512 factorsHi = Joined(f2, f3);
    _mm512_storeu_ps(out, _mm512_add_ps(_mm512_loadu_ps(out), _mm512_mul_ps(lo, factorsLo)));
    _mm512_storeu_ps(out + 16, _mm512_add_ps(_mm512_loadu_ps(out + 16), _mm512_mul_ps(hi, factorsHi)));
    out += 32;
    p += 16 * delta;
    frac = _mm512_add_epi32(frac, df16);
  }
  position = p;
  factorLeft = _mm_cvtss_f32(f);
  factorRight = _mm_cvtss_f32(_mm_shuffle_ps(f, f, 1));
  if (k < frames) MixRamp8(out, frames - k, data, position, delta, factorLeft, factorRight, slopeLeft, slopeRight);
}
#undef QV_AVX512
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

// ---------------------------------------------------------------------------------------------
// The versions

#if defined(__SSE2__)
const MixerLoops MixerLoopTable[MixerLaneKinds] = {
    {MixPlain4, MixRamp4}, {MixPlain8, MixRamp8}, {MixPlain16, MixRamp16}};
#else
const MixerLoops MixerLoopTable[MixerLaneKinds] = {
    {MixPlain4, MixRamp4}, {MixPlain4, MixRamp4}, {MixPlain4, MixRamp4}};
#endif

// The wide versions only where float arithmetic is done in SSE registers: with x87 arithmetic
// (the Windows builds) the frame-by-frame loop's scalar steps round in extended precision.
bool MixerLanesAvailable(int32_t lanes) {
  if (lanes == MixerLanes4) return true;
#if defined(__SSE2__) && defined(__SSE2_MATH__)
  if (lanes == MixerLanes8) return __builtin_cpu_supports("avx2");
  if (lanes == MixerLanes16)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#endif
  return false;
}
