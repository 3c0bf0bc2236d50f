// The software mixer: linear-interpolating voices with loops and click-free gain ramps.
#include "player/mixer.h"

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "player/song.h"

Voice VoiceTable[VoiceCount];
int32_t RampLength = 128;
float RampReciprocal = 1.0f / 128.0f;

namespace {

// Weight of the fraction's top 31 bits.
constexpr float FractionScale = 1.0f / 2147483648.0f;

inline float Interpolate(const int16_t* data, uint64_t position) {
  const uint32_t i = (uint32_t)(position >> 32);
  const float w = (float)(int32_t)((uint32_t)position >> 1) * FractionScale;
  const int32_t a = data[i];
  const int32_t b = data[i + 1];
  return (float)a + w * (float)(b - a);
}

typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));
typedef uint32_t UInt4 __attribute__((vector_size(16)));

// The sample pair data[i], data[i + 1] in one 32-bit load (little-endian: data[i] in the low half).
inline int32_t SamplePair(const int16_t* data, uint64_t position) {
  int32_t pair;
  std::memcpy(&pair, data + (uint32_t)(position >> 32), 4);
  return pair;
}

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

#if defined(__SSE2__)
// Where the eight frames' samples come from when the step is forward and below two samples a
// frame: every pair lies within 16 values of the first frame's sample, so two contiguous loads
// and two permutes fetch all eight (the scalar loads and inserts they replace all compete for
// one shuffle port on some processors). Set up once per segment.
struct NearPairs {
  __m256i offsetBase;  // per lane: whole samples of j x step
  __m256i fracBase;    // per lane: fraction of j x step, sign bit flipped for the signed compare
};

[[gnu::target("avx2")]] inline NearPairs NearPairsSetup(uint64_t delta) {
  // j x step = j x whole part, plus j x fraction in 64 bits: the even and the odd lanes' products
  // apart, their high halves then side by side.
  const __m256i j = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i fraction = _mm256_set1_epi32((int32_t)(uint32_t)delta);
  const __m256i even = _mm256_mul_epu32(j, fraction);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(j, 32), fraction);
  const __m256i carried = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
  const __m256i whole = _mm256_mullo_epi32(j, _mm256_set1_epi32((int32_t)(uint32_t)(delta >> 32)));
  return {_mm256_add_epi32(whole, carried),
          _mm256_xor_si256(_mm256_mullo_epi32(j, fraction), _mm256_set1_epi32((int32_t)0x80000000u))};
}

// Whether a segment's step suits NearPairsFetch: moving forward, below two samples a frame. Such
// a segment's frames all lie before the loop end, so the loads stay inside the sample's room; a
// voice standing still (step 0, either direction) may stand past the end and is left out.
inline bool NearStep(uint64_t delta) { return delta - 1 < ((uint64_t)2 << 32) - 1; }

// The pairs data[i], data[i + 1] of eight frames from position p on; frac as in InterpolateLanes.
// Reads data[p's sample] up to 16 values on: the loader leaves that much room after each sample.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline __m256i NearPairsFetch(const NearPairs& n,
                                                                              const int16_t* data, uint64_t p,
                                                                              __m256i frac) {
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

// The fractions of eight frames from position p on, as FirstFractions<8> gives them.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline UInt8 NearFirstFractions(const NearPairs& n, uint64_t p) {
  return (UInt8)_mm256_add_epi32(_mm256_set1_epi32((int32_t)(uint32_t)p),
                                 _mm256_xor_si256(n.fracBase, _mm256_set1_epi32((int32_t)0x80000000u)));
}

// Eight frames' samples from position p on, as InterpolateLanes<8> gives them.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline Float8 NearSamples(const NearPairs& n, const int16_t* data,
                                                                          uint64_t p, const UInt8& frac) {
  // Each pair's first value and its difference by multiply-add of the 16-bit halves.
  const __m256i x = NearPairsFetch(n, data, p, (__m256i)frac);
  const Int8 a = (Int8)_mm256_madd_epi16(x, _mm256_set1_epi32(1));
  const Int8 d = (Int8)_mm256_madd_epi16(x, _mm256_set1_epi32(0x0001FFFF));
  const Float8 w = __builtin_convertvector((Int8)(frac >> 1), Float8) * FractionScale;
  return __builtin_convertvector(a, Float8) + w * __builtin_convertvector(d, Float8);
}

