// The sine and cosine lookup tables, the float square root and the float-to-integer rules.
#pragma once
#include <cstdint>

// sin and cos of 2*pi*i/1024, angle rounded to float first; index with & 1023.
extern float SineTable[1024];
extern float CosineTable[1024];

// Fills both tables (the first precalculation step).
void TrigTablesBuild();

// Square root of a float at extended precision; the caller rounds when it stores.
double FloatSqrt(float x);

// Truncation toward zero; NaN or a value outside the 32-bit range gives -2147483648.
int32_t FloatToInt(double x);

// An 8-bit colour channel: values in [0, 256) truncate; NaN, infinities, negatives and 256 or
// more give 128.
uint8_t FloatToChannel(float x);
