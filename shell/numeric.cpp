// The trigonometric lookup tables and the program's float-to-integer conversions.
#include "shell/numeric.h"

#include <cfenv>
#include <cmath>

float SineTable[1024];
float CosineTable[1024];

void TrigTablesBuild() {
  const double twoPi = 6.283185307179586;
  for (int i = 0; i < 1024; i++) {
    // The angle is rounded to a float before the function is taken, so entries such as
    // SineTable[512] are the sine of the float nearest pi, not 0.
    volatile float angle = static_cast<float>(twoPi * i / 1024.0);
    SineTable[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
    CosineTable[i] = static_cast<float>(std::cos(static_cast<double>(angle)));
  }
}

double FloatSqrt(float x) { return std::sqrt(static_cast<double>(x)); }

int32_t FloatToInt(double x) {
  // Out-of-range and NaN inputs give the processor's "integer indefinite" value.
  if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(x);
}

uint8_t FloatToChannel(float x) {
  if (x >= 0.0f && x < 256.0f) return static_cast<uint8_t>(x);
  std::feraiseexcept(FE_INVALID);
  return 128;
}
