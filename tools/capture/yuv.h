// Frames as video encoders take them: 8-bit RGB to planar 4:2:0 YUV with the BT.601 matrix in
// the limited (studio) range, which H.264 players assume for pictures of this size.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of a width x height 4:2:0 picture: the Y plane, then U and V at half size each way.
constexpr size_t Yuv420Bytes(int32_t width, int32_t height) {
  return size_t(width) * size_t(height) * 3 / 2;
}

// Converts RGBX pixels (4 bytes each, the fourth ignored; rows bottom first, as OpenGL reads
// them) into a top-down Y, U, V picture. Width and height are even. Each chroma sample is the
// rounded value of its 2 x 2 pixels' mean colour.
void RgbxToYuv420(const uint8_t* rgbx, int32_t width, int32_t height, uint8_t* yuv);
// The two versions it chooses between, by the processor: the same results, for tests to hold
// each to the formula. The AVX2 one only where Yuv420HasAvx2().
void RgbxToYuv420Plain(const uint8_t* rgbx, int32_t width, int32_t height, uint8_t* yuv);
void RgbxToYuv420Avx2(const uint8_t* rgbx, int32_t width, int32_t height, uint8_t* yuv);
bool Yuv420HasAvx2();
