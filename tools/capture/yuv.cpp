// RGB to BT.601 limited-range 4:2:0 YUV in integer arithmetic: a plain version and an AVX2 one.
#include "tools/capture/yuv.h"

#include <immintrin.h>

namespace {

// Coefficients scaled by 256: Y = 16 + (66 R + 129 G + 25 B) / 256, rounded; U and V likewise
// around 128. Chroma sums four pixels, so it is scaled by 1024 instead.
inline uint8_t Luma(uint32_t r, uint32_t g, uint32_t b) {
  return uint8_t((66 * r + 129 * g + 25 * b + 128 + (16 << 8)) >> 8);
}

// One chroma sample from the 2 x 2 pixels at p (two pixels of a row) and q (the row below).
inline void ChromaPair(const uint8_t* p, const uint8_t* q, uint8_t* u, uint8_t* v) {
  const int32_t r = p[0] + p[4] + q[0] + q[4];
  const int32_t g = p[1] + p[5] + q[1] + q[5];
  const int32_t bl = p[2] + p[6] + q[2] + q[6];
  // Offsets keep the sums positive, so that the shift rounds as a division would.
  *u = uint8_t((-38 * r - 74 * g + 112 * bl + 512 + (128 << 10)) >> 10);
  *v = uint8_t((112 * r - 94 * g - 18 * bl + 512 + (128 << 10)) >> 10);
}

// The conversion itself, compiled into each version below with that version's instructions.
__attribute__((always_inline)) inline void Convert(const uint8_t* rgbx, int32_t width, int32_t height,
                                                   uint8_t* yuv) {
  const size_t w = size_t(width), stride = w * 4;
  uint8_t* yPlane = yuv;
  uint8_t* uPlane = yuv + w * size_t(height);
  uint8_t* vPlane = uPlane + (w / 2) * size_t(height / 2);
  for (int32_t row = 0; row < height; row += 2) {
    // Output rows row and row + 1 are input rows height - 1 - row and the one below it.
    const uint8_t* a = rgbx + size_t(height - 1 - row) * stride;
    const uint8_t* b = a - stride;
    uint8_t* ya = yPlane + size_t(row) * w;
    uint8_t* yb = ya + w;
    for (size_t x = 0; x < w; ++x) ya[x] = Luma(a[4 * x], a[4 * x + 1], a[4 * x + 2]);
    for (size_t x = 0; x < w; ++x) yb[x] = Luma(b[4 * x], b[4 * x + 1], b[4 * x + 2]);
    uint8_t* u = uPlane + size_t(row / 2) * (w / 2);
    uint8_t* v = vPlane + size_t(row / 2) * (w / 2);
    for (size_t x = 0; x < w / 2; ++x) ChromaPair(a + 8 * x, b + 8 * x, u + x, v + x);
  }
}

}  // namespace

// Eight RGBX pixels to eight 32-bit sums, in the order lane 0: pixels 0-3, lane 1: 4-7, of
// c0 R + c1 G + c2 B for the coefficients given as 16-bit pairs {c0, c1, c2, 0}.
__attribute__((target("avx2"))) inline __m256i Weigh8(__m256i lo, __m256i hi, __m256i coef) {
  return _mm256_hadd_epi32(_mm256_madd_epi16(lo, coef), _mm256_madd_epi16(hi, coef));
}