// MixPlain's eight-lane loop for such steps, value for value the same. The last frames of a
// segment go through the same lanes with the output masked: segments are short where loops are.
[[gnu::target("avx2")]] void MixPlainNear(float* out, int32_t frames, const int16_t* data, uint64_t& position,
                                          uint64_t delta, float gainLeft, float gainRight) {
  const NearPairs n = NearPairsSetup(delta);
  uint64_t p = position;
  int32_t k = 0;
  UInt8 frac = NearFirstFractions(n, p);
  Float8 gains;
  for (int j = 0; j < 8; ++j) gains[j] = (j & 1) ? gainRight : gainLeft;
  const uint64_t delta8 = 8 * delta;
  const uint32_t df8 = 8 * (uint32_t)delta;
  for (; k + 7 < frames; k += 8) {
    const Float8 s = NearSamples(n, data, p, frac);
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
  if (k < frames) {
    const int32_t rest = frames - k;  // 1..7 frames, 2..14 values
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i keep0 = _mm256_cmpgt_epi32(_mm256_set1_epi32(2 * rest), lane);
    const __m256i keep1 = _mm256_cmpgt_epi32(_mm256_set1_epi32(2 * rest - 8), lane);
    const Float8 s = NearSamples(n, data, p, frac);
    const Float8 o0 = (Float8)_mm256_maskload_ps(out, keep0) + __builtin_shufflevector(s, s, 0, 0, 1, 1, 2, 2, 3, 3) * gains;
    const Float8 o1 = (Float8)_mm256_maskload_ps(out + 8, keep1) + __builtin_shufflevector(s, s, 4, 4, 5, 5, 6, 6, 7, 7) * gains;
    _mm256_maskstore_ps(out, keep0, (__m256)o0);
    _mm256_maskstore_ps(out + 8, keep1, (__m256)o1);
    p += (uint64_t)rest * delta;
  }
  position = p;
}

#if defined(__SSE2_MATH__)
// MixRamp's eight-lane passes for such steps, value for value the same: the factors still grow
// frame by frame, but land in a small table that multiplies eight frames at once. Returns the
// frames it mixed (a multiple of eight); MixRamp's own loop takes the rest.
[[gnu::target("avx2")]] int32_t MixRampNear(float* out, int32_t frames, const int16_t* data, uint64_t& p,
                                            uint64_t delta, float& fl, float& fr, float stepLeft, float stepRight) {
  const NearPairs n = NearPairsSetup(delta);
  int32_t k = 0;
  UInt8 frac = NearFirstFractions(n, p);
  const uint64_t delta8 = 8 * delta;
  const uint32_t df8 = 8 * (uint32_t)delta;
  for (; k + 7 < frames; k += 8) {
    const Float8 s = NearSamples(n, data, p, frac);
    Float8 f0, f1;  // left and right factors of frames 0..3, then 4..7
    for (int j = 0; j < 4; ++j) {
      f0[2 * j] = fl;
      f0[2 * j + 1] = fr;
      fl += stepLeft;
      fr += stepRight;
    }
    for (int j = 0; j < 4; ++j) {
      f1[2 * j] = fl;
      f1[2 * j + 1] = fr;
      fl += stepLeft;
      fr += stepRight;
    }
    Float8 o0, o1;
    std::memcpy(&o0, out, sizeof o0);
    std::memcpy(&o1, out + 8, sizeof o1);
    o0 += __builtin_shufflevector(s, s, 0, 0, 1, 1, 2, 2, 3, 3) * f0;
    o1 += __builtin_shufflevector(s, s, 4, 4, 5, 5, 6, 6, 7, 7) * f1;
    std::memcpy(out, &o0, sizeof o0);
    std::memcpy(out + 8, &o1, sizeof o1);
    out += 16;
    p += delta8;
    frac += df8;
  }
  return k;
}
#endif
#endif

// Constant gains, L frames per pass. delta is the step, negated (mod 2^64) when moving backward.
template <int L>
[[gnu::always_inline]] inline void MixPlain(float* out, int32_t frames, const int16_t* data, uint64_t& position,
                                            uint64_t delta, float gainLeft, float gainRight) {
  typedef typename Lanes<L>::F F;
  typedef typename Lanes<L>::U U;
#if defined(__SSE2__)
  if constexpr (L == 8) {
    if (NearStep(delta)) return MixPlainNear(out, frames, data, position, delta, gainLeft, gainRight);
  }
#endif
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
  for (; k < frames; ++k) {
    const float s = Interpolate(data, p);
    out[0] += s * gainLeft;
    out[1] += s * gainRight;
    out += 2;
    p += delta;
  }
  position = p;
}

// Gains moving linearly by a fixed step per frame. The factors grow frame by frame, one rounding
// each as in the plain loop below; where float arithmetic is SSE, the samples are interpolated L
// frames at a time first (the same values), which leaves the factors the only serial work.
template <int L, uint32_t Shortcuts>
[[gnu::always_inline]] inline void MixRamp(float* out, int32_t frames, const int16_t* data, uint64_t& position,
                                           uint64_t delta, float& factorLeft, float& factorRight, float stepLeft,
                                           float stepRight) {
  uint64_t p = position;
  float fl = factorLeft;
  float fr = factorRight;
  int32_t k = 0;
#if defined(__SSE2_MATH__)
  if constexpr ((Shortcuts & MixerRampLanes) != 0) {
#if defined(__SSE2__)
    if constexpr (L == 8) {
      if (NearStep(delta)) {
        k = MixRampNear(out, frames, data, p, delta, fl, fr, stepLeft, stepRight);
        out += 2 * k;  // the lane loop below then finds no whole pass left
      }
    }
#endif
    typename Lanes<L>::U frac;
    FirstFractions<L>(p, delta, frac);
    const uint64_t deltaL = (uint64_t)L * delta;
    const uint32_t dfL = (uint32_t)L * (uint32_t)delta;
    for (; k + L - 1 < frames; k += L) {
      typename Lanes<L>::F s;
      InterpolateLanes<L>(data, p, delta, frac, s);
      for (int j = 0; j < L; ++j) {
        out[0] += s[j] * fl;
        out[1] += s[j] * fr;
        out += 2;
        fl += stepLeft;
        fr += stepRight;
      }
      p += deltaL;
      frac += dfL;
    }
  }
#endif
  for (; k < frames; ++k) {
    const float s = Interpolate(data, p);
    out[0] += s * fl;
    out[1] += s * fr;
    out += 2;
    fl += stepLeft;
    fr += stepRight;
    p += delta;
  }
  position = p;
  factorLeft = fl;
  factorRight = fr;
}

// Sets up a new ramp toward the voice's gains unless the running one already heads there.
[[gnu::always_inline]] inline bool RampBegin(Voice& v) {
  if (v.rampFramesLeft != 0 && v.gainLeft == v.rampTargetLeft && v.gainRight == v.rampTargetRight)
    return true;
  v.rampTargetLeft = v.gainLeft;
  v.rampTargetRight = v.gainRight;
  // Levels x 256: a ramp cut short leaves a level between two gains, and the new ramp must end
  // on its gain, not as far beyond it as that remainder.
  const int32_t dl = v.gainLeft * 256 - v.levelLeft;
  const int32_t dr = v.gainRight * 256 - v.levelRight;
  v.rampStepLeft = dl != 0 ? (float)dl * (1.0f / 256.0f) * (1.0f / 255.0f) * RampReciprocal : 0.0f;
  v.rampStepRight = dr != 0 ? (float)dr * (1.0f / 256.0f) * (1.0f / 255.0f) * RampReciprocal : 0.0f;
  if ((dl != 0 || dr != 0) && RampLength > 0) {
    v.rampFramesLeft = RampLength;
    v.rampFromLeft = v.levelLeft;
    v.rampFromRight = v.levelRight;
    return true;
  }
  // No ramp (or a rate too low for one): the level is the gain from here on.
  v.rampFramesLeft = 0;
  v.rampStepLeft = v.rampStepRight = 0.0f;
  if (dl != 0 || dr != 0) {
    v.levelLeft = v.gainLeft * 256;
    v.levelRight = v.gainRight * 256;
  }
  return false;
}

// The level a ramp from `from` toward `gain` has reached with framesLeft to go, by its progress:
// a level carried as the factor rounded at the end of every piece would drift by up to half a
// unit a piece, and pieces of one frame (a loop point every frame) outrun or stall the ramp.
inline int32_t RampLevel(int32_t from, int32_t gain, int32_t framesLeft) {
  const int64_t moved = (int64_t)(gain * 256 - from) * (RampLength - framesLeft);
  const int64_t half = RampLength / 2;
  return from + (int32_t)(moved >= 0 ? (moved + half) / RampLength : -((-moved + half) / RampLength));
}

// A silent voice without ramp (gains 0, levels at them) over count frames in one step: the
// position it reaches segment by segment, loop point by loop point, worked out directly.
// Forward loops repeat every loop length; a ping-pong loop, unfolded, every two loop lengths
// (a reflection maps the position p to 2e - p - 2^-32, which only mirrors the unfolded
// coordinate). False, with nothing changed, where that does not hold or the numbers could grow
// too large: loops of 2^24 samples or more, huge steps, travel of 2^30 samples or more, a
// ping-pong loop starting at 0 (whose reflection is clamped to the first sample).
bool SilentAdvance(Voice& v, const Sample* sample, int64_t& position, int32_t count) {
  const uint64_t loopEndSamples = (uint64_t)sample->loopStart + sample->loopLength;
  if (loopEndSamples >= (1u << 24) || v.stepInt >= (1u << 20) || v.positionInt >= (1u << 30)) return false;
  // Position and travel below 2^62 each: every sum below stays inside 64 bits.
  const uint64_t stepValue = ((uint64_t)v.stepInt << 32) | v.stepFrac;
  uint64_t travelled;
  if (__builtin_mul_overflow((uint64_t)count, stepValue, &travelled) || travelled > ((uint64_t)1 << 62)) return false;
  const int64_t loopStart = (int64_t)sample->loopStart << 32;
  const int64_t loopLength = (int64_t)sample->loopLength << 32;
  const int64_t loopEnd = (int64_t)loopEndSamples << 32;
  const int64_t travel = (int64_t)(stepValue * (uint64_t)count);
  const bool looped = sample->loopLength != 0 && (sample->loopMode == 2 || sample->loopMode == 4);
  if (!looped || sample->loopMode == 2) {
    if (v.direction != 1) return false;
    const int64_t reached = position + travel;
    if (reached < loopEnd) {
      position = reached;
    } else if (!looped) {
      v.sample = nullptr;
      position = 0;
    } else {
      position = loopStart + (reached - loopStart) % loopLength;
    }
    return true;
  }
  // Moving backward from past the loop end (no reflection gives that) is left to the segments.
  if (loopStart == 0 || (v.direction != 1 && position >= loopEnd)) return false;
  // A voice that reaches no loop point just moves.
  if (v.direction == 1 && position + travel < loopEnd) {
    position += travel;
    return true;
  }
  if (v.direction != 1 && position - travel > loopStart) {
    position -= travel;
    return true;
  }
  // Unfolded: moving forward at p is u = p; moving backward at p is u = 2e - 2^-32 - p.
  const int64_t unfolded = (v.direction == 1 ? position : 2 * loopEnd - 1 - position) + travel;
  const int64_t u = loopStart - 1 + (unfolded - (loopStart - 1)) % (2 * loopLength);
  const int64_t step = (int64_t)(((uint64_t)v.stepInt << 32) | v.stepFrac);
  if (u == loopStart - 1 && step >= loopLength) {
    // Exactly on the loop start after a reflection at the end in the last frame: the segments
    // leave that as the loop start moving backward (the next piece reflects it at once).
    position = loopStart;
    v.direction = 2;
  } else if (u < loopEnd) {
    position = u;
    v.direction = 1;
  } else {
    position = 2 * loopEnd - 1 - u;
    v.direction = 2;
  }
  return true;
}

// ceil(d / step), the frames from a loop point's distance d (below 2^63) at a step of step (not
// 0), for quotients below 2^31. The quotient in double precision is off by less than 2^-20, so its
// whole part by at most one, which the remainder shows; 64-bit division is slow on many processors.
inline uint64_t FramesToCover(uint64_t d, uint64_t step) {
  uint64_t q = (uint64_t)((double)d / (double)step);
  uint64_t covered = q * step;
  if (covered > d) {
    q -= 1;
    covered -= step;
  } else if (d - covered >= step) {
    q += 1;
    covered += step;
  }
  return q + (covered != d ? 1 : 0);
}

// One voice over count frames, with the constant-gain loop L frames wide.
template <int L, uint32_t Shortcuts>
[[gnu::always_inline]] inline void MixVoice(Voice& v, float* out, int32_t count) {
  const Sample* sample = v.sample;
  const int16_t* data = sample->data;
  const int64_t loopStart = (int64_t)sample->loopStart << 32;
  const int64_t loopLength = (int64_t)sample->loopLength << 32;
  const int64_t loopEnd = loopStart + loopLength;
  const uint64_t step = ((uint64_t)v.stepInt << 32) | v.stepFrac;
  int64_t position = (int64_t)(((uint64_t)v.positionInt << 32) | v.positionFrac);

  while (count > 0) {
    if (v.released != 0 && v.gainLeft == 0 && v.gainRight == 0 && !RampBegin(v)) {
      // Faded out, and no channel refers to it: nothing can make it heard again.
      v.sample = nullptr;
      v.positionInt = 0;
      v.positionFrac = 0;
      return;
    }
    if ((Shortcuts & MixerSilentSkip) != 0 && v.gainLeft == 0 && v.gainRight == 0 && !RampBegin(v) &&
        SilentAdvance(v, sample, position, count)) {
      if (v.sample == nullptr) {
        v.positionInt = 0;
        v.positionFrac = 0;
        return;
      }
      break;
    }
    // Frames until the loop point: one division per segment, none in the frame loops.
    int32_t segment = count;
    bool boundary = false;
    const int64_t distance = v.direction == 1 ? loopEnd - position : position - loopStart;
    if (distance <= 0) {
      segment = 0;  // on (or, for malformed loops, past) the loop point already
      boundary = true;
    } else if (step != 0) {
      // Whatever the distance: with a sample of 2^24 frames or more and a step of thousands of
      // frames, one piece could otherwise run past the sample's end.
      // The loop point falls inside the call where d <= segment x step (a product past 64 bits
      // exceeds any distance); only then are the frames counted.
      const uint64_t d = (uint64_t)distance;
      uint64_t reach;
      if (__builtin_mul_overflow((uint64_t)segment, step, &reach) || d <= reach) {
        segment = (int32_t)FramesToCover(d, step);
        boundary = true;
      }
    }

    const bool ramping = RampBegin(v);
    if (ramping && v.rampFramesLeft < segment) {
      segment = v.rampFramesLeft;
      boundary = false;
    }

    const uint64_t delta = v.direction == 1 ? step : (uint64_t)0 - step;
    uint64_t p = (uint64_t)position;
    if (segment > 0) {
      if (ramping) {
        float fl = (float)v.levelLeft / 256.0f / 255.0f;
        float fr = (float)v.levelRight / 256.0f / 255.0f;
        MixRamp<L, Shortcuts>(out, segment, data, p, delta, fl, fr, v.rampStepLeft, v.rampStepRight);
        v.rampFramesLeft -= segment;
        if (v.rampFramesLeft == 0) {
          v.rampStepLeft = v.rampStepRight = 0.0f;
          v.levelLeft = v.gainLeft * 256;
          v.levelRight = v.gainRight * 256;
        } else {
          v.levelLeft = RampLevel(v.rampFromLeft, v.gainLeft, v.rampFramesLeft);
          v.levelRight = RampLevel(v.rampFromRight, v.gainRight, v.rampFramesLeft);
        }
      } else if (v.gainLeft == 0 && v.gainRight == 0) {
        p += delta * (uint64_t)segment;  // silent: only the position moves
      } else {
        MixPlain<L>(out, segment, data, p, delta, (float)v.gainLeft / 255.0f,
                 (float)v.gainRight / 255.0f);
      }
      out += 2 * segment;
      count -= segment;
    }
    position = (int64_t)p;
    if (!boundary) continue;

    // The loop point is reached.
    if (sample->loopLength == 0 || (sample->loopMode != 2 && sample->loopMode != 4)) {
      v.sample = nullptr;
      v.positionInt = 0;
      v.positionFrac = 0;
      return;
    }
    if (sample->loopMode == 2) {
      if (position >= loopEnd) {
        // Almost always less than a loop beyond its end: no division then.
        const int64_t beyond = position - loopEnd;
        position -= (beyond < loopLength ? 1 : beyond / loopLength + 1) * loopLength;
      }
    } else {
      if (v.direction == 1) {
        position = 2 * loopEnd - position - 1;
        v.direction = 2;
      } else {
        position = 2 * loopStart - position - 1;
        v.direction = 1;
      }
      // A reflection at one end and then at the other moves the position by twice the loop
      // length, so all such pairs are taken at once: a step of thousands of frames over a loop
      // of one would otherwise reflect thousands of times a frame.
      const uint64_t twice = 2 * (uint64_t)loopLength;
      for (;;) {
        if (v.direction == 1 && position >= loopEnd) {
          const uint64_t beyond = (uint64_t)(position - loopEnd);
          if (beyond >= (uint64_t)loopLength) position -= (int64_t)(((beyond - loopLength) / twice + 1) * twice);
          if (position < loopEnd) continue;
          position = 2 * loopEnd - position - 1;
          v.direction = 2;
        } else if (v.direction == 2 && position < loopStart) {
          const uint64_t before = (uint64_t)(loopStart - position);
          if (before > (uint64_t)loopLength) position += (int64_t)(((before - loopLength - 1) / twice + 1) * twice);
          if (position >= loopStart) continue;
          position = 2 * loopStart - position - 1;
          v.direction = 1;
        } else {
          break;
        }
      }
      // Reflecting exactly at a loop start of 0 gives -2^-32; play the first sample instead of
      // reading before the data.
      if (position < 0) position = 0;
    }
  }
  v.positionInt = (uint32_t)((uint64_t)position >> 32);
  v.positionFrac = (uint32_t)position;
}

template <uint32_t Shortcuts>
void MixAllVoices4(float* out, int32_t count) {
  for (Voice& v : VoiceTable) {
    if (v.sample != nullptr) MixVoice<4, Shortcuts>(v, out, count);
  }
}

#if defined(__SSE2__)
// The same mixing compiled for AVX2, eight frames a pass; chosen at run time. No fused
// multiply-add is enabled, so every value is rounded exactly as in the four-lane loop.
template <uint32_t Shortcuts>
[[gnu::target("avx2")]] void MixAllVoices8(float* out, int32_t count) {
  for (Voice& v : VoiceTable) {
    if (v.sample != nullptr) MixVoice<8, Shortcuts>(v, out, count);
  }
}
#endif

#if defined(__SSE2__)
// The 16-bit conversion sixteen values a pass, for MixToPcm16 where the wide loop runs; the same
// operations value by value as its eight-value pass. Returns how many values it converted.
[[gnu::target("avx2")]] int32_t Pcm16Wide(int16_t* dst, const float* src, int32_t n) {
  const __m256 lowest = _mm256_set1_ps(-32768.0f), highest = _mm256_set1_ps(32767.0f);
  int32_t k = 0;
  for (; k + 15 < n; k += 16) {
    __m256 x0 = _mm256_loadu_ps(src + k);
    __m256 x1 = _mm256_loadu_ps(src + k + 8);
    x0 = _mm256_and_ps(x0, _mm256_cmp_ps(x0, x0, _CMP_ORD_Q));
    x1 = _mm256_and_ps(x1, _mm256_cmp_ps(x1, x1, _CMP_ORD_Q));
    x0 = _mm256_min_ps(_mm256_max_ps(x0, lowest), highest);
    x1 = _mm256_min_ps(_mm256_max_ps(x1, lowest), highest);
    // The pack works within 128-bit halves; the permutation puts the four quarters in order.
    const __m256i packed = _mm256_packs_epi32(_mm256_cvtps_epi32(x0), _mm256_cvtps_epi32(x1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  return k;
}
#endif

// Only where float arithmetic is done in SSE registers: with x87 arithmetic (the Windows builds)
// the narrow loop's scalar steps round in extended precision and the two loops would differ.
bool WideKernelAvailable() {
#if defined(__SSE2__) && defined(__SSE2_MATH__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

bool MixerWideKernel = false;

void MixerPrepare(int32_t rate) {
  RampLength = (int32_t)((int64_t)rate * 128 / 44100);
  RampReciprocal = RampLength > 0 ? 1.0f / (float)RampLength : 0.0f;
  std::memset(VoiceTable, 0, sizeof VoiceTable);
  for (int32_t i = 0; i < VoiceCount; ++i) {
    VoiceTable[i].index = i;
    VoiceTable[i].stepInt = 1;
    VoiceTable[i].direction = 1;
  }
  MixerWideKernel = WideKernelAvailable();
}

void MixVoices(float* out, int32_t count) {
  if (count <= 0 || out == nullptr) return;
#if defined(__SSE2__)
  if (MixerWideKernel) {
    MixAllVoices8<MixerShortcuts>(out, count);
    return;
  }
#endif
  MixAllVoices4<MixerShortcuts>(out, count);
}

void MixVoicesWith(float* out, int32_t count, uint32_t shortcuts) {
  if (count <= 0 || out == nullptr) return;
  switch (shortcuts & MixerShortcuts) {
    case MixerShortcuts: MixVoices(out, count); return;
#if defined(__SSE2__)
    case MixerSilentSkip:
      return MixerWideKernel ? MixAllVoices8<MixerSilentSkip>(out, count) : MixAllVoices4<MixerSilentSkip>(out, count);
    case MixerRampLanes:
      return MixerWideKernel ? MixAllVoices8<MixerRampLanes>(out, count) : MixAllVoices4<MixerRampLanes>(out, count);
    default: return MixerWideKernel ? MixAllVoices8<0>(out, count) : MixAllVoices4<0>(out, count);
#else
    case MixerSilentSkip: return MixAllVoices4<MixerSilentSkip>(out, count);
    case MixerRampLanes: return MixAllVoices4<MixerRampLanes>(out, count);
    default: return MixAllVoices4<0>(out, count);
#endif
  }
}

void MixToPcm16(int16_t* dst, const float* src, int32_t frames) {
  if (frames <= 0 || dst == nullptr || src == nullptr) return;
  const int32_t n = frames * 2;
  int32_t k = 0;
#if defined(__SSE2__)
  if (MixerWideKernel) k = Pcm16Wide(dst, src, n);
  // Eight values a pass: the conversion rounds half to even under the default rounding mode, and
  // the values are clamped first, so the saturating pack changes nothing.
  const __m128 lowest = _mm_set1_ps(-32768.0f), highest = _mm_set1_ps(32767.0f);
  for (; k + 7 < n; k += 8) {
    __m128 x0 = _mm_loadu_ps(src + k);
    __m128 x1 = _mm_loadu_ps(src + k + 4);
    x0 = _mm_and_ps(x0, _mm_cmpord_ps(x0, x0));  // NaN gives silence
    x1 = _mm_and_ps(x1, _mm_cmpord_ps(x1, x1));
    x0 = _mm_min_ps(_mm_max_ps(x0, lowest), highest);
    x1 = _mm_min_ps(_mm_max_ps(x1, lowest), highest);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k),
                     _mm_packs_epi32(_mm_cvtps_epi32(x0), _mm_cvtps_epi32(x1)));
  }
#endif
  // Round half to even without a library call: x - trunc(x) is exact in this range.
  for (; k < n; ++k) {
    float x = src[k];
    if (x != x) x = 0.0f;
    if (x > 32767.0f) x = 32767.0f;
    if (x < -32768.0f) x = -32768.0f;
    int32_t r = (int32_t)x;
    const float f = x - (float)r;
    r += (f > 0.5f) - (f < -0.5f);
    if (f == 0.5f) r += r & 1;
    if (f == -0.5f) r -= r & 1;
    dst[k] = (int16_t)r;
  }
}
