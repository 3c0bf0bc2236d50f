// The tests' headless OpenGL context, on the same EGL targets as the offline backend.
#include "tests/glcontext/gl_context.h"

#include <cstddef>
#include <vector>

#include "platform/gl.h"
#include "platform/offline/egl_target.h"
#include "platform/offline/png_write.h"

namespace {
// Shared by every function below, so only one test context exists at a time.
EglTarget testTarget;
}

bool TestGlContextCreate(int width, int height) {
  // Destroying first is how a new context replaces an earlier one.
  TestGlContextDestroy();
  if (!EglTargetCreate(&testTarget, width, height)) return false;
  // A target that cannot be made current is destroyed, so failure leaves nothing behind.
  if (!EglTargetMakeCurrent(&testTarget)) {
    EglTargetDestroy(&testTarget);
    return false;
  }
  glViewport(0, 0, width, height);
  return true;
}

void TestGlContextDestroy() { EglTargetDestroy(&testTarget); }

void TestGlReadRgb(uint8_t* rgb) {
  // Waits for all drawing to finish before the pixels are read.
  glFinish();
  EglReadRgbTopDown(testTarget.width, testTarget.height, rgb);
}

void TestGlReadPixel(int x, int y, uint8_t rgb[3]) {
  GLint packAlignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  // Alignment 1 keeps the 3-byte pixel unpadded, and the caller's setting is restored afterwards.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // GL counts rows from the bottom, so with height 23, y = 1 reads row 21.
  glReadPixels(x, testTarget.height - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
}

bool TestGlWritePng(const char* path) {
  std::vector<uint8_t> rgb(size_t(testTarget.width) * testTarget.height * 3);
  TestGlReadRgb(rgb.data());
  return PngWriteRgb(path, testTarget.width, testTarget.height, rgb.data());
}