// Hand-written: the compiler's own vectors for the loops above spend most of their time taking
// the RGBX bytes apart. Here the 16-bit products of each pixel are summed with madd and hadd;
// the results are the same integers.
__attribute__((target("avx2"))) void RgbxToYuv420Avx2(const uint8_t* rgbx, int32_t width, int32_t height,
                                                       uint8_t* yuv) {
  const size_t w = size_t(width), stride = w * 4;
  const size_t wide = w / 32 * 32;  // pixels done 32 at a time; the rest as in Convert
  uint8_t* yPlane = yuv;
  uint8_t* uPlane = yuv + w * size_t(height);
  uint8_t* vPlane = uPlane + (w / 2) * size_t(height / 2);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i cy = _mm256_setr_epi16(66, 129, 25, 0, 66, 129, 25, 0, 66, 129, 25, 0, 66, 129, 25, 0);
  const __m256i cu = _mm256_setr_epi16(-38, -74, 112, 0, -38, -74, 112, 0, -38, -74, 112, 0, -38, -74, 112, 0);
  const __m256i cv = _mm256_setr_epi16(112, -94, -18, 0, 112, -94, -18, 0, 112, -94, -18, 0, 112, -94, -18, 0);
  const __m256i yRound = _mm256_set1_epi32(128 + (16 << 8)), cRound = _mm256_set1_epi32(512 + (128 << 10));
  // packs and packus leave 32-bit groups in the order 0 2 4 6 1 3 5 7 of what they should be.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int32_t row = 0; row < height; row += 2) {
    const uint8_t* a = rgbx + size_t(height - 1 - row) * stride;
    const uint8_t* b = a - stride;
    uint8_t* ya = yPlane + size_t(row) * w;
    uint8_t* yb = ya + w;
    uint8_t* u = uPlane + size_t(row / 2) * (w / 2);
    uint8_t* v = vPlane + size_t(row / 2) * (w / 2);
    for (size_t x = 0; x < wide; x += 32) {
      __m256i lumaA[4], lumaB[4], sumU[2], sumV[2];
      for (int k = 0; k < 4; ++k) {
        const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 4 * x + 32 * k));
        const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 4 * x + 32 * k));
        const __m256i aLo = _mm256_unpacklo_epi8(pa, zero), aHi = _mm256_unpackhi_epi8(pa, zero);
        const __m256i bLo = _mm256_unpacklo_epi8(pb, zero), bHi = _mm256_unpackhi_epi8(pb, zero);
        lumaA[k] = _mm256_srli_epi32(_mm256_add_epi32(Weigh8(aLo, aHi, cy), yRound), 8);
        lumaB[k] = _mm256_srli_epi32(_mm256_add_epi32(Weigh8(bLo, bHi, cy), yRound), 8);
        // The 2 x 2 sums: the two rows added per channel, then neighbours by hadd.
        const __m256i sLo = _mm256_add_epi16(aLo, bLo), sHi = _mm256_add_epi16(aHi, bHi);
        const __m256i pu = Weigh8(sLo, sHi, cu), pv = Weigh8(sLo, sHi, cv);
        if (k % 2 == 0) {
          sumU[k / 2] = pu;
          sumV[k / 2] = pv;
        } else {
          sumU[k / 2] = _mm256_hadd_epi32(sumU[k / 2], pu);
          sumV[k / 2] = _mm256_hadd_epi32(sumV[k / 2], pv);
        }
      }
      // Luma: 4 x 8 values to 32 bytes.
      __m256i y16 = _mm256_packus_epi16(_mm256_packs_epi32(lumaA[0], lumaA[1]), _mm256_packs_epi32(lumaA[2], lumaA[3]));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(ya + x), _mm256_permutevar8x32_epi32(y16, order));
      y16 = _mm256_packus_epi16(_mm256_packs_epi32(lumaB[0], lumaB[1]), _mm256_packs_epi32(lumaB[2], lumaB[3]));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(yb + x), _mm256_permutevar8x32_epi32(y16, order));
      // Chroma: each sumU holds 8 samples as lane 0: 0 1 4 5, lane 1: 2 3 6 7; U and V packed
      // together come out, per lane, U then V in 4-byte groups.
      for (int k = 0; k < 2; ++k) {
        sumU[k] = _mm256_srai_epi32(_mm256_add_epi32(sumU[k], cRound), 10);
        sumV[k] = _mm256_srai_epi32(_mm256_add_epi32(sumV[k], cRound), 10);
      }
      const __m256i uv = _mm256_packus_epi16(_mm256_packs_epi32(sumU[0], sumU[1]), _mm256_packs_epi32(sumV[0], sumV[1]));
      // Bytes per lane: U(0 1 4 5) U(8 9 12 13) V(0 1 4 5) V(8 9 12 13) in lane 0, the same with
      // 2 3 6 7 and 10 11 14 15 in lane 1: gather each plane's 16 bytes in order.
      const __m256i groups = _mm256_permutevar8x32_epi32(uv, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
      // Now: U(0 1 4 5) U(2 3 6 7) U(8 9 12 13) U(10 11 14 15) V(...) likewise; put bytes in order.
      const __m256i inOrder = _mm256_shuffle_epi8(
          groups, _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15, 0, 1, 4, 5, 2, 3, 6, 7, 8, 9,
                                   12, 13, 10, 11, 14, 15));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), _mm256_castsi256_si128(inOrder));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2), _mm256_extracti128_si256(inOrder, 1));
    }
    for (size_t x = wide; x < w; ++x) ya[x] = Luma(a[4 * x], a[4 * x + 1], a[4 * x + 2]);
    for (size_t x = wide; x < w; ++x) yb[x] = Luma(b[4 * x], b[4 * x + 1], b[4 * x + 2]);
    for (size_t x = wide / 2; x < w / 2; ++x) ChromaPair(a + 8 * x, b + 8 * x, u + x, v + x);
  }
}

void RgbxToYuv420Plain(const uint8_t* rgbx, int32_t width, int32_t height, uint8_t* yuv) {
  Convert(rgbx, width, height, yuv);
}

bool Yuv420HasAvx2() { return __builtin_cpu_supports("avx2"); }

void RgbxToYuv420(const uint8_t* rgbx, int32_t width, int32_t height, uint8_t* yuv) {
  static const bool avx2 = Yuv420HasAvx2();
  (avx2 ? RgbxToYuv420Avx2 : RgbxToYuv420Plain)(rgbx, width, height, yuv);
}
