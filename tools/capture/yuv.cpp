// RGB to BT.601 limited-range 4:2:0 YUV, in integer arithmetic that the compiler vectorises.
#include "tools/capture/yuv.h"

namespace {

// Coefficients scaled by 256: Y = 16 + (66 R + 129 G + 25 B) / 256, rounded; U and V likewise
// around 128. Chroma sums four pixels, so it is scaled by 1024 instead.
inline uint8_t Luma(uint32_t r, uint32_t g, uint32_t b) {
  return uint8_t((66 * r + 129 * g + 25 * b + 128 + (16 << 8)) >> 8);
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
    for (size_t x = 0; x < w / 2; ++x) {
      const uint8_t* p = a + 8 * x;
      const uint8_t* q = b + 8 * x;
      const int32_t r = p[0] + p[4] + q[0] + q[4];
      const int32_t g = p[1] + p[5] + q[1] + q[5];
      const int32_t bl = p[2] + p[6] + q[2] + q[6];
      // Offsets keep the sums positive, so that the shift rounds as a division would.
      u[x] = uint8_t((-38 * r - 74 * g + 112 * bl + 512 + (128 << 10)) >> 10);
      v[x] = uint8_t((112 * r - 94 * g - 18 * bl + 512 + (128 << 10)) >> 10);
    }
  }
}

}  // namespace

// The same integer results either way; 256-bit vectors make it twice as fast.
__attribute__((target("avx2"))) void RgbxToYuv420Avx2(const uint8_t* rgbx, int32_t width, int32_t height,
                                                       uint8_t* yuv) {
  Convert(rgbx, width, height, yuv);
}

void RgbxToYuv420Plain(const uint8_t* rgbx, int32_t width, int32_t height, uint8_t* yuv) {
  Convert(rgbx, width, height, yuv);
}

bool Yuv420HasAvx2() { return __builtin_cpu_supports("avx2"); }

void RgbxToYuv420(const uint8_t* rgbx, int32_t width, int32_t height, uint8_t* yuv) {
  static const bool avx2 = Yuv420HasAvx2();
  (avx2 ? RgbxToYuv420Avx2 : RgbxToYuv420Plain)(rgbx, width, height, yuv);
}
